// The texture builder: finds each material's texture and opacity map files
// near the model, makes library textures of them (256 x 256, or their own
// size when larger: the library rounds that to powers of two up to 2048),
// with all their levels, and binds the DrawLists to their materials.
//
// A map name is used by its file-name part only (any folder part is
// dropped), and only inside these folders: the model's folder, its
// subfolders textures, maps and images (any letter case), and the folders
// textures and maps beside it. In each folder, in that order, the first file
// that exists and decodes is taken among: the name cut at its last '.' with
// ".bmp" (model folder only), the map's own name, then the cut name with
// each of .png .jpg .jpeg .tga .bmp .gif .tif .tiff .webp .rgb .rgba .sgi
// .pcx .ppm; every name is tried as written, then in any letter case (the
// first such file in sorted order).
#pragma once

#include "zyl/zyl.h"

// Called last when a model is opened: textures of every material, then
// BindDrawListMaterials, then the texture tiling of every material applied
// to the texture coordinates of its DrawLists.
void LoadMaterialTextures(void);

// Called by tools that report the textures without loading them: looks up
// the files of every material's maps as LoadMaterialTextures does (a file
// counts when it decodes), without making textures.
void LookUpMaterialMaps(void);

// The file used for material m's texture map (opacity 0) or opacity map
// (opacity 1) by the last LoadMaterialTextures or LookUpMaterialMaps, or
// null when none was found.
const char *MaterialMapFile(int m, int opacity);

// Materials the last LoadMaterialTextures or LookUpMaterialMaps left
// untextured because their files came after the model's decoding budget
// (pixels and time, over all its textures) was spent.
int TexturesOverBudget(void);

// Called by LoadMaterialTextures for images that are not 256 x 256
// uncompressed bitmaps: resamples the image (and the opacity map, which may
// be null) into a 256 x 256 map whose texel block is kept in
// Model.TextureBuffers. Without an opacity map, the alpha of an image that
// has one becomes the texels' transparency. The map has a null pTexels when
// the texture cannot be decoded.
TextureMap BuildTextureMap(const char *texturePath, const char *opacityPath);
