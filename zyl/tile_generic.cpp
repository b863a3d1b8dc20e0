// Tile drawing for any x86-64 processor.
#define ZYL_TILE_FUNCTION zyl::DrawTileGeneric
#include "tile_impl.h"
