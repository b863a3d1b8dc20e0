// Tile drawing for processors with AVX2; this file is compiled with -mavx2.
// Everything it defines besides the entry point is local to it, so no code
// compiled for AVX2 can be picked for the baseline build.
#define ZYL_TILE_FUNCTION zyl::DrawTileAvx2
#include "tile_impl.h"
