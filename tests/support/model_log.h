// The model's log lines and heap failures, as tests see them.
#pragma once

#include <string>
#include <vector>

// Records every line the model's steps log from now on (and stops the
// recording with false). Recording also clears what was kept.
void RecordModelLog(bool on = true);
// The lines since the last reset, and whether their text holds `text`.
const std::vector<std::string> &ModelLogLines();
bool ModelLogHas(const std::string &text);
void ResetModelLog();

// Makes the nth heap block of the store from now fail (0: every one, -1:
// none again).
void FailModelAllocation(int nth);
