// What every test of the viewer starts from: the harness in front, the
// shell's record and the render options at the program's start values, and
// an empty model store.
#pragma once

void ResetViewerState();
