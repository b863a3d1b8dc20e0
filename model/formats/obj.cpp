// Reader of OBJ files (to be written).
#include "model/import.h"

bool ReadOBJ(const char *, const char *, ImportedModel &, std::string &error) {
    error = "OBJ files are not supported yet";
    return false;
}
