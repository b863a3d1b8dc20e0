// Reader of GLTF files (to be written).
#include "model/import.h"

bool ReadGLTF(const char *, const char *, ImportedModel &, std::string &error) {
    error = "GLTF files are not supported yet";
    return false;
}
