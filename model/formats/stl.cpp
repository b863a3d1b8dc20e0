// Reader of STL files (to be written).
#include "model/import.h"

bool ReadSTL(const char *, const char *, ImportedModel &, std::string &error) {
    error = "STL files are not supported yet";
    return false;
}
