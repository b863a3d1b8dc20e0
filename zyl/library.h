// Declarations shared by the library's own units (not the tile drawing).
#pragma once

#include <stdint.h>

namespace zyl {

// The texels (257 x 257 padded, B | G << 8 | R << 16 | A << 24) and kind of a live texture,
// or null for 0 and unknown handles.
const uint32_t *LookupTexture(int32_t handle, int *kind);

}  // namespace zyl
