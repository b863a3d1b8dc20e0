// Models in other formats than 3DS: each reader turns its file into an
// ImportedModel, a plain description in the file's own terms, and
// StoreImportedModel puts that into the model store as the 3DS reader fills
// it (objects of at most 65,535 points, materials by name, the same limits
// and counts of what was left out). Nothing here knows a window.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Which way is up in a file. The store keeps 3DS's convention (Z up);
// StoreImportedModel turns Y-up models into it.
enum class UpAxis { FromFile, Y, Z };

enum class ModelFormat { Unknown, Max3DS, GLB, GLTF, STLBinary, STLAscii, PLY, OBJ };

// The name kelmar-info prints ("3ds", "glb", "gltf", "stl", "ply", "obj").
const char *ModelFormatName(ModelFormat format);

// What a file holds, from its first bytes and its size (the whole file's
// size, `head` at most its first `headBytes` bytes; 512 are enough).
ModelFormat DetectModelFormat(const unsigned char *head, size_t headBytes, uint64_t fileSize);

enum class AlphaMode { Opaque, Mask, Blend };

struct ImportMaterial {
    std::string name;                             // unique within the model; made up when the file has none
    float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};  // r, g, b, opacity in 0..1 (opacity counts with Blend only)
    std::string textureFile;                      // map name as the file gives it (looked up as 3DS maps are), or empty
    std::string opacityFile;                      // OBJ map_d, or empty
    int embeddedImage = -1;                       // index into ImportedModel::images instead of a file, or -1
    AlphaMode alpha = AlphaMode::Opaque;
    float alphaCutoff = 0.5f;
    bool twoSided = false;
    float uScale = 1, vScale = 1, uOffset = 0, vOffset = 0;  // u' = u * scale + offset
};

// One mesh of triangles. Any number of points: StoreImportedModel splits
// what passes 65,535.
struct ImportMesh {
    std::string name;
    int material = -1;              // index into materials, -1 for the white default
    std::vector<float> positions;   // x, y, z per point
    std::vector<float> normals;     // empty, or x, y, z per point (from the file)
    std::vector<float> uvs;         // empty, or u, v per point
    std::vector<uint32_t> colours;  // empty, or 0xAARRGGBB per point
    std::vector<uint32_t> indices;  // three per triangle, each below the point count
    // Normals when the file gives none: with `smoothing` (one smoothing-group
    // mask per triangle; 0 = flat) a corner averages the faces around its
    // point that share a group with its own; with `flat` every face is flat
    // (hard edges); else every point averages all its faces.
    std::vector<uint32_t> smoothing;
    bool flat = false;
    // Empty, or one mask per triangle of the edges that are the polygon's
    // own (bits 2, 1, 0: a-b, b-c, c-a), as 3D Studio's face flags: a reader
    // that triangulates polygons marks them so that edges are drawn per
    // polygon, not per triangle. Kept in MeshFace::wFlags.
    std::vector<uint8_t> edges;
    // Or, for a flat mesh read as loose triangles (STL): x, y, z of each
    // corner, three corners a triangle, and empty or one colour a triangle;
    // the store welds corners of the same place and colour into points
    // (positions, colours and indices are then left empty).
    std::vector<float> corners;
    std::vector<uint32_t> faceColours;
};

struct ImportedModel {
    ModelFormat format = ModelFormat::Unknown;
    UpAxis up = UpAxis::Z;  // the file's own convention
    std::vector<ImportMaterial> materials;
    std::vector<ImportMesh> meshes;
    std::vector<std::vector<unsigned char>> images;  // encoded images carried inside the file (PNG, JPEG, ...)
    long long pointsNotDrawn = 0;                    // point and line primitives, counted only
    long long linesNotDrawn = 0;
    std::string warning;  // one line for what the file has that is not drawn, or empty
};

// Reader result: true with `out` filled, or false with the message text
// (shown under the caption "I/O Error"). `folder` is the model's folder:
// readers open companion files (glTF buffers, MTL files) only inside it
// and its sibling texture folders.
using ModelReader = bool (*)(const char *path, const char *folder, ImportedModel &out, std::string &error);

// Puts a read model into the empty store (after SetModelPath), Y-up turned
// to Z-up unless `up` says otherwise; sets the counts, nLoadStatus and
// szLoadError as Load3DSFile does. Returns 1 on success.
int StoreImportedModel(ImportedModel &model, UpAxis up);

// The readers of the formats other than 3DS (model/formats/).
bool ReadGLTF(const char *path, const char *folder, ImportedModel &out, std::string &error);  // .gltf and .glb
bool ReadOBJ(const char *path, const char *folder, ImportedModel &out, std::string &error);
bool ReadSTL(const char *path, const char *folder, ImportedModel &out, std::string &error);  // binary and ASCII
bool ReadPLY(const char *path, const char *folder, ImportedModel &out, std::string &error);

// Called after SetModelPath on an empty store: reads szModelPath in the
// format its content shows (3DS through Load3DSFile), and records that
// format in Model.format. Returns 1 on success; on failure szLoadError
// holds the text.
int ReadModelFile(UpAxis up);
