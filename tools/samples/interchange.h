// The samples in the interchange formats (glTF, OBJ), written beside the
// 3DS samples.
#pragma once

#include <string>

bool InterchangeSamples(const std::string &dir);
