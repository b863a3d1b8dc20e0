// A small writer of 3DS chunk files and 24-bit BMP files, for the sample
// models and for the tests' fixtures. Chunks are opened and closed like
// brackets; each length is patched when its chunk closes. The raw calls let a
// test write malformed files as easily as sound ones.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace w3ds {

class Writer {
public:
    // Opens a chunk; its length is filled in by End().
    Writer &Begin(uint16_t id) {
        U16(id);
        open_.push_back(bytes_.size() - 2);
        U32(0);
        return *this;
    }
    Writer &End() {
        size_t at = open_.back();
        open_.pop_back();
        PatchU32(at + 2, (uint32_t)(bytes_.size() - at));
        return *this;
    }
    // Closes every open chunk at the current end (for files cut short).
    Writer &CloseAll() {
        while (!open_.empty()) End();
        return *this;
    }
    // A chunk with a length of our choosing (for broken files); no sub-chunks.
    Writer &Header(uint16_t id, uint32_t length) { return U16(id).U32(length); }

    Writer &U8(uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    Writer &U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
    Writer &U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    Writer &F32(float f) {
        uint32_t u;
        memcpy(&u, &f, 4);
        return U32(u);
    }
    // Text with its terminating NUL.
    Writer &Str(const std::string &s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return U8(0);
    }
    // Bytes as given, without a NUL.
    Writer &Raw(const std::string &s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    void PatchU32(size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) bytes_[at + k] = (uint8_t)(v >> (8 * k));
    }
    size_t Size() const { return bytes_.size(); }
    std::vector<uint8_t> &Bytes() { return bytes_; }

    bool Save(const std::string &path) const {
        FILE *f = fopen(path.c_str(), "wb");
        if (!f) return false;
        bool ok = fwrite(bytes_.data(), 1, bytes_.size(), f) == bytes_.size();
        return fclose(f) == 0 && ok;
    }

private:
    std::vector<uint8_t> bytes_;
    std::vector<size_t> open_;
};

struct Group {
    std::string material;
    std::vector<uint16_t> faces;
};

// One triangle-mesh object, in the file's coordinates (z up).
struct Mesh {
    std::string name;
    std::vector<float> points;    // x, y, z per point
    std::vector<uint16_t> faces;  // a, b, c per face (flags are written as 0)
    std::vector<float> mapping;   // u, v per point; empty for none
    std::vector<Group> groups;
    std::vector<uint32_t> smoothing;  // one smoothing-group mask per face, written after the groups; empty for none
    bool matrix = false;              // write an identity mesh matrix

    int AddPoint(float x, float y, float z, float u = 0, float v = 0) {
        points.insert(points.end(), {x, y, z});
        mapping.insert(mapping.end(), {u, v});
        return (int)(points.size() / 3 - 1);
    }
    void AddFace(int a, int b, int c) { faces.insert(faces.end(), {(uint16_t)a, (uint16_t)b, (uint16_t)c}); }
};

struct Material {
    std::string name;
    uint8_t ambient[3] = {0, 0, 0};
    uint8_t diffuse[3] = {255, 255, 255};
    uint8_t specular[3] = {255, 255, 255};
    int shininess = 0;      // percent
    int shinStrength = -1;  // percent, a 0xA041 chunk when not negative
    int transparency = 0;   // percent
    std::string textureMap;
    std::string opacityMap;
    bool twoSided = false;                                   // a 0xA081 chunk
    bool floatAmount = false;                                // map amounts as 0x0031 floats instead of 0x0030 integers
    float uScale = 1, vScale = 1, uOffset = 0, vOffset = 0;  // texture map tiling, written when not 1, 1, 0, 0
};

inline void WriteMesh(Writer &w, const Mesh &m) {
    w.Begin(0x4000).Str(m.name).Begin(0x4100);
    w.Begin(0x4110).U16((uint16_t)(m.points.size() / 3));
    for (float f : m.points) w.F32(f);
    w.End();
    if (!m.mapping.empty()) {
        w.Begin(0x4140).U16((uint16_t)(m.mapping.size() / 2));
        for (float f : m.mapping) w.F32(f);
        w.End();
    }
    if (m.matrix) {
        w.Begin(0x4160);
        const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        for (float f : identity) w.F32(f);
        w.End();
    }
    w.Begin(0x4120).U16((uint16_t)(m.faces.size() / 3));
    for (size_t k = 0; k < m.faces.size(); k += 3) w.U16(m.faces[k]).U16(m.faces[k + 1]).U16(m.faces[k + 2]).U16(0);
    for (const Group &g : m.groups) {
        w.Begin(0x4130).Str(g.material).U16((uint16_t)g.faces.size());
        for (uint16_t f : g.faces) w.U16(f);
        w.End();
    }
    if (!m.smoothing.empty()) {
        w.Begin(0x4150);
        for (uint32_t mask : m.smoothing) w.U32(mask);
        w.End();
    }
    w.End();  // faces
    w.End();  // mesh
    w.End();  // object
}

inline void WriteColourBytes(Writer &w, uint16_t id, const uint8_t *rgb) {
    w.Begin(id).Begin(0x0011).U8(rgb[0]).U8(rgb[1]).U8(rgb[2]).End().End();
}

inline void WritePercent(Writer &w, uint16_t id, int percent) {
    w.Begin(id).Begin(0x0030).U16((uint16_t)(int16_t)percent).End().End();
}

// A map chunk as modelling programs write it: the amount, then the file
// name, then the tiling when there is any.
inline void WriteMap(Writer &w, uint16_t id, const std::string &file, const Material *tiling = nullptr,
                     bool floatAmount = false) {
    w.Begin(id);
    if (floatAmount)
        w.Begin(0x0031).F32(100.0f).End();
    else
        w.Begin(0x0030).U16(100).End();
    w.Begin(0xA300).Str(file).End();
    if (tiling && (tiling->uScale != 1 || tiling->vScale != 1 || tiling->uOffset != 0 || tiling->vOffset != 0)) {
        w.Begin(0xA354).F32(tiling->uScale).End();
        w.Begin(0xA356).F32(tiling->vScale).End();
        w.Begin(0xA358).F32(tiling->uOffset).End();
        w.Begin(0xA35A).F32(tiling->vOffset).End();
    }
    w.End();
}

inline void WriteMaterial(Writer &w, const Material &m) {
    w.Begin(0xAFFF);
    w.Begin(0xA000).Str(m.name).End();
    WriteColourBytes(w, 0xA010, m.ambient);
    WriteColourBytes(w, 0xA020, m.diffuse);
    WriteColourBytes(w, 0xA030, m.specular);
    WritePercent(w, 0xA040, m.shininess);
    if (m.shinStrength >= 0) WritePercent(w, 0xA041, m.shinStrength);
    WritePercent(w, 0xA050, m.transparency);
    w.Begin(0xA100).U16(3).End();
    if (m.twoSided) w.Begin(0xA081).End();
    if (!m.textureMap.empty()) WriteMap(w, 0xA200, m.textureMap, &m, m.floatAmount);
    if (!m.opacityMap.empty()) WriteMap(w, 0xA210, m.opacityMap, nullptr, m.floatAmount);
    w.End();
}

// A whole file: main chunk, a version chunk, MDATA with the materials and the
// meshes, and an empty keyframer chunk after MDATA.
inline Writer BuildFile(const std::vector<Mesh> &meshes, const std::vector<Material> &materials) {
    Writer w;
    w.Begin(0x4D4D);
    w.Begin(0x0002).U32(3).End();
    w.Begin(0x3D3D);
    w.Begin(0x3D3E).U32(3).End();
    for (const Material &m : materials) WriteMaterial(w, m);
    w.Begin(0x0100).F32(1.0f).End();
    for (const Mesh &m : meshes) WriteMesh(w, m);
    w.End();
    w.Begin(0xB000).End();
    w.End();
    return w;
}

// Files an attacker might hand the viewer, for the tests and the benchmark.
// `objects` objects whose points and mapping chunks each declare 65,535
// entries and hold none.
inline Writer EmptyArrays(int objects) {
    Writer w;
    w.Begin(0x4D4D).Begin(0x3D3D);
    for (int i = 0; i < objects; ++i) {
        w.Begin(0x4000).Str("o" + std::to_string(i)).Begin(0x4100);
        w.Begin(0x4110).U16(0xFFFF).End();
        w.Begin(0x4140).U16(0xFFFF).End();
        w.End().End();
    }
    w.End().End();
    return w;
}

// `objects` objects, each a mesh chunk that declares a length of 0xFFFFFFFF
// and holds `points` points; the object chunks around them are sound.
inline Writer EndlessMeshes(int objects, int points) {
    Writer w;
    w.Begin(0x4D4D).Begin(0x3D3D);
    for (int i = 0; i < objects; ++i) {
        w.Begin(0x4000).Str("o" + std::to_string(i)).Header(0x4100, 0xFFFFFFFFu);
        w.Begin(0x4110).U16((uint16_t)points);
        for (int k = 0; k < points; ++k) w.F32((float)k).F32((float)i).F32(1);
        w.End().End();
    }
    w.End().End();
    return w;
}

// A sound file of about `bytes` bytes: up to 3000 objects, each a fan of
// triangles over its points.
inline Writer SoundOfSize(size_t bytes) {
    // Per object: about 60 bytes of chunks, 12 per point and 8 per face, with
    // as many faces as points, and at least 3 points.
    int objects = (int)std::min<size_t>(3000, std::max<size_t>(1, bytes / 120));
    size_t each = bytes / (size_t)objects;
    int points = (int)std::min<size_t>(65535, std::max<size_t>(3, each > 60 ? (each - 60) / 20 : 0));
    Writer w;
    w.Begin(0x4D4D).Begin(0x3D3D);
    for (int i = 0; i < objects; ++i) {
        Mesh m;
        m.name = "s" + std::to_string(i);
        for (int k = 0; k < points; ++k) m.points.insert(m.points.end(), {(float)k, (float)(k % 7), (float)i});
        for (int k = 0; k < points; ++k) m.AddFace(0, (k + 1) % points, (k + 2) % points);
        WriteMesh(w, m);
    }
    w.End().End();
    return w;
}

// A box from (0, 0, 0) to (size, size, size) in the file's coordinates: 8
// points, 12 faces counter-clockwise seen from outside; with `groups` each
// side its own smoothing group, as modelling programs write a box.
inline Mesh Box(const std::string &name, float size, bool groups) {
    Mesh m;
    m.name = name;
    for (int k = 0; k < 8; ++k) m.points.insert(m.points.end(), {k & 1 ? size : 0, k & 2 ? size : 0, k & 4 ? size : 0});
    const int sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (int s = 0; s < 6; ++s) {
        const int *q = sides[s];
        m.AddFace(q[0], q[1], q[2]);
        m.AddFace(q[0], q[2], q[3]);
        if (groups) m.smoothing.insert(m.smoothing.end(), {1u << s, 1u << s});
    }
    return m;
}

// A 24-bit uncompressed BMP; pixel(x, y) gives 0xRRGGBB with y = 0 at the top.
template <class Pixel>
bool SaveBmp24(const std::string &path, int width, int height, Pixel pixel) {
    const int rowBytes = (width * 3 + 3) & ~3;
    const uint32_t imageBytes = (uint32_t)rowBytes * (uint32_t)height;
    Writer w;
    w.U8('B').U8('M').U32(54 + imageBytes).U32(0).U32(54);
    w.U32(40).U32((uint32_t)width).U32((uint32_t)height).U16(1).U16(24).U32(0).U32(imageBytes);
    w.U32(2835).U32(2835).U32(0).U32(0);
    for (int y = height - 1; y >= 0; --y) {  // bottom row first
        for (int x = 0; x < width; ++x) {
            uint32_t c = pixel(x, y);
            w.U8(c & 0xFF).U8((c >> 8) & 0xFF).U8((c >> 16) & 0xFF);
        }
        for (int pad = width * 3; pad < rowBytes; ++pad) w.U8(0);
    }
    return w.Save(path);
}

}  // namespace w3ds
