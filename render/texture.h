// The texture builder: finds each material's bitmaps in the model's folder,
// makes 256 x 256 library textures of them and binds the DrawLists to their
// materials.
#pragma once

#include "render/zyl.h"

// Called last when a model is opened: textures of every material, then
// BindDrawListMaterials.
void LoadMaterialTextures(void);

// Called by LoadMaterialTextures for bitmaps that are not 256 x 256
// uncompressed: resamples the bitmap (and the opacity map, which may be null)
// into a 256 x 256 map whose texel block is kept in Model.TextureBuffers.
// The map has a null pTexels when the texture cannot be decoded.
TextureMap BuildTextureMap(const char *texturePath, const char *opacityPath);
