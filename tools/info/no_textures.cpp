// Used only when the 3D library is not part of the build: the inspector
// never creates a texture, so the model's release never has one to delete.
#include "render/zyl.h"

extern "C" int zyl_delete_texture(TextureHandle) { return 0; }
