// The 3D library's interface: the records exchanged with it and its
// operations. The library (libzyl, built from zyl/) rasterises screen-space
// triangles into memory that the shell lends it every frame.
//
// How it draws:
// - Pixel (x, y) covers [x, x+1) x [y, y+1) and is sampled at its centre.
//   Vertex positions are snapped to 1/256 pixel (nearest, halves up) before
//   anything else; a centre exactly on an edge belongs to the triangle only
//   for a top edge (horizontal, the triangle below it) or a left edge.
//   Triangles of zero area after snapping draw nothing.
// - Vertices farther than 16000 pixels from the origin are clipped in double
//   precision to a guard band 2048 pixels around the device first; only such
//   triangles may differ from exact rasterisation, and only in their edge
//   pixels. Triangles with any non-finite position or inverse depth (or
//   texture coordinate, when textured) are dropped.
// - Depth: fInvDepth interpolated linearly in screen space, a float per
//   pixel cleared to 0 each frame; a fragment is drawn when its value is
//   greater than the stored one. Opaque fragments write depth, translucent
//   ones do not.
// - Colour channels are interpolated linearly in screen space (Gouraud as
//   the hardware of its day did it), clamped to 0..255 and rounded half up;
//   without TF_GOURAUD a triangle takes the colour of its first vertex.
// - Batch colour: with TF_BATCH_COLOUR every vertex colour of the batch is
//   first multiplied by the context's dwBatchColour, per channel
//   c = (c * k + 127) / 255 (rounded to nearest; k = 255 leaves c as it is),
//   before interpolation and for the flat colour alike. So vertex colours can
//   carry only the light and the batch its material: the renderer does that
//   for objects of several materials, whose DrawLists share one vertex
//   buffer, and puts the colour in the vertices for the others.
// - Textures: u * w, v * w and w = fInvDepth are interpolated in screen
//   space, u = (u * w) / w. A texture is held at W x H texels, powers of two
//   of at most 2048 (see zyl_create_texture), with smaller levels: level l
//   is W >> l x H >> l (at least 1), each texel the mean of the 2 x 2 (or
//   2 x 1 once a side is 1) texels it covers one level up, per channel and
//   opacity, in the stored values (not in linear light), rounded to
//   nearest. At level l, texel coordinates are tu = u * (W >> l), tv =
//   v * (H >> l), repeating. Point sampling takes texel (floor(tu) mod W_l,
//   floor(tv) mod H_l); bilinear filtering blends the four texels around
//   (tu - 0.5, tv - 0.5) with weights quantised to 1/256. Texture row r is
//   texel row r (v = 0 is row 0).
// - Levels: a texture of one level is always sampled there. Otherwise one
//   level is chosen for each group of 8 pixels of a row that start at a
//   multiple of 8, at the point between its 4th and 5th pixel centres:
//   m = log2 of the larger of the lengths of (du/dx, dv/dx) and (du/dy,
//   dv/dy) in texels of the first level, the logarithm taken as a float's
//   exponent plus its mantissa as a linear fraction, in steps of 1/256
//   (plus log2 n, rounded to 1/256, after zyl_set_supersampling(n));
//   lambda = m for m <= 0, 1.5 m up to m = 1, m + 1/2 beyond (levels a
//   little smaller than the footprint, whose texels no longer beat against
//   the pixels, and one texel a pixel still the first level). Bilinear
//   filtering then becomes trilinear:
//   for lambda <= 0 the first level, else levels floor(lambda) and the next,
//   each filtered bilinearly and blended by the fraction of lambda,
//   (a * (256 - f) + b * f + 128) >> 8 (the last level alone past it).
//   Point sampling takes the nearest level, floor(lambda + 1/2) clamped to
//   the levels there are. The texel is multiplied by the vertex colour:
//   out = (texel * colour + 127) / 255 per channel (rounded to nearest).
// - Specular: dwSpecular (0x00RRGGBB, top byte ignored) is a colour added
//   after texturing, before translucency blending: interpolated and rounded
//   as the vertex colour is (the first vertex's without TF_GOURAUD), never
//   multiplied by the batch colour nor by the texel, and added per channel
//   saturating, out = min(255, out + specular). So a highlight shows above
//   the texture's own colour. A triangle whose vertices have no specular
//   (0) is drawn exactly as without the channel.
// - Translucency: opacity a = nOpacity clamped to 0..255 with TF_TRANSLUCENT,
//   else 255; a kind-3 texture multiplies in its texel opacity, which is
//   255 minus the map's alpha (alpha is a transparency: 0 opaque, 255
//   clear): a = (a * (255 - alpha) + 127) / 255, with or without
//   TF_TRANSLUCENT. Blending:
//   out = (src * a + dst * (255 - a) + 127) / 255 per channel. All opaque
//   batches are drawn first in submission order; translucent fragments are
//   depth-tested against them and write no depth. They are blended in the
//   order of their own fInvDepth at each pixel, farthest first: translucent
//   triangles are taken from the farthest to the nearest by the mean
//   fInvDepth of their three vertices (ties in submission order), and each
//   pixel keeps the 4 nearest of their fragments in depth order (a fragment
//   goes in front of those of equal depth taken before it; fragments of
//   opacity 0 are not kept). When a fifth comes, the farthest of the five is
//   blended at once over what the pixel shows, and the 4 kept are blended
//   over that, farthest first, when all translucent triangles are in. So up
//   to 4 surfaces at a pixel are blended in their exact order, and a pixel
//   covered by one translucent surface gets src over the opaque picture.
// - Clear colour: each of fBackRed, fBackGreen, fBackBlue clamped to 0..1,
//   times 255, rounded to nearest (NaN gives 0).
// - Pixels are kept as 8-bit channels and converted when written by taking
//   the top bits: 15 bits x-5-5-5 (r >> 3, g >> 3, b >> 3, bit 15 zero),
//   16 bits 5-6-5 (r >> 3, g >> 2, b >> 3), 24 bits bytes B, G, R, 32 bits
//   bytes B, G, R, 0.
// - Drawing is split into 64 x 64 pixel tiles shared among worker threads
//   (Threads in zylhw.ini); each tile draws its triangles in the fixed order
//   above, so the picture is the same for any number of threads. Both
//   callbacks run on the caller's thread. The tile code has a baseline
//   (SSE2) and an AVX2 build with identical results, chosen at run time;
//   the environment variable ZYL_ISA=generic forces the baseline.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Handle of a screen device; negative on failure.
typedef int32_t ScreenDevice;
// Handle of a library texture; 0 is never a valid texture.
typedef int32_t TextureHandle;

// One screen-space vertex, 32 bytes.
typedef struct TriVertex {
    float fScreenX;       // pixels, x grows to the right
    float fScreenY;       // pixels, y grows downward
    float fReserved;      // never written by the renderer, never read by the library
    float fInvDepth;      // 1 / depth; larger is nearer
    uint32_t dwColour;    // 0x00RRGGBB
    uint32_t dwSpecular;  // 0x00RRGGBB, added after texturing (see the drawing rules)
    float fU;             // texture coordinates, 1.0 = one texture width; wrap
    float fV;
} TriVertex;

// dwFlags bits of TriContext.
enum {
    TF_GOURAUD = 0x1,         // interpolate vertex colours; else the first vertex's colour
    TF_TEXTURED = 0x2,        // sample hTexture, modulated by the vertex colour
    TF_TRANSLUCENT = 0x20,    // blend with opacity nOpacity / 255
    TF_BATCH_COLOUR = 0x100,  // multiply the vertex colours by dwBatchColour
    TF_BILINEAR = 0x80000     // bilinear texture filtering (also nFilterMode 2)
};

// The drawing state of a batch, read at every zyltri_triangles call. The
// library reserves 160 bytes; fields not named here are unused.
typedef struct TriContext {
    int32_t nParam00;         // +0x00 unused by this library
    float fParam04;           // +0x04 unused (ambient term of the original hardware)
    float fParam08;           // +0x08 unused
    float fParam0C;           // +0x0C unused
    int32_t nParam10;         // +0x10 unused
    int32_t nCullMode;        // +0x14 non-zero: cull back faces. Back faces are those whose
                              // screen-space signed area (x1-x0)(y2-y0) - (x2-x0)(y1-y0), y down,
                              // is negative: the renderer hands a file face (a, b, c) over as
                              // (c, b, a), and a face counter-clockwise seen from outside in the
                              // file's right-handed z-up frame, stored as (x, z, y) and projected
                              // with y up the screen, then has a positive area when it faces
                              // the viewer.
    uint32_t dwFlags;         // +0x18 TF_ bits
    TextureHandle hTexture;   // +0x1C texture for TF_TEXTURED; 0 or invalid = untextured
    uint32_t dwBatchColour;   // +0x20 0x00RRGGBB, used with TF_BATCH_COLOUR
    int32_t nParam24;         // +0x24 unused (depth test is always on)
    float fBackRed;           // +0x28 background colour 0..1, used by the clear in zyltri_render
    float fBackGreen;         // +0x2C
    float fBackBlue;          // +0x30
    int32_t nParam34;         // +0x34 unused
    int32_t nReserved38;      // +0x38
    int32_t nParam3C;         // +0x3C unused
    int32_t nParam40;         // +0x40 unused
    int32_t nParam44;         // +0x44 unused
    int32_t nReserved48[6];   // +0x48 .. +0x5F
    int32_t nOpacity;         // +0x60 0 (clear) .. 255 (opaque), used with TF_TRANSLUCENT
    int32_t nParam64;         // +0x64 unused
    int32_t nParam68;         // +0x68 unused
    int32_t nFilterMode;      // +0x6C 2 = bilinear, else point sampling (or TF_BILINEAR)
    int32_t nReserved70[12];  // +0x70 .. +0x9F
} TriContext;

// A texture image handed to zyl_create_texture: width x height texels of
// 4 bytes (red, green, blue, alpha), row 0 first.
typedef struct TextureMap {
    char szTag[4];  // the characters "IMAP"
    int32_t nWidth;
    int32_t nHeight;
    unsigned char *pTexels;
} TextureMap;

// Where the library draws the next frame; filled by the address callback.
typedef struct RenderAddress {
    void *pSurface;         // first byte of the render surface
    uint16_t wPitch;        // bytes from one row to the next
    uint8_t bBitsPerPixel;  // 15, 16, 24 or 32
} RenderAddress;

// Returns 0 once *address is filled, 1 on failure (the frame is then skipped).
typedef int (*ZylAddressCallback)(RenderAddress *address);
// Called after each frame is written; presents it. Its result is ignored.
typedef int (*ZylEndOfRenderCallback)(void);

// Reads integer `key` of `section` from zylhw.ini in the user's settings
// folder into *value; stores `defaultValue` when the file, section or key is
// missing or malformed. Returns 1 when the value came from the file, else 0.
// The file is $XDG_CONFIG_HOME/kelmar/zylhw.ini, else
// $HOME/.config/kelmar/zylhw.ini; [Section] and key=value lines, names
// compared without case, blanks around names and values ignored, lines
// starting with ';' are comments, the first entry of a key counts; a value
// that is not a whole decimal integer gives the default.
// Keys of section "Default": StrictLocks (0/1), Threads (drawing threads,
// 0 or missing = all cores; read whenever a screen device is created),
// TextureBudgetMB (see zyl_create_texture).
int zyl_get_ini_int(int *value, int defaultValue, const char *section, const char *key);

// Registers the address callback and the record it fills. Call before any
// device is created. Returns 0.
int zyl_use_address_mode(ZylAddressCallback callback, RenderAddress *address);

// Tells the library that the frames it draws from now on are filtered
// down n times on each axis afterwards (1: drawn as shown): textures then
// choose their levels for the pixels shown, adding log2 n to m in the
// level rule. Returns 0, or 1 for n outside 1 .. 16 (nothing changes).
int zyl_set_supersampling(int n);

// Registers the end-of-render callback. Returns 0.
int zyl_use_eor_callback(ZylEndOfRenderCallback callback);

// Creates the screen device that frames are drawn for. `reserved0` and
// `reserved4` must be 0; `depthFlag` 0 announces a 16-bit surface, 1 any
// other depth (the address callback reports the real one every frame).
// Frames are drawn at the size of the most recently created device that
// still exists. `depthFlag` and the reserved values are not needed and are
// ignored. Returns a device handle >= 0, or a negative value on failure
// (width or height not in 1..8192).
ScreenDevice zyl_create_screen_device(int reserved0, int width, int height, int depthFlag, int reserved4);

// Tells the library that the coming frames draw about `count` triangles
// (a model was read): it makes their memory ready on its drawing threads
// while the caller goes on, and stops at the next frame. Nothing for a
// small count or before a device exists. Returns 0, or 1 for a negative
// count.
int zyl_expect_triangles(int count);

// Deletes a screen device; unknown handles are ignored. Returns 0.
int zyl_delete_device(ScreenDevice device);

// Starts a frame: forgets the batches of the previous frame. Returns 0.
int zyltri_startofframe(TriContext *context);

// Records one batch of `count` triangles, each three 32-bit indices into
// `vertices`. The context is copied now (dwFlags, hTexture, nOpacity,
// nCullMode, nFilterMode, dwBatchColour); vertices and indices are only referenced and
// must stay unchanged until zyltri_render returns; indices are trusted to
// lie within the vertex array. Returns 0 (also for count 0, which records
// nothing), or 1 when the batch cannot be recorded (negative count, null
// context, indices or vertices).
int zyltri_triangles(TriContext *context, int count, const uint32_t *indices, const TriVertex *vertices);

// Draws the frame: calls the address callback, clears to the context's
// background, draws every batch, calls the end-of-render callback.
// Returns 0, or 1 when there is no device or the address callback failed,
// or the address it reported cannot be drawn into: a null surface, a depth
// other than 15, 16, 24 or 32, or a pitch shorter than a row of the device
// (then nothing is drawn and the end-of-render callback is not called).
// Only width x height of the device is written, rows wPitch bytes apart,
// never the bytes past width * bytes per pixel of a row. Textures are looked
// up here, so a texture deleted after submission draws untextured.
int zyltri_render(TriContext *context);

// Runs task(context, i) once for every i in 0 .. count - 1 on the drawing
// threads (Threads in zylhw.ini, as read for the latest device; the calling
// thread takes part) and returns when all have returned; the order among
// tasks is not fixed. Tasks must not call the library, and this is called
// from the thread that draws, never from a task. Returns 0, or 1 for a null
// task or a negative count (then nothing runs).
int zyl_run_tasks(int count, void (*task)(void *context, int index), void *context);

// Reads a 256 x 256 uncompressed BMP into a TextureMap (rows from the bottom
// of the image, alpha 0 = opaque): 1, 4 and 8 bits with a palette, 16 bits 5-5-5
// (channels widened as c << 3 | c >> 2), 24 and 32 bits, bottom-up or
// top-down; bit-field masks are honoured for 16 and 32 bits. `flags` is
// ignored. The library owns the texels, and textures made from the map use
// them where they are instead of copying them: once the first texture is
// made from the map, its texels hold that texture's form and are no longer
// to be read, but further textures can still be made from the map. They are
// freed when the last texture made from them is deleted (or when the library
// is unloaded).
// On failure the map has a null pTexels and a size of 0 x 0.
TextureMap ConvertBMPtoZYL(const char *path, int flags);

// Creates a texture from a map of any size up to 32768 x 32768. Each side is
// rounded to the nearest power of two (halves up) of at most 2048 (larger
// ones are scaled down once), the map resampled to it where it differs
// (the mean over each texel's footprint when shrinking, linear between the
// nearest two pixels when growing, repeating at the edges); then, while
// the textures held would pass the texture budget (TextureBudgetMB in
// section Default of zylhw.ini, read when a device is created; 1024 when
// missing), both sides are halved, down to 16; such a texture counts in
// zyl_textures_scaled_down. `levels` 0 keeps every smaller level down to
// 1 x 1 (see the drawing rules), n > 0 at most n levels (1: the map's
// size only). A 256 x 256 map from ConvertBMPtoZYL is shared by all
// textures made from it, with all its levels; the texels of any other map
// are copied, so the caller may free them as soon as this returns. `kind`
// 3: blend by the texels' alpha, a transparency (0 = opaque, 255 = clear),
// so that an opacity map's region like its pixel (1, 1) is cut out; 0:
// alpha ignored. `format` is 3, `flags` 0, `reserved` null (all ignored).
// Any kind but 3 ignores alpha. Handles count up from 1 and are not
// reused. Returns the handle, or 0 when the map has no texels, a side
// outside 1 .. 32768, or memory runs out.
TextureHandle zyl_create_texture(int kind, int format, int levels, int flags, const TextureMap *map, void *reserved);

// Deletes a texture; unknown handles are ignored. Returns 0.
int zyl_delete_texture(TextureHandle texture);

// The number of live textures held at less than their own size because the
// texture budget was reached when they were made.
int zyl_textures_scaled_down(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(TriVertex) == 32, "TriVertex layout");
static_assert(offsetof(TriVertex, fScreenX) == 0 && offsetof(TriVertex, fScreenY) == 4 &&
                  offsetof(TriVertex, fReserved) == 8 && offsetof(TriVertex, fInvDepth) == 12 &&
                  offsetof(TriVertex, dwColour) == 16 && offsetof(TriVertex, dwSpecular) == 20 &&
                  offsetof(TriVertex, fU) == 24 && offsetof(TriVertex, fV) == 28,
              "TriVertex offsets");
static_assert(sizeof(TriContext) == 160, "TriContext reserves 160 bytes");
static_assert(offsetof(TriContext, nParam00) == 0x00 && offsetof(TriContext, fParam04) == 0x04 &&
                  offsetof(TriContext, fParam08) == 0x08 && offsetof(TriContext, fParam0C) == 0x0C &&
                  offsetof(TriContext, nParam10) == 0x10 && offsetof(TriContext, nCullMode) == 0x14 &&
                  offsetof(TriContext, dwFlags) == 0x18 && offsetof(TriContext, hTexture) == 0x1C &&
                  offsetof(TriContext, dwBatchColour) == 0x20 && offsetof(TriContext, nParam24) == 0x24 &&
                  offsetof(TriContext, fBackRed) == 0x28 && offsetof(TriContext, fBackGreen) == 0x2C &&
                  offsetof(TriContext, fBackBlue) == 0x30 && offsetof(TriContext, nParam34) == 0x34 &&
                  offsetof(TriContext, nParam3C) == 0x3C && offsetof(TriContext, nParam40) == 0x40 &&
                  offsetof(TriContext, nParam44) == 0x44 && offsetof(TriContext, nOpacity) == 0x60 &&
                  offsetof(TriContext, nParam64) == 0x64 && offsetof(TriContext, nParam68) == 0x68 &&
                  offsetof(TriContext, nFilterMode) == 0x6C,
              "TriContext offsets");
#else
_Static_assert(sizeof(TriVertex) == 32, "TriVertex layout");
_Static_assert(sizeof(TriContext) == 160, "TriContext reserves 160 bytes");
#endif
