// What the command line asks of the viewer beyond the model to open: the
// window's size, full screen, the background colour, and the list of
// models PageDown and PageUp step through.
#pragma once

#include <stddef.h>

// Called by main before WinMain: a window of width x height (0 x 0 keeps
// the shell's 640 x 480), started full screen when fullScreen is 1.
void ViewerSetStartWindow(int width, int height, int fullScreen);

// Called by main before WinMain: the background colour at start, red,
// green and blue in 0..1.
void ViewerSetStartBackground(float red, float green, float blue);

// Called by main before WinMain with the models named on the command line;
// with two or more, PageDown and PageUp step through them (wrapping) while
// one of them is shown, instead of through the model's folder.
void ViewerSetFileList(const char *const *paths, int count);

// Called by InitApplication after ZYLFESetup: puts the window size, full
// screen and background in place.
void ViewerApplyStartOptions(void);

// Called by ViewerNeighbourModel: the next (step 1) or previous (step -1)
// model of the command line's list into path; 0 when the list does not
// hold the current model (or holds fewer than two).
int ViewerListNeighbour(const char *current, int step, char *path, size_t size);
