// Opening a model: the one sequence every program runs to replace the
// store's model with the one in a file. It frees the old model, takes the
// path, reads the file in the format its content shows, prepares the
// geometry for View's size and runs the caller's material step (texture
// loading, or only the map lookup, or only the material binding). It shows
// nothing: the result says what happened, and the caller shows it.
#pragma once

#include <string>

#include "model/import.h"

struct OpenOptions {
    // Run after the geometry, also when the read failed (the store is then
    // empty): binds DrawLists to materials and makes or looks up textures.
    void (*materials)(void);
    // Run after the read, before the geometry is prepared (also when the
    // read failed): what a program starts while the preparation goes on.
    void (*read)(void) = nullptr;
    UpAxis up = UpAxis::FromFile;
};

struct OpenResult {
    bool ok = false;
    std::string caption;  // of the error message, "I/O Error"; empty on success
    std::string text;     // the message, as a message box would show it
    ModelFormat format = ModelFormat::Unknown;
    // What the limits left out, as the store counts it.
    int droppedObjects = 0, droppedFaces = 0, droppedChunks = 0;
    bool damaged = false;  // the file broke after some objects: what came before is shown
};

// The materials step when there are no textures to make: the DrawLists are
// bound to their materials by name.
OpenOptions GeometryOnly(void);

OpenResult OpenModel(const char *path, const OpenOptions &options);

// An --up value: "y" or "z" (any case). False for any other text.
bool ParseUpAxis(const char *text, UpAxis *up);

// The message on one line: new lines and tabs become blanks.
std::string OneLine(std::string text);
