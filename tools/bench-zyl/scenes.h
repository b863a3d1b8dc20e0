// Scene generators shared by zyl-bench and zyl-vs-llvmpipe (and the
// library's tests): screen-space triangles in the library's own records,
// built the way the frame renderer builds them, so both rasterisers see
// exactly the same work.
#pragma once

#include "zyl/zyl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace zylscene {

struct Batch {
    uint32_t dwFlags = 0;
    int nOpacity = 255;
    int nCullMode = 0;
    int nFilterMode = 0;
    bool bTextured = false;         // hTexture is filled in by the program
    std::vector<uint32_t> indices;  // three per triangle
};

struct Scene {
    int nWidth = 0, nHeight = 0;
    std::vector<TriVertex> vertices;
    std::vector<Batch> batches;
    size_t triangles() const {
        size_t n = 0;
        for (const Batch &b : batches) n += b.indices.size() / 3;
        return n;
    }
};

// How each batch is drawn.
enum class Shading { Flat, Gouraud, GouraudHalf, Bilinear, BilinearHalf };

inline const char *shadingName(Shading s) {
    switch (s) {
    case Shading::Flat: return "flat";
    case Shading::Gouraud: return "gouraud";
    case Shading::GouraudHalf: return "gouraud+0.5";
    case Shading::Bilinear: return "bilinear";
    case Shading::BilinearHalf: return "bilinear+0.5";
    }
    return "?";
}

inline void applyShading(Batch &b, Shading s) {
    b.dwFlags = s == Shading::Flat ? 0 : TF_GOURAUD;
    b.nFilterMode = 0;
    b.bTextured = false;
    b.nOpacity = 255;
    if (s == Shading::Bilinear || s == Shading::BilinearHalf) {
        b.dwFlags |= TF_TEXTURED | TF_BILINEAR;
        b.nFilterMode = 2;
        b.bTextured = true;
    }
    if (s == Shading::BilinearHalf || s == Shading::GouraudHalf) {
        b.dwFlags |= TF_TRANSLUCENT;
        b.nOpacity = 128;
    }
}

// A 256 x 256 RGBA checker-and-gradient texture, alpha 255.
inline std::vector<unsigned char> makeTexels() {
    std::vector<unsigned char> t(256 * 256 * 4);
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c) {
            unsigned char *p = &t[4 * (256 * r + c)];
            bool check = ((r >> 4) ^ (c >> 4)) & 1;
            p[0] = (unsigned char)(check ? 255 : c);
            p[1] = (unsigned char)(check ? r : 64);
            p[2] = (unsigned char)((r + c) / 2);
            p[3] = 255;
        }
    return t;
}

// `layers` full-screen quads, drawn back to front so every pixel of every
// quad passes the depth test: the fill-rate case.
inline Scene fullScreenQuads(int width, int height, int layers, Shading s) {
    Scene sc;
    sc.nWidth = width;
    sc.nHeight = height;
    Batch b;
    applyShading(b, s);
    const float w = (float)width, h = (float)height;
    for (int i = 0; i < layers; ++i) {
        float inv = 0.1f + 0.02f * (float)i;  // nearer with every layer
        uint32_t base = (uint32_t)sc.vertices.size();
        uint32_t colour = 0x00ffffffu - (uint32_t)(i * 0x000a0604);
        float du = 0.03f * (float)i;
        const float xs[4] = {0, w, w, 0}, ys[4] = {0, 0, h, h};
        for (int k = 0; k < 4; ++k) {
            TriVertex v{};
            v.fScreenX = xs[k];
            v.fScreenY = ys[k];
            v.fInvDepth = inv;
            v.dwColour = colour ^ (uint32_t)(k * 0x00201000);
            v.fU = du + xs[k] / 256.0f;  // about one texel per pixel
            v.fV = du + ys[k] / 256.0f;
            sc.vertices.push_back(v);
        }
        const uint32_t q[6] = {0, 1, 2, 0, 2, 3};
        for (uint32_t k : q) b.indices.push_back(base + k);
    }
    sc.batches.push_back(b);
    return sc;
}

// Screen position of a model point, as the frame renderer projects it
// (scale 500, depth clamped at 0.1, screen y down).
inline TriVertex projectPoint(float x, float y, float z, float pitch, float yaw, float distance, float width,
                              float height) {
    float cp = std::cos(pitch), sp = std::sin(pitch), cy = std::cos(yaw), sy = std::sin(yaw);
    float X = cy * x - sy * z, T = sy * x + cy * z;
    float Y = cp * y - sp * T, Z = sp * y + cp * T + distance;
    if (!(Z > 0.1f)) Z = 0.1f;
    float w = 1.0f / Z;
    TriVertex v{};
    v.fScreenX = width * 0.5f + 500.0f * w * X;
    v.fScreenY = height * 0.5f - 500.0f * w * Y;
    v.fInvDepth = w;
    return v;
}

// A model face (a, b, c) as the model store keeps it: the reader exchanges
// the file's y and z, so faces that a file stores counter-clockwise seen
// from outside are clockwise from outside here. The renderer hands each
// face to the library as (c, b, a).
inline void addStoredFace(std::vector<uint32_t> &out, uint32_t a, uint32_t b, uint32_t c) {
    out.push_back(c);
    out.push_back(b);
    out.push_back(a);
}

// Face (a, b, c) of a shape around the origin, put in the stored order:
// (b - a) x (c - a) points inward.
inline void addOutwardFace(std::vector<uint32_t> &out, const std::vector<float> &pts, uint32_t a, uint32_t b,
                           uint32_t c) {
    auto P = [&](uint32_t i, int k) { return pts[3 * i + k]; };
    float ux = P(b, 0) - P(a, 0), uy = P(b, 1) - P(a, 1), uz = P(b, 2) - P(a, 2);
    float vx = P(c, 0) - P(a, 0), vy = P(c, 1) - P(a, 1), vz = P(c, 2) - P(a, 2);
    float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    float mx = P(a, 0) + P(b, 0) + P(c, 0), my = P(a, 1) + P(b, 1) + P(c, 1), mz = P(a, 2) + P(b, 2) + P(c, 2);
    if (nx * mx + ny * my + nz * mz <= 0)
        addStoredFace(out, a, b, c);
    else
        addStoredFace(out, a, c, b);
}

// Projects model points (with unit normals for the light) into vertices.
inline void projectModel(Scene &sc, const std::vector<float> &pts, const std::vector<float> &uv, float pitch, float yaw,
                         float distance) {
    // Light from the upper left front, as the renderer's default light.
    const float lx = -0.577f, ly = 0.577f, lz = -0.577f;
    for (size_t i = 0; i < pts.size() / 3; ++i) {
        float x = pts[3 * i], y = pts[3 * i + 1], z = pts[3 * i + 2];
        TriVertex v = projectPoint(x, y, z, pitch, yaw, distance, (float)sc.nWidth, (float)sc.nHeight);
        float len = std::sqrt(x * x + y * y + z * z);
        float d = len > 0 ? (x * lx + y * ly + z * lz) / len : 0;
        unsigned B = (unsigned)((d + 1.0f) * 127.0f);
        v.dwColour = (B << 16) | ((B * 3 / 4) << 8) | (B / 2);
        v.fU = uv[2 * i];
        v.fV = uv[2 * i + 1];
        sc.vertices.push_back(v);
    }
}

// The points of a sphere of radius R on a grid of (stacks + 1) x (slices + 1)
// (the seam and the poles repeated), with texture coordinates uScale * u and
// vScale * v.
inline void SphereGrid(double R, int slices, int stacks, double uScale, double vScale, std::vector<float> *pts,
                       std::vector<float> *uv) {
    const double pi = 3.14159265358979323846;
    for (int i = 0; i <= stacks; ++i) {
        double th = pi * i / stacks;
        for (int j = 0; j <= slices; ++j) {
            double ph = 2 * pi * j / slices;
            pts->push_back((float)(R * std::sin(th) * std::cos(ph)));
            pts->push_back((float)(R * std::cos(th)));
            pts->push_back((float)(R * std::sin(th) * std::sin(ph)));
            uv->push_back((float)(uScale * j / slices));
            uv->push_back((float)(vScale * i / stacks));
        }
    }
}

// A UV sphere of about `triangles` triangles covering about half the
// screen, seen from outside, back faces culled.
inline Scene sphere(int width, int height, int triangles, Shading s) {
    Scene sc;
    sc.nWidth = width;
    sc.nHeight = height;
    int stacks = (int)std::lround(std::sqrt(triangles / 4.0));
    if (stacks < 3) stacks = 3;
    int slices = 2 * stacks;
    // Radius on screen r with pi r^2 = half the screen; the sphere's
    // silhouette at distance D and radius R is about 500 R / D.
    const double pi = 3.14159265358979323846;
    double r = std::sqrt(width * (double)height / 2.0 / pi);
    float distance = 10.0f, R = (float)(r * distance / 500.0);
    std::vector<float> pts, uv;
    SphereGrid(R, slices, stacks, 4.0, 2.0, &pts, &uv);
    projectModel(sc, pts, uv, 0.4f, 0.3f, distance);
    Batch b;
    applyShading(b, s);
    b.nCullMode = 1;
    auto at = [&](int i, int j) { return (uint32_t)(i * (slices + 1) + j); };
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            if (i != 0) addOutwardFace(b.indices, pts, at(i, j), at(i + 1, j), at(i, j + 1));
            if (i != stacks - 1) addOutwardFace(b.indices, pts, at(i, j + 1), at(i + 1, j), at(i + 1, j + 1));
        }
    sc.batches.push_back(b);
    return sc;
}

// A UV sphere of `slices` x `stacks` quads, two triangles each, texture coordinates uScale * u and vScale * v so that
// the texture repeats that many times around and down, its silhouette a disc of `disc` times the half-height, seen from
// outside, back faces culled. 100 x 50 with 8, 4 and 0.92: 10,000 triangles.
inline Scene uvSphere(int width, int height, int slices, int stacks, double uScale, double vScale, double disc,
                      Shading s) {
    Scene sc;
    sc.nWidth = width;
    sc.nHeight = height;
    // The silhouette of radius R at distance D has a screen radius of about
    // 500 R / sqrt(D^2 - R^2); solved for R.
    const double r = disc * height / 2.0, distance = 10.0, k = r / 500.0;
    const float R = (float)(distance * k / std::sqrt(1.0 + k * k));
    std::vector<float> pts, uv;
    SphereGrid(R, slices, stacks, uScale, vScale, &pts, &uv);
    projectModel(sc, pts, uv, 0.4f, 0.3f, (float)distance);
    Batch b;
    applyShading(b, s);
    b.nCullMode = 1;
    auto at = [&](int i, int j) { return (uint32_t)(i * (slices + 1) + j); };
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            // At the poles one of the two has no area: submitted all the same,
            // as a model's mesh would be, for the library to drop.
            addOutwardFace(b.indices, pts, at(i, j), at(i + 1, j), at(i, j + 1));
            addOutwardFace(b.indices, pts, at(i, j + 1), at(i + 1, j), at(i + 1, j + 1));
        }
    sc.batches.push_back(b);
    return sc;
}

// A geodesic sphere (an icosahedron whose faces are cut into a
// `frequency` x `frequency` grid of triangles, pushed out to the sphere):
// 20 frequency^2 triangles of nearly equal size, every point shared by the
// faces around it, covering about half the screen, back faces culled. At
// frequency 224 (1,003,520 triangles) in 640 x 480 each front face covers
// about 0.3 pixels, as every face of a 1 M-face model does in a window.
inline Scene geosphere(int width, int height, int frequency, Shading s) {
    Scene sc;
    sc.nWidth = width;
    sc.nHeight = height;
    const double pi = 3.14159265358979323846;
    double r = std::sqrt(width * (double)height / 2.0 / pi);
    float distance = 10.0f, R = (float)(r * distance / 500.0);
    const double g = (1.0 + std::sqrt(5.0)) / 2.0;
    const double ico[12][3] = {{-1, g, 0},  {1, g, 0},  {-1, -g, 0}, {1, -g, 0}, {0, -1, g},  {0, 1, g},
                               {0, -1, -g}, {0, 1, -g}, {g, 0, -1},  {g, 0, 1},  {-g, 0, -1}, {-g, 0, 1}};
    const int faces[20][3] = {{0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                              {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                              {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    const int n = frequency;
    std::vector<float> pts, uv;
    // Points on the icosahedron's edges and corners belong to several faces:
    // each is made once, found again by its exact grid position.
    std::map<std::array<long long, 3>, uint32_t> known;
    auto point = [&](const int *f, int i, int j) {
        // Grid position a * (n - i - j) + b * i + c * j, in integers.
        std::array<int, 3> w = {n - i - j, i, j};
        std::array<std::pair<int, int>, 3> terms = {std::make_pair(f[0], w[0]), std::make_pair(f[1], w[1]),
                                                    std::make_pair(f[2], w[2])};
        std::sort(terms.begin(), terms.end());
        std::array<long long, 3> key = {0, 0, 0};
        for (int k = 0, m = 0; k < 3; ++k)
            if (terms[k].second) key[m++] = (long long)terms[k].first << 32 | (long long)terms[k].second;
        auto it = known.find(key);
        if (it != known.end()) return it->second;
        double p[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k)
            for (int d = 0; d < 3; ++d) p[d] += ico[f[k]][d] * w[k];
        double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        uint32_t index = (uint32_t)(pts.size() / 3);
        for (int d = 0; d < 3; ++d) pts.push_back((float)(R * p[d] / len));
        uv.push_back((float)(2.0 * (std::atan2(p[2], p[0]) / pi + 1.0)));
        uv.push_back((float)(2.0 * std::acos(p[1] / len) / pi));
        known.emplace(key, index);
        return index;
    };
    Batch b;
    applyShading(b, s);
    b.nCullMode = 1;
    for (const auto &f : faces)
        for (int i = 0; i < n; ++i)
            for (int j = 0; i + j < n; ++j) {
                addOutwardFace(b.indices, pts, point(f, i, j), point(f, i + 1, j), point(f, i, j + 1));
                if (i + j + 1 < n)
                    addOutwardFace(b.indices, pts, point(f, i + 1, j), point(f, i + 1, j + 1), point(f, i, j + 1));
            }
    projectModel(sc, pts, uv, 0.4f, 0.3f, distance);
    sc.batches.push_back(b);
    return sc;
}

// A closed cube of side 2 centred on the origin, 12 faces as the model
// store keeps them, seen from (pitch, yaw) at `distance`.
inline Scene cube(int width, int height, float pitch, float yaw, float distance) {
    Scene sc;
    sc.nWidth = width;
    sc.nHeight = height;
    std::vector<float> pts, uv;
    for (int i = 0; i < 8; ++i) {
        pts.push_back(i & 1 ? 1.f : -1.f);
        pts.push_back(i & 2 ? 1.f : -1.f);
        pts.push_back(i & 4 ? 1.f : -1.f);
        uv.push_back(i & 1 ? 1.f : 0.f);
        uv.push_back(i & 2 ? 1.f : 0.f);
    }
    projectModel(sc, pts, uv, pitch, yaw, distance);
    // Give each corner its own colour so faces are told apart.
    for (int i = 0; i < 8; ++i)
        sc.vertices[i].dwColour =
            (i & 1 ? 0xff0000u : 0x400000u) | (i & 2 ? 0xff00u : 0x4000u) | (i & 4 ? 0xffu : 0x40u);
    Batch b;
    b.dwFlags = TF_GOURAUD;
    static const uint32_t quads[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                         {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto &q : quads) {
        addOutwardFace(b.indices, pts, q[0], q[1], q[2]);
        addOutwardFace(b.indices, pts, q[0], q[2], q[3]);
    }
    sc.batches.push_back(b);
    return sc;
}

}  // namespace zylscene
