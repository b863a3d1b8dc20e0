// The model store: the one loaded model, its DrawLists and the view values
// that go with it, and the steps that read and prepare it. Plain records and
// fixed global tables, zero at start; only the per-object arrays, the
// DrawList buffers and the texel blocks come from the heap.
#pragma once

#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "model/import.h"
#include "zyl/zyl.h"

constexpr int MaxObjects = 3000;                      // mesh objects
constexpr int MaxMaterials = 3000;                    // material records
constexpr int MaxGroups = 10;                         // face-material groups kept per object
constexpr int MaxDrawLists = MaxObjects * MaxGroups;  // room for every kept group of every object
constexpr int MaxChunks = 3000;                       // chunks of MDATA (and after it) the reader examines
constexpr int NoMaterial = MaxMaterials;              // slot of the white default material, after every file material
constexpr int MaxTextureBuffers = 3000;               // texel blocks built for textures
constexpr int PointRoom = 500;                        // points a mapping may add beyond an object's points

struct Vec3 {
    float x, y, z;
};

// The renderer's projection: a point at depth Z in front of the eye lands
// ViewScale * X / Z pixels right of the view's centre; depths at or below
// ViewNearestDepth are clamped to it.
constexpr float ViewScale = 500.0f;
constexpr float ViewNearestDepth = 0.1f;

// One face, 8 bytes, exactly as in the file.
struct MeshFace {
    uint16_t wA, wB, wC;  // point numbers into the object's pPoints
    uint16_t wFlags;      // as read; bits 2, 1, 0: edges a-b, b-c, c-a are the polygon's own (drawn as edges)
};

struct MaterialGroup {
    char szMaterialName[20];  // at most 16 characters, sanitised like material names
    int nFaces;               // face numbers in pFaceList
    uint16_t *pFaceList;      // indices into the object's pFaces; a block apart, freed (null) by PrepareGeometry
};

struct MeshObject {
    char szName[20];   // sanitised: 0x30..0x7A only, never a leading digit
    int nVertices;     // points (u16 count from the file)
    int nFaces;        // faces (u16 count from the file)
    int bHasMapping;   // 1 when pMapping holds texture coordinates
    int nGroups;       // entries of Groups in use, 0..MaxGroups
    float *pPoints;    // x, y, z per point, at least nVertices of them
    float *pNormals;   // unit vertex normals, same room; filled by ComputeVertexNormals
    float *pMapping;   // u, v per point, same room; allocated whenever there are points (3DS), or null
                       // for an imported object without mapping. A block apart from the others,
                       // freed (null) once PrepareGeometry has put it into the vertices' fU, fV
    MeshFace *pFaces;  // nFaces faces in file order
    MaterialGroup Groups[MaxGroups];
    uint32_t *pColours;  // 0xAARRGGBB per point (same room), or null: the material's colour alone
    int bHasSmoothing;   // 1 when the file gave the object smoothing groups
    int bNormalsGiven;   // 1 when pNormals was filled by the read (file normals, flat or grouped faces)
};

struct MaterialRecord {
    char szName[500];        // at most 16 characters, sanitised
    char szTextureMap[500];  // texture map file name as in the file, at most 20 characters
    char szOpacityMap[500];  // opacity map file name as in the file, at most 20 characters
    int32_t bHasOpacityMap;  // 1 when the material has an opacity map
    float fAmbient[3];       // r, g, b in 0..1
    float fDiffuse[3];
    float fSpecular[3];
    float fShininess;        // percentage / 100
    float fShinStrength;     // shininess strength: percentage / 100, 0 when the file has none
    float fTransparency;     // percentage / 100; 0 is opaque
    uint16_t wShading;       // as read
    uint16_t wHasTexture;    // 1 when hMaterialTexture holds a texture for it
    int32_t bTwoSided;       // 1: drawn from both sides, whatever the culling switch
    float fUScale, fVScale;  // texture tiling: u' = u * fUScale + fUOffset (1, 1, 0, 0 unless the file says)
    float fUOffset, fVOffset;
    // Formats other than 3DS: an image carried inside the file instead of
    // szTextureMap (1 + its index in Model.pEmbeddedImages, 0 for none), and
    // how the texture's alpha counts (AlphaRule).
    int32_t nEmbeddedImage;
    int32_t nAlphaRule;
    float fAlphaCutoff;  // for AlphaRule::CutOut: texels below this opacity are cut out
};

// How a material's texture alpha is used. 3DS materials keep the zero
// value: an opacity map, or else the image's own alpha, as it has always been.
enum AlphaRule : int32_t { AlphaAsImage = 0, AlphaIgnored = 1, AlphaCutOut = 2, AlphaBlended = 3 };

struct EmbeddedImage {
    unsigned char *pBytes;  // the encoded image as the file carries it (malloc'd)
    size_t nBytes;
};

// One unit handed to the 3D library. Entry d < nObjects belongs to object d
// and owns its vertex buffer; entries appended by the split share it. Every
// entry owns its index buffer.
struct DrawList {
    TriVertex *pVertices;  // one vertex per point of the object
    uint32_t *pIndices;    // nTriangles triples of point numbers
    int nTriangles;
    int nMaterial;            // number in Model.Materials, or NoMaterial
    char szMaterialName[20];  // for d < nObjects, the name of the object's first group
    // For d < nObjects: the object's last points that no face uses, which
    // get no vertices (pVertices holds nVertices - nUnusedTail entries).
    int nUnusedTail;
    // For d < nObjects whose faces use few points spread far apart: the
    // point number of each of the nPacked vertices, in rising order, and
    // pIndices numbers these vertices rather than points. Null otherwise.
    uint32_t *pPointOf;
    int nPacked;
};

// View parameters of the loaded model; read by the renderer every frame.
struct ViewState {
    float fPitch;      // radians about the horizontal axis, applied second
    float fYaw;        // radians about the vertical axis, applied first
    float fPitchRate;  // radians per 1/60 s
    float fYawRate;
    float fZoomOffset;    // added to every vertex depth
    float fZoomStep;      // size of one zoom step; 10 at start
    float fViewDistance;  // added to every vertex depth
    float fModelRadius;   // radius of the sphere about vModelCentre that holds the model
    Vec3 vModelCentre;    // subtracted from every point before rotation; the box centre
    Vec3 vLightDir;       // (-1, 1, -1), never changed
    float fViewWidth;     // drawing size in pixels, set by InitView
    float fViewHeight;
    float fPanX;  // added to the rotated point, across the view
    float fPanY;  // and up it, in model units
};

struct ModelStore {
    int nObjects;
    int nMaterials;
    int nDrawLists;      // nObjects after a read; raised by SplitMaterialGroups
    int nTotalVertices;  // set by the last successful read, kept by FreeModel
    int nTotalFaces;
    char szModelPath[PATH_MAX];    // "No Loaded File" at start
    char szModelFolder[PATH_MAX];  // szModelPath cut at its last '/' or '\\'; "." for none
    Vec3 vBoxMin;                  // bounding box of the points faces use; zero without any
    Vec3 vBoxMax;
    int bScaled;  // 1 once ComputeModelBounds has enlarged this model
    MeshObject Objects[MaxObjects];
    MaterialRecord Materials[MaxMaterials + 1];        // the last is NoMaterial
    TextureHandle hMaterialTexture[MaxMaterials + 1];  // valid when wHasTexture is 1
    unsigned char *TextureBuffers[MaxTextureBuffers];  // malloc'd texel blocks; FreeModel frees them
    int nTextureBuffers;
    size_t nHeapBytes;  // bytes of heap blocks asked for since the store was last emptied
    // What the limits left out of the last read and its preparation, for the
    // viewer to show: mesh objects past the object table or the chunk limit,
    // chunks past that limit, and faces in no DrawList of a split object
    // (in groups past the tenth, or in none).
    int nDroppedObjects;
    int nDroppedChunks;
    int nDroppedFaces;
    int bYUp;                          // 1 when the file's y was taken as up: file (x, y, z) kept as (x, y, -z)
    float fMasterScale;                // a 3D Studio file's master scale (chunk 0x0100), 0 when it has none
    int bDamaged;                      // 1 when the last read stopped at a damaged chunk, showing what came before it
    int nLoadStatus;                   // 1 after a read that succeeded, 0 after one that failed or none
    char szLoadError[PATH_MAX + 300];  // message of the last failed read, empty otherwise
    ModelFormat eFormat;               // format of the last file read (ReadModelFile)
    // Formats other than 3DS: images carried inside the file, and what the
    // file holds that is counted but not drawn.
    EmbeddedImage *pEmbeddedImages;
    int nEmbeddedImages;
    long long nPointsNotDrawn;  // point primitives
    long long nLinesNotDrawn;   // line primitives
    char szImportWarning[200];  // one line for the rest of what is not drawn, or empty
};

extern ModelStore Model;
// Raised whenever the store is emptied (FreeModel) or a model prepared
// (PrepareGeometry): what is built from a model is built again when it changes.
extern unsigned ModelGeneration;
extern DrawList DrawLists[MaxDrawLists];
extern ViewState View;

// Where the model's steps send their trace and repair lines (each ends in a
// new line). Standard error until a program sets its own sink.
void ModelLog(const char *line);
void SetModelLogSink(void (*sink)(const char *line));

// Set by tests to make heap blocks of the store fail: called before every
// block, true fails it. Null (the default) never fails.
extern bool (*ModelAllocationFails)(void);

// Called before every read: fills szModelPath and szModelFolder. Returns 0
// (the message in szLoadError, the store left empty) for a path that does
// not fit.
int SetModelPath(const char *path);

// Opens szModelPath for reading, never blocking and only when it is a
// regular file; otherwise null, with nLoadStatus 0 and the message in
// szLoadError: "Can't find PATH" when there is no such file, "Can't open
// PATH: REASON" for anything else (a folder, a FIFO, a device, a link
// loop, no permission).
FILE *OpenModelFile(void);

// Called by the reader and the mesh-buffer steps for every heap block of the
// store (zero-filled when asked); null on failure, which tests can force
// through ModelAllocationFails. Blocks come from the model's block
// area while there is one, else from malloc.
void *ModelAllocate(size_t bytes, int zero);
// The same for a block that the preparation lets go (the mapping, once it
// is in the vertices): from malloc, never from the block area, so that its
// pages go back to the kernel when it is freed instead of staying among
// the model's blocks.
void *ModelAllocateApart(size_t bytes, int zero);
// Releases a block of ModelAllocate, or any malloc'd block of the store.
void ModelFree(void *block);
// Gives the kernel back the whole pages of a ModelAllocate block of `bytes`
// bytes from byte `keep` on: they read as zero again and cost no memory
// until written.
void ModelReleaseTail(void *block, size_t keep, size_t bytes);
// Called by the reader once it knows the file's size: reserves the block
// area of the model (address space for `expected` bytes of blocks; nothing
// for small models). FreeModel ends it.
void ModelBeginBlockArea(size_t expected);
void ModelEndBlockArea(void);
// Then: the first `bytes` of the area, those the model will likely fill,
// are made ready on a thread of their own a little ahead of the reader.
void ModelPrefaultBlockArea(size_t bytes);
// Once the model is read and prepared: the pages made ready beyond its last
// block go back to the kernel (the guess of ModelPrefaultBlockArea was
// larger than the model).
void ModelSettleBlockArea(void);

// Called before every read of a dialog-chosen file and at quit: empties the store.
void FreeModel(void);

// nTotalVertices and nTotalFaces from the objects the store now holds.
void CountModelTotals(void);

// Called after SetModelPath on an empty store: reads szModelPath into the store.
void Load3DSFile(void);

// The points of an object up to the last one a face uses (faces that name
// a point it does not have count for nothing): the only ones ever drawn,
// so the only ones that get normals and vertices.
int UsedPointCount(const MeshObject &o);

// The entries of object i's vertex buffer: its points but the unused tail.
inline int VertexCount(int i) {
    return DrawLists[i].pPointOf ? DrawLists[i].nPacked : Model.Objects[i].nVertices - DrawLists[i].nUnusedTail;
}
// The point of vertex k of object i's buffer.
inline int PointOfVertex(int i, int k) { return DrawLists[i].pPointOf ? int(DrawLists[i].pPointOf[k]) : k; }

// Called by ComputeVertexNormals: unit normal of face (a, b, c) of object i into n[3].
void ComputeFaceNormal(int i, int a, int b, int c, float *n);

// Unit normal of face (a, b, c) of a point array, as ComputeFaceNormal gives it.
void UnitFaceNormal(const float *points, int a, int b, int c, float *n);

// Called after every read: fills pNormals of every object with points and
// faces, except those whose normals the read gave (bNormalsGiven).
void ComputeVertexNormals(void);

// Called by the 3DS reader for object i, whose faces have the smoothing-group
// masks `masks` (one per face): gives it the vertices and normals of the
// vertex step (model/vertices.h) and sets bHasSmoothing. When that makes
// more than 65,535 points the object is split: its first part stays at i,
// the others are added after the last object, as far as the table has room
// (nDroppedObjects counts those left out).
void ApplySmoothingGroups(int i, const uint32_t *masks);

// The box of ComputeUsedPointBox; `counted` is 0 when no point counted (the
// box is then zero).
struct UsedPointBox {
    Vec3 lo, hi;
    int counted;
};

// ComputeVertexNormals, giving also the used-point box from the same pass
// (each used point taken once, where its normal is finished).
UsedPointBox ComputeVertexNormalsAndBox(void);

// Called by ComputeModelBounds for a very small model: multiplies every point.
void ScaleModel(float fFactor);

// Box of the corners of faces whose corners are all in range, counting only
// points whose coordinates are all finite, over all objects. Returns how many
// corners counted; with none the box is zero.
int ComputeUsedPointBox(Vec3 *boxMin, Vec3 *boxMax);

// Centre of a box, and the radius of the sphere about that centre that holds it.
Vec3 BoxCentre(Vec3 boxMin, Vec3 boxMax);
float BoxRadius(Vec3 boxMin, Vec3 boxMax);

// Distance from the eye to the centre of a sphere of the given radius at
// which the sphere, seen at any rotation through the renderer's projection,
// fits the smaller side of a width x height view with a margin; never so
// close that a point of the sphere comes near the nearest depth. Finite for
// any finite radius.
float FramingDistance(float radius, float width, float height);

// Called after the normals and at every view size change: the box, its centre
// (the rotation centre), the radius, the view distance and the zoom step for
// fViewWidth x fViewHeight. A model whose spans are all below 1 is enlarged
// a hundredfold, once per model, before the centre is taken.
void ComputeModelBounds(void);

// ComputeModelBounds with the used-point box of the points as they are.
void ComputeModelBoundsFrom(const UsedPointBox &box);

// At a view size change when the points have not changed since
// ComputeModelBounds: the centre, radius, view distance and zoom step
// from the box it kept (vBoxMin, vBoxMax) for fViewWidth x fViewHeight.
void ReframeModel(void);

// Called after ComputeModelBounds: vertex and index buffers of DrawLists 0..nObjects-1.
void BuildMeshBuffers(void);

// Called after BuildMeshBuffers: one DrawList per material group; raises nDrawLists.
void SplitMaterialGroups(void);

// A read model made ready to draw, in the order the steps need: normals,
// bounds (from View's width and height), buffers, one DrawList per group;
// then the mapping and the groups' face lists, now held by the vertices and
// the DrawLists, are freed (pMapping and pFaceList null; nFaces stays), so a
// model is prepared once after its read.
void PrepareGeometry(void);

// Called at the end of texture loading: nMaterial of every DrawList by material name.
void BindDrawListMaterials(void);
