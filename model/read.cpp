// Reading the store's path in the format its content shows.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/import.h"
#include "model/model.h"

namespace {

ModelReader ReaderFor(ModelFormat format) {
    switch (format) {
    case ModelFormat::GLB:
    case ModelFormat::GLTF: return ReadGLTF;
    case ModelFormat::OBJ: return ReadOBJ;
    case ModelFormat::STLBinary:
    case ModelFormat::STLAscii: return ReadSTL;
    case ModelFormat::PLY: return ReadPLY;
    default: return nullptr;
    }
}

// A 3DS file read as Y-up: the store holds its (x, y, z) as (x, z, y); as
// for every Y-up model it is to hold (x, y, -z). A turn, so the normals
// (when the reader gave any) turn alike.
void TurnToYUp(void) {
    Model.bYUp = 1;
    for (int i = 0; i < Model.nObjects; ++i) {
        MeshObject &o = Model.Objects[i];
        // The points faces use: the others are never drawn, and may be many
        // more than the file holds.
        const int used = UsedPointCount(o);
        for (float *block : {o.pPoints, o.pNormals}) {
            if (!block) continue;
            for (int k = 0; k < used; ++k) {
                float *p = block + 3 * k;
                const float b = p[1];
                p[1] = p[2];
                p[2] = -b;
            }
        }
    }
}

void FailRead(const char *text) {
    Model.nLoadStatus = 0;
    snprintf(Model.szLoadError, sizeof Model.szLoadError, "%s", text);
}

}  // namespace

int ReadModelFile(UpAxis up) {
    Model.eFormat = ModelFormat::Unknown;
    if (!Model.szModelPath[0]) return 0;  // SetModelPath refused the path
    unsigned char head[512];
    size_t got = 0;
    uint64_t size = 0;
    // Only a regular file is read, and a FIFO or a device never blocks the
    // open: anything else fails here with its own message.
    FILE *f = OpenModelFile();
    if (!f) return 0;
    struct stat st;
    if (fstat(fileno(f), &st) == 0) size = (uint64_t)st.st_size;
    got = fread(head, 1, sizeof head, f);
    fclose(f);
    ModelFormat format = DetectModelFormat(head, got, size);
    // A file that is none of the formats gets the 3DS reader's answer, as
    // it always has.
    if (format == ModelFormat::Unknown) format = ModelFormat::Max3DS;
    Model.eFormat = format;
    if (format == ModelFormat::Max3DS) {
        Load3DSFile();
        if (Model.nLoadStatus == 1 && up == UpAxis::Y) TurnToYUp();
        return Model.nLoadStatus == 1;
    }
    if (Model.nObjects || Model.nMaterials || Model.nDrawLists) FreeModel();
    Model.nDroppedObjects = Model.nDroppedChunks = Model.nDroppedFaces = 0;
    Model.szLoadError[0] = 0;
    ImportedModel imported;
    std::string error;
    if (!ReaderFor(format)(Model.szModelPath, Model.szModelFolder, imported, error)) {
        FailRead(error.c_str());
        return 0;
    }
    imported.format = format;
    return StoreImportedModel(imported, up);
}
