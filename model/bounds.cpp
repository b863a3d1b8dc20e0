// Normals, bounds and centring. Values are stored as floats; sums, products,
// quotients and roots are formed in double and rounded where they are stored.
#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "model/model.h"

// Where a value is a float sum, difference or quotient of two floats, the
// float operation gives exactly the double result rounded to a float, and is
// used instead; the cross products and lengths need the double forms.
//
// Points far apart (1e20) overflow the float cross product; such a face is
// computed again wholly in double, where nothing overflows for any finite
// point, and a normal that is still not finite becomes (0, 0, 0).
static void WideFaceNormal(const float *A, const float *B, const float *C, float *n) {
    double d1x = (double)A[0] - B[0], d1y = (double)A[1] - B[1], d1z = (double)A[2] - B[2];
    double d2x = (double)A[0] - C[0], d2y = (double)A[1] - C[1], d2z = (double)A[2] - C[2];
    double nx = d1y * d2z - d1z * d2y, ny = d1z * d2x - d1x * d2z, nz = d1x * d2y - d1y * d2x;
    double len = sqrt(nx * nx + ny * ny + nz * nz);
    if (len < 0.00001f) len = 0.00001f;
    n[0] = (float)(nx / len);
    n[1] = (float)(ny / len);
    n[2] = (float)(nz / len);
    if (!(isfinite(n[0]) && isfinite(n[1]) && isfinite(n[2]))) n[0] = n[1] = n[2] = 0;
}

static inline bool FiniteNormal(float x, float y, float z, float len) {
    return fabsf(x) <= FLT_MAX && fabsf(y) <= FLT_MAX && fabsf(z) <= FLT_MAX && len <= FLT_MAX;
}

static inline void FaceNormal(const float *p, int a, int b, int c, float *n) {
    const float *A = p + 3 * a, *B = p + 3 * b, *C = p + 3 * c;
    float d1x = A[0] - B[0], d1y = A[1] - B[1], d1z = A[2] - B[2];
    float d2x = A[0] - C[0], d2y = A[1] - C[1], d2z = A[2] - C[2];
    float nx = (float)((double)d1y * d2z - (double)d1z * d2y);
    float ny = (float)((double)d1z * d2x - (double)d1x * d2z);
    float nz = (float)((double)d1x * d2y - (double)d1y * d2x);
    float len = (float)sqrt((double)nx * nx + (double)ny * ny + (double)nz * nz);
    if (!FiniteNormal(nx, ny, nz, len)) {
        WideFaceNormal(A, B, C, n);
        return;
    }
    if (len < 0.00001f) len = 0.00001f;
    n[0] = nx / len;
    n[1] = ny / len;
    n[2] = nz / len;
}

void ComputeFaceNormal(int i, int a, int b, int c, float *n) { FaceNormal(Model.Objects[i].pPoints, a, b, c, n); }

void UnitFaceNormal(const float *points, int a, int b, int c, float *n) { FaceNormal(points, a, b, c, n); }

// Faces are taken in batches: the cross products first (they gather points),
// then the lengths and quotients in one straight loop the compiler can run
// several lanes wide, then the sums. The values are those of FaceNormal.
constexpr int NormalBatch = 256;
typedef float Float4 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));

namespace {

// The used-point box as it grows.
struct Box {
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    int counted = 0;

    void Add(const float *q) {
        if (!isfinite(q[0]) || !isfinite(q[1]) || !isfinite(q[2])) return;
        if (counted++ == 0) {
            for (int a = 0; a < 3; ++a) lo[a] = hi[a] = q[a];
            return;
        }
        for (int a = 0; a < 3; ++a) {
            if (q[a] < lo[a]) lo[a] = q[a];
            if (q[a] > hi[a]) hi[a] = q[a];
        }
    }

    // Takes in the box of the points that come after this one's: the same
    // box as adding them one by one.
    void Merge(const Box &later) {
        if (later.counted == 0) return;
        if (counted == 0) {
            *this = later;
            return;
        }
        for (int a = 0; a < 3; ++a) {
            if (later.lo[a] < lo[a]) lo[a] = later.lo[a];
            if (later.hi[a] > hi[a]) hi[a] = later.hi[a];
        }
        counted += later.counted;
    }
};

// Adds to `box` the corners of the faces of `o` whose corners are all in range.
void AddUsedCorners(const MeshObject &o, Box *box) {
    if (o.nVertices <= 0 || o.nFaces <= 0 || !o.pPoints || !o.pFaces) return;
    const float *p = o.pPoints;
    const int nv = o.nVertices;
    for (int f = 0; f < o.nFaces; ++f) {
        const MeshFace &face = o.pFaces[f];
        if (face.wA >= nv || face.wB >= nv || face.wC >= nv) continue;  // never drawn
        box->Add(p + 3 * face.wA);
        box->Add(p + 3 * face.wB);
        box->Add(p + 3 * face.wC);
    }
}

// The vertex normals of one object and, when `box` is given, the box of the
// points its faces use.
void ObjectNormals(MeshObject &o, Box *box) {
    alignas(32) float bx[NormalBatch], by[NormalBatch], bz[NormalBatch], bl[NormalBatch];
    if (o.nVertices == 0 || o.nFaces == 0 || !o.pNormals || o.bNormalsGiven) {
        if (box) AddUsedCorners(o, box);
        return;
    }
    // Per point the sums of x, y, z and the count of faces, as floats
    // (exact counts far beyond any object's): one add of four lanes per
    // corner. Zero-filled by calloc.
    // Points no face uses keep zero normals: they are never drawn.
    const int used = UsedPointCount(o);
    Float4 *sum = (Float4 *)calloc((size_t)used + 125, sizeof(Float4));
    if (!sum) {
        if (box) AddUsedCorners(o, box);
        return;
    }
    const int nv = o.nVertices;
    const float *p = o.pPoints;
    const MeshFace *faces = o.pFaces;
    for (int first = 0; first < o.nFaces; first += NormalBatch) {
        const int m = o.nFaces - first < NormalBatch ? o.nFaces - first : NormalBatch;
        // Four faces at a time: the same float differences and double
        // products, lane by lane, as for one face below.
        int k = 0;
        for (; k + 4 <= m; k += 4) {
            const MeshFace *f4 = faces + first + k;
            if (f4[0].wA >= nv || f4[0].wB >= nv || f4[0].wC >= nv || f4[1].wA >= nv || f4[1].wB >= nv ||
                f4[1].wC >= nv || f4[2].wA >= nv || f4[2].wB >= nv || f4[2].wC >= nv || f4[3].wA >= nv ||
                f4[3].wB >= nv || f4[3].wC >= nv)
                break;  // the faces one by one from here
            Float4 ax, ay, az, bxs, bys, bzs, cx, cy, cz;
            for (int l = 0; l < 4; ++l) {
                const float *A = p + 3 * f4[l].wA, *B = p + 3 * f4[l].wB, *C = p + 3 * f4[l].wC;
                ax[l] = A[0], ay[l] = A[1], az[l] = A[2];
                bxs[l] = B[0], bys[l] = B[1], bzs[l] = B[2];
                cx[l] = C[0], cy[l] = C[1], cz[l] = C[2];
            }
            const Double4 d1x = __builtin_convertvector(ax - bxs, Double4),
                          d1y = __builtin_convertvector(ay - bys, Double4),
                          d1z = __builtin_convertvector(az - bzs, Double4);
            const Double4 d2x = __builtin_convertvector(ax - cx, Double4),
                          d2y = __builtin_convertvector(ay - cy, Double4),
                          d2z = __builtin_convertvector(az - cz, Double4);
            const Float4 nx = __builtin_convertvector(d1y * d2z - d1z * d2y, Float4);
            const Float4 ny = __builtin_convertvector(d1z * d2x - d1x * d2z, Float4);
            const Float4 nz = __builtin_convertvector(d1x * d2y - d1y * d2x, Float4);
            memcpy(bx + k, &nx, sizeof nx);
            memcpy(by + k, &ny, sizeof ny);
            memcpy(bz + k, &nz, sizeof nz);
        }
        for (; k < m; ++k) {
            const MeshFace f = faces[first + k];
            if (f.wA >= nv || f.wB >= nv || f.wC >= nv) {  // never from the reader
                bx[k] = by[k] = bz[k] = 0;
                continue;
            }
            const float *A = p + 3 * f.wA, *B = p + 3 * f.wB, *C = p + 3 * f.wC;
            float d1x = A[0] - B[0], d1y = A[1] - B[1], d1z = A[2] - B[2];
            float d2x = A[0] - C[0], d2y = A[1] - C[1], d2z = A[2] - C[2];
            bx[k] = (float)((double)d1y * d2z - (double)d1z * d2y);
            by[k] = (float)((double)d1z * d2x - (double)d1x * d2z);
            bz[k] = (float)((double)d1x * d2y - (double)d1y * d2x);
        }
        for (int k = 0; k < m; ++k) {
            float len = (float)__builtin_sqrt((double)bx[k] * bx[k] + (double)by[k] * by[k] + (double)bz[k] * bz[k]);
            bl[k] = len;
            len = len < 0.00001f ? 0.00001f : len;
            bx[k] /= len;
            by[k] /= len;
            bz[k] /= len;
        }
        for (int k = 0; k < m; ++k) {
            const MeshFace f = faces[first + k];
            if (f.wA >= nv || f.wB >= nv || f.wC >= nv) continue;
            if (__builtin_expect(!FiniteNormal(bx[k], by[k], bz[k], bl[k]), 0)) {
                float n[3];
                WideFaceNormal(p + 3 * f.wA, p + 3 * f.wB, p + 3 * f.wC, n);
                bx[k] = n[0], by[k] = n[1], bz[k] = n[2];
            }
            const Float4 add = {bx[k], by[k], bz[k], 1.0f};
            sum[f.wA] += add;
            sum[f.wB] += add;
            sum[f.wC] += add;
        }
    }
    // A point some face uses has a count: the box takes it here, once,
    // instead of at every corner, four lanes at a time and without a branch
    // for a finite point (the same box as Box::Add point by point: the first
    // of equal values stays).
    const float inf = __builtin_inff();
    Float4 lo = {inf, inf, inf, inf}, hi = {-inf, -inf, -inf, -inf};
    int counted = 0;
    for (int k = 0; k < used; ++k) {
        const Float4 s = sum[k];
        if (box && s[3] != 0.0f) {
            const Float4 q = {p[3 * k], p[3 * k + 1], p[3 * k + 2], 0.0f};
            const Float4 z = q - q;  // 0 where finite, NaN where not
            if (__builtin_expect(z[0] == 0.0f && z[1] == 0.0f && z[2] == 0.0f, 1)) {
                lo = q < lo ? q : lo;
                hi = q > hi ? q : hi;
                ++counted;
            }
        }
        const float c = s[3] != 0.0f ? s[3] : 1.0f;
        const Float4 a = s / c;
        float len = (float)__builtin_sqrt((double)a[0] * a[0] + (double)a[1] * a[1] + (double)a[2] * a[2]);
        if (len == 0) len = 0.001f;
        const Float4 n = a / len;
        float *out = o.pNormals + 3 * k;
        out[0] = n[0];
        out[1] = n[1];
        out[2] = n[2];
    }
    free(sum);
    if (box && counted > 0) {
        Box own;
        for (int a = 0; a < 3; ++a) own.lo[a] = lo[a], own.hi[a] = hi[a];
        own.counted = counted;
        box->Merge(own);
    }
}

// Faces a thread of the normals takes at the least, and the most threads.
constexpr long long FacesPerThread = 1 << 17;
constexpr int MostNormalThreads = 8;

// Every object's normals and the used-point box: a large model's objects
// shared among a few threads, each object wholly on one, the boxes joined
// in object order. The values are those of one pass.
void Normals(Box *box) {
    const int n = Model.nObjects;
    long long faces = 0;
    for (int i = 0; i < n; ++i) faces += Model.Objects[i].nFaces > 0 ? Model.Objects[i].nFaces : 0;
    const long long cores = (long long)std::thread::hardware_concurrency();
    const int threads = (int)std::min({faces / FacesPerThread, cores, (long long)MostNormalThreads, (long long)n});
    std::vector<Box> boxes;
    if (threads > 1) {
        try {
            boxes.resize((size_t)n);
        } catch (...) {
        }
    }
    if (boxes.empty()) {
        for (int i = 0; i < n; ++i) ObjectNormals(Model.Objects[i], box);
        return;
    }
    std::atomic<int> next{0};
    auto work = [&] {
        for (int i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;)
            ObjectNormals(Model.Objects[i], box ? &boxes[(size_t)i] : nullptr);
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (...) {  // fewer threads: the others take more objects
            break;
        }
    }
    work();
    for (std::thread &h : helpers) h.join();
    if (box)
        for (const Box &b : boxes) box->Merge(b);
}

UsedPointBox Finished(const Box &b) {
    UsedPointBox out;
    out.lo = Vec3{b.lo[0], b.lo[1], b.lo[2]};
    out.hi = Vec3{b.hi[0], b.hi[1], b.hi[2]};
    out.counted = b.counted;
    return out;
}

}  // namespace

void ComputeVertexNormals(void) { Normals(nullptr); }

UsedPointBox ComputeVertexNormalsAndBox(void) {
    Box box;
    Normals(&box);
    return Finished(box);
}

void ScaleModel(float fFactor) {
    for (int i = 0; i < Model.nObjects; ++i) {
        MeshObject &o = Model.Objects[i];
        if (!o.pPoints) continue;
        // Only the points faces use: the others are never drawn, and may be
        // many more than the file holds.
        const int used = UsedPointCount(o);
        for (int k = 0; k < 3 * used; ++k) o.pPoints[k] = (float)((double)o.pPoints[k] * fFactor);
    }
}

int ComputeUsedPointBox(Vec3 *boxMin, Vec3 *boxMax) {
    Box box;
    for (int i = 0; i < Model.nObjects; ++i) AddUsedCorners(Model.Objects[i], &box);
    const UsedPointBox b = Finished(box);
    *boxMin = b.lo;
    *boxMax = b.hi;
    return b.counted;
}

Vec3 BoxCentre(Vec3 boxMin, Vec3 boxMax) {
    return Vec3{(float)(0.5 * ((double)boxMin.x + boxMax.x)), (float)(0.5 * ((double)boxMin.y + boxMax.y)),
                (float)(0.5 * ((double)boxMin.z + boxMax.z))};
}

float BoxRadius(Vec3 boxMin, Vec3 boxMax) {
    // Measured from the rounded centre and rounded up, so the sphere holds
    // every corner of the box.
    const Vec3 c = BoxCentre(boxMin, boxMax);
    const double ex = fmax((double)boxMax.x - c.x, (double)c.x - boxMin.x);
    const double ey = fmax((double)boxMax.y - c.y, (double)c.y - boxMin.y);
    const double ez = fmax((double)boxMax.z - c.z, (double)c.z - boxMin.z);
    return nextafterf((float)sqrt(ex * ex + ey * ey + ez * ez), INFINITY);
}

namespace {

// Share of the half view the sphere may cover: the rest is the margin.
constexpr double FramingFill = 0.9;
// The sphere's nearest point stays this many nearest depths in front of the eye.
constexpr double NearGuard = 2.0;
// Far enough for any model a float can hold, and still finite after zooming out.
constexpr double FarthestDistance = 1.0e37;

}  // namespace

float FramingDistance(float radius, float width, float height) {
    double r = radius > 0 && isfinite(radius) ? radius : 0.0;
    double half = 0.5 * (width < height ? width : height);
    if (!(half >= 1.0)) half = 1.0;
    // A point at lateral offset X and depth Z lands ViewScale * X / Z from the
    // centre. Over a sphere of radius r at distance d the largest X / Z is
    // r / sqrt(d^2 - r^2), so the sphere spans ViewScale * r / sqrt(d^2 - r^2).
    const double t = ViewScale * r / (half * FramingFill);
    double d = sqrt(t * t + r * r);
    const double nearest = r + NearGuard * ViewNearestDepth;
    if (d < nearest) d = nearest;
    if (d > FarthestDistance) d = FarthestDistance;
    return nextafterf((float)d, INFINITY);
}

void ComputeModelBounds(void) {
    if (Model.nObjects == 0) return;
    UsedPointBox box;
    box.counted = ComputeUsedPointBox(&box.lo, &box.hi);
    ComputeModelBoundsFrom(box);
}

void ComputeModelBoundsFrom(const UsedPointBox &box) {
    if (Model.nObjects == 0) return;
    Vec3 lo = box.lo, hi = box.hi;
    // A model whose every span is below one unit is enlarged once; the box
    // follows the points, so the centre below is that of the enlarged model.
    const double span = fmax(fmax((double)hi.x - lo.x, (double)hi.y - lo.y), (double)hi.z - lo.z);
    if (box.counted > 0 && span < 1.0 && !Model.bScaled) {
        ScaleModel(100.0f);
        Model.bScaled = 1;
        ComputeUsedPointBox(&lo, &hi);
    }
    Model.vBoxMin = lo;
    Model.vBoxMax = hi;
    ReframeModel();
}

void ReframeModel(void) {
    if (Model.nObjects == 0) return;
    const Vec3 lo = Model.vBoxMin, hi = Model.vBoxMax;
    View.vModelCentre = BoxCentre(lo, hi);
    View.fModelRadius = BoxRadius(lo, hi);
    View.fViewDistance = FramingDistance(View.fModelRadius, View.fViewWidth, View.fViewHeight);
    View.fZoomStep = (float)((double)View.fViewDistance * (double)0.02f);
}
