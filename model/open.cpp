// The open step.
#include "model/open.h"

#include "model/model.h"

OpenOptions GeometryOnly(void) {
    OpenOptions options;
    options.materials = BindDrawListMaterials;
    return options;
}

OpenResult OpenModel(const char *path, const OpenOptions &options) {
    OpenResult result;
    // The old model is freed before the path is checked, so a refused path also ends without it.
    FreeModel();
    const int pathOk = SetModelPath(path);
    if (pathOk) ReadModelFile(options.up);
    if (options.read) options.read();
    Model.nDrawLists = Model.nObjects;
    // A refused path skips the read, so nLoadStatus alone would not speak for this file.
    result.ok = pathOk && Model.nLoadStatus == 1;
    result.format = Model.eFormat;
    if (!result.ok) {
        // What a failed read left in the store is not shown, and the
        // counts are those of what it now holds.
        CountModelTotals();
        result.caption = "I/O Error";
        result.text = Model.szLoadError;
    }
    PrepareGeometry();
    if (options.materials) options.materials();
    result.droppedObjects = Model.nDroppedObjects;
    result.droppedFaces = Model.nDroppedFaces;
    result.droppedChunks = Model.nDroppedChunks;
    result.damaged = Model.bDamaged != 0;
    return result;
}

bool ParseUpAxis(const char *text, UpAxis *up) {
    // Exactly one character passes: "yz" fails on text[1], and testing text[0] first keeps an
    // empty text from being read past its end.
    if (!text || !text[0] || text[1]) return false;
    if (text[0] == 'y' || text[0] == 'Y') {
        *up = UpAxis::Y;
        return true;
    }
    if (text[0] == 'z' || text[0] == 'Z') {
        *up = UpAxis::Z;
        return true;
    }
    // *up keeps the caller's value here.
    return false;
}

// Works on its own copy, one character for one: "\r\n" becomes two blanks and the length stays the
// same.
std::string OneLine(std::string text) {
    for (char &c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return text;
}
