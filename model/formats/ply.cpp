// Reader of PLY files (to be written).
#include "model/import.h"

bool ReadPLY(const char *, const char *, ImportedModel &, std::string &error) {
    error = "PLY files are not supported yet";
    return false;
}
