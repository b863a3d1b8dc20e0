// Declarations shared by the library's own units (not the tile drawing).
#pragma once

#include <stdint.h>

namespace zyl {

// The texels (256 x 256, byte order R, G, B, A) and kind of a live texture,
// or null for 0 and unknown handles.
const uint32_t *LookupTexture(int32_t handle, int *kind);

}  // namespace zyl
