// The STL and PLY samples, and a 3DS wheel with smoothing groups: a
// machined bracket as binary STL, as ASCII STL and as a binary STL whose
// header starts with "solid" and whose facets carry colours; a scanned
// pebble as PLY with vertex colours.
#include <math.h>
#include <stdio.h>

#include <string>
#include <utility>

#include "tools/samples/meshwriters.h"
#include "tools/samples/writer3ds.h"

bool WriteStlPlySamples(const std::string &dir);

namespace {

using wmesh::Mesh;

// An axis-aligned box, 8 shared corners, outward counter-clockwise.
void AddBlock(Mesh &m, float x0, float y0, float z0, float x1, float y1, float z1, uint32_t colour) {
    uint32_t p[8];
    for (int k = 0; k < 8; ++k) {
        p[k] = m.AddPoint(k & 1 ? x1 : x0, k & 2 ? y1 : y0, k & 4 ? z1 : z0);
        m.colours.push_back(colour);
    }
    const int q[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto &s : q) {
        m.AddTriangle(p[s[0]], p[s[1]], p[s[2]]);
        m.AddTriangle(p[s[0]], p[s[2]], p[s[3]]);
    }
}

// A closed cylinder along z of `segments` sides.
void AddCylinder(Mesh &m, float cx, float cy, float z0, float z1, float r, int segments, uint32_t colour) {
    const uint32_t bottom = m.AddPoint(cx, cy, z0), top = m.AddPoint(cx, cy, z1);
    m.colours.insert(m.colours.end(), {colour, colour});
    const uint32_t first = (uint32_t)(m.points.size() / 3);
    for (int s = 0; s < segments; ++s) {
        const float a = 2 * (float)M_PI * (float)s / (float)segments;
        m.AddPoint(cx + r * cosf(a), cy + r * sinf(a), z0);
        m.AddPoint(cx + r * cosf(a), cy + r * sinf(a), z1);
        m.colours.insert(m.colours.end(), {colour, colour});
    }
    for (int s = 0; s < segments; ++s) {
        const uint32_t a0 = first + 2 * (uint32_t)s, a1 = a0 + 1;
        const uint32_t b0 = first + 2 * (uint32_t)((s + 1) % segments), b1 = b0 + 1;
        m.AddTriangle(a0, b0, b1);
        m.AddTriangle(a0, b1, a1);
        m.AddTriangle(bottom, b0, a0);
        m.AddTriangle(top, a1, b1);
    }
}

// An L-shaped bracket with a boss: flat sides and a faceted cylinder, as a
// CAD program exports it (millimetres, z up).
Mesh Bracket() {
    Mesh m;
    AddBlock(m, 0, 0, 0, 80, 40, 10, 0xFF3060C0u);
    AddBlock(m, 0, 0, 10, 12, 40, 60, 0xFF3060C0u);
    AddCylinder(m, 50, 20, 10, 30, 9, 32, 0xFFD08020u);
    return m;
}

// A pebble: a squashed sphere with bumps, coloured by height and angle as a
// colour scanner gives it; Y up.
Mesh Pebble() {
    Mesh m;
    const int slices = 96, stacks = 48;
    for (int t = 0; t <= stacks; ++t) {
        const double phi = M_PI * t / stacks;
        for (int s = 0; s <= slices; ++s) {
            const double theta = 2 * M_PI * s / slices;
            const double r = 1 + 0.08 * sin(5 * theta) * sin(3 * phi);
            const float x = (float)(r * sin(phi) * cos(theta)), z = (float)(r * sin(phi) * sin(theta));
            const float y = (float)(0.6 * r * cos(phi));
            m.AddPoint(x, y, z);
            const uint32_t red = (uint32_t)(128 + 120 * cos(theta)), green = (uint32_t)(128 + 100 * cos(phi)),
                           blue = (uint32_t)(128 - 120 * cos(theta));
            m.colours.push_back(0xFF000000u | red << 16 | green << 8 | blue);
        }
    }
    for (int t = 0; t < stacks; ++t)
        for (int s = 0; s < slices; ++s) {
            const uint32_t a = (uint32_t)(t * (slices + 1) + s), b = a + slices + 1;
            // Counter-clockwise seen from outside in a Y-up frame.
            if (t > 0) m.AddTriangle(a, a + 1, b + 1);
            if (t < stacks - 1) m.AddTriangle(a, b + 1, b);
        }
    return m;
}

// A cart wheel as a modelling program writes it: the tyre and hub smooth
// (one group each), every spoke side and the rim's faces in groups of their
// own, so spokes show their edges.
w3ds::Mesh Wheel() {
    w3ds::Mesh m;
    m.name = "Wheel";
    const int segments = 48;
    // The tyre: a ring of quads, smooth all round (group 1), sides flat (2, 4).
    for (int s = 0; s < segments; ++s) {
        const float a = 2 * (float)M_PI * (float)s / segments;
        for (float r : {100.0f, 85.0f})
            for (float y : {-10.0f, 10.0f}) m.points.insert(m.points.end(), {r * cosf(a), y, r * sinf(a)});
    }
    for (int s = 0; s < segments; ++s) {
        const int a = 4 * s, b = 4 * ((s + 1) % segments);
        // Outer (r = 100) tread, inner side, and the two flat faces.
        m.AddFace(a, b, b + 1), m.AddFace(a, b + 1, a + 1);
        m.AddFace(a + 2, a + 3, b + 3), m.AddFace(a + 2, b + 3, b + 2);
        m.AddFace(a, a + 2, b + 2), m.AddFace(a, b + 2, b);
        m.AddFace(a + 1, b + 1, b + 3), m.AddFace(a + 1, b + 3, a + 3);
        m.smoothing.insert(m.smoothing.end(), {1, 1, 1, 1, 2, 2, 4, 4});
    }
    // Eight square spokes from the hub to the rim, each side its own group.
    for (int k = 0; k < 8; ++k) {
        const float a = 2 * (float)M_PI * (float)k / 8;
        const float c = cosf(a), s = sinf(a), w = 4;
        const int first = (int)(m.points.size() / 3);
        for (float r : {12.0f, 86.0f})
            for (int q = 0; q < 4; ++q) {
                const float u = q & 1 ? w : -w, v = q & 2 ? w : -w;
                m.points.insert(m.points.end(), {r * c - u * s, v, r * s + u * c});
            }
        const int sides[4][4] = {{0, 1, 5, 4}, {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}};
        for (int side = 0; side < 4; ++side) {
            const int *q = sides[side];
            m.AddFace(first + q[0], first + q[1], first + q[2]);
            m.AddFace(first + q[0], first + q[2], first + q[3]);
            m.smoothing.insert(m.smoothing.end(), {8u << side, 8u << side});
        }
    }
    // Written above clockwise seen from outside: turn every face round.
    for (size_t f = 0; f < m.faces.size(); f += 3) std::swap(m.faces[f + 1], m.faces[f + 2]);
    m.groups = {{"Oak", {}}};
    for (int f = 0; f < (int)(m.faces.size() / 3); ++f) m.groups[0].faces.push_back((uint16_t)f);
    return m;
}

bool Written(bool ok, const std::string &path) {
    if (!ok) fprintf(stderr, "kelmar-samples: cannot write %s\n", path.c_str());
    return ok;
}

}  // namespace

bool WriteStlPlySamples(const std::string &dir) {
    const Mesh bracket = Bracket();
    const Mesh pebble = Pebble();
    wmesh::PlyOptions ply;
    ply.comments = {"a colour scan, written by kelmar-samples"};
    w3ds::Material oak;
    oak.name = "Oak";
    oak.diffuse[0] = 170, oak.diffuse[1] = 120, oak.diffuse[2] = 60;
    return Written(wmesh::Save(dir + "/bracket.stl", wmesh::StlBinary(bracket, "bracket, binary")),
                   dir + "/bracket.stl") &&
           Written(wmesh::Save(dir + "/bracket-ascii.stl", wmesh::StlAscii(bracket, "bracket")),
                   dir + "/bracket-ascii.stl") &&
           Written(wmesh::Save(dir + "/bracket-solid.stl",
                               wmesh::StlBinary(bracket, "solid bracket with colours", wmesh::StlColours::VisCAM)),
                   dir + "/bracket-solid.stl") &&
           Written(wmesh::Save(dir + "/pebble.ply", wmesh::Ply(pebble, ply)), dir + "/pebble.ply") &&
           Written(w3ds::BuildFile({Wheel()}, {oak}).Save(dir + "/wheel.3ds"), dir + "/wheel.3ds");
}
