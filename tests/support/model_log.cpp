/*
 * Keeps the model's log lines twice, as a list and as one joined text for searching, and fails
 * heap blocks on request by counting the calls to its hook.
 */
#include "tests/support/model_log.h"

#include "model/model.h"

namespace {

std::vector<std::string> lines;
std::string text;
int failNth = -1, allocations = 0;

void RecordLine(const char *line) {
    lines.emplace_back(line);
    text += line;
}

// With failNth 2 the first call passes, the second fails and later ones pass.
bool AllocationFails() { return failNth >= 0 && (++allocations == failNth || failNth == 0); }

}  // namespace

void RecordModelLog(bool on) {
    ResetModelLog();
    SetModelLogSink(on ? RecordLine : nullptr);
}

const std::vector<std::string> &ModelLogLines() { return lines; }
bool ModelLogHas(const std::string &t) { return text.find(t) != std::string::npos; }

void ResetModelLog() {
    lines.clear();
    text.clear();
}

void FailModelAllocation(int nth) {
    ModelAllocationFails = nth >= 0 ? AllocationFails : nullptr;
    failNth = nth;
    allocations = 0;
}
