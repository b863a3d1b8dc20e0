// Normals, bounds and centring. Values are stored as floats; sums, products,
// quotients and roots are formed in double and rounded where they are stored.
#include <math.h>
#include <stdlib.h>

#include "model/model.h"

// Where a value is a float sum, difference or quotient of two floats, the
// float operation gives exactly the double result rounded to a float, and is
// used instead; the cross products and lengths need the double forms.
static inline void FaceNormal(const float *p, int a, int b, int c, float *n) {
    const float *A = p + 3 * a, *B = p + 3 * b, *C = p + 3 * c;
    float d1x = A[0] - B[0], d1y = A[1] - B[1], d1z = A[2] - B[2];
    float d2x = A[0] - C[0], d2y = A[1] - C[1], d2z = A[2] - C[2];
    float nx = (float)((double)d1y * d2z - (double)d1z * d2y);
    float ny = (float)((double)d1z * d2x - (double)d1x * d2z);
    float nz = (float)((double)d1x * d2y - (double)d1y * d2x);
    float len = (float)sqrt((double)nx * nx + (double)ny * ny + (double)nz * nz);
    if (len < 0.00001f) len = 0.00001f;
    n[0] = nx / len;
    n[1] = ny / len;
    n[2] = nz / len;
}

void ComputeFaceNormal(int i, int a, int b, int c, float *n) { FaceNormal(Model.Objects[i].pPoints, a, b, c, n); }

// Faces are taken in batches: the cross products first (they gather points),
// then the lengths and quotients in one straight loop the compiler can run
// several lanes wide, then the sums. The values are those of FaceNormal.
constexpr int NormalBatch = 256;

void ComputeVertexNormals(void) {
    alignas(32) float bx[NormalBatch], by[NormalBatch], bz[NormalBatch];
    for (int i = 0; i < Model.nObjects; ++i) {
        MeshObject &o = Model.Objects[i];
        if (o.nVertices == 0 || o.nFaces == 0 || !o.pNormals) continue;
        float *sum = (float *)malloc(sizeof(float) * 3 * ((size_t)o.nVertices + 125));
        int *count = (int *)calloc((size_t)o.nVertices, sizeof(int));
        if (!sum || !count) {
            free(sum);
            free(count);
            continue;
        }
        const int nv = o.nVertices;
        for (int k = 0; k < 3 * nv; ++k) sum[k] = 0;
        const float *p = o.pPoints;
        const MeshFace *faces = o.pFaces;
        for (int first = 0; first < o.nFaces; first += NormalBatch) {
            const int m = o.nFaces - first < NormalBatch ? o.nFaces - first : NormalBatch;
            for (int k = 0; k < m; ++k) {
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
                len = len < 0.00001f ? 0.00001f : len;
                bx[k] /= len;
                by[k] /= len;
                bz[k] /= len;
            }
            for (int k = 0; k < m; ++k) {
                const MeshFace f = faces[first + k];
                if (f.wA >= nv || f.wB >= nv || f.wC >= nv) continue;
                const int corners[3] = {f.wA, f.wB, f.wC};
                for (int corner : corners) {
                    float *s = sum + 3 * corner;
                    s[0] += bx[k];
                    s[1] += by[k];
                    s[2] += bz[k];
                    ++count[corner];
                }
            }
        }
        for (int k = 0; k < nv; ++k) {
            float c = (float)(count[k] ? count[k] : 1);  // exact below 2^24, far above any count
            const float *s = sum + 3 * k;
            float ax = s[0] / c, ay = s[1] / c, az = s[2] / c;
            float len = (float)__builtin_sqrt((double)ax * ax + (double)ay * ay + (double)az * az);
            if (len == 0) len = 0.001f;
            float *out = o.pNormals + 3 * k;
            out[0] = ax / len;
            out[1] = ay / len;
            out[2] = az / len;
        }
        free(sum);
        free(count);
    }
}

void ScaleModel(float fFactor) {
    for (int i = 0; i < Model.nObjects; ++i) {
        MeshObject &o = Model.Objects[i];
        if (!o.pPoints) continue;
        for (int k = 0; k < 3 * o.nVertices; ++k) o.pPoints[k] = (float)((double)o.pPoints[k] * fFactor);
    }
}

void ComputeModelBounds(void) {
    if (Model.nObjects == 0) return;
    double sx = 0, sy = 0, sz = 0;
    Vec3 lo = Model.vBoxMin, hi = Model.vBoxMax;
    for (int i = 0; i < Model.nObjects; ++i) {
        const MeshObject &o = Model.Objects[i];
        if (o.nVertices <= 0 || !o.pPoints) continue;
        const float *p = o.pPoints;
        for (int k = 0; k < o.nVertices; ++k, p += 3) {
            sx += p[0];
            sy += p[1];
            sz += p[2];
            if (p[0] < lo.x) lo.x = p[0];
            if (p[1] < lo.y) lo.y = p[1];
            if (p[2] < lo.z) lo.z = p[2];
            if (p[0] > hi.x) hi.x = p[0];
            if (p[1] > hi.y) hi.y = p[1];
            if (p[2] > hi.z) hi.z = p[2];
        }
    }
    Model.vBoxMin = lo;
    Model.vBoxMax = hi;
    // Without any point the centre has no meaning; keep the one in use.
    if (Model.nTotalVertices != 0) {
        float total = (float)Model.nTotalVertices;
        View.vModelCentre = Vec3{(float)(sx / total), (float)(sy / total), (float)(sz / total)};
    }
    if (fabs((double)hi.x - lo.x) < 1.0 || fabs((double)hi.y - lo.y) < 1.0) {
        ScaleModel(100.0f);
        Model.vBoxMax.x = 200.0f;
        Model.vBoxMax.y = 200.0f;
    }
    const Vec3 &bmin = Model.vBoxMin, &bmax = Model.vBoxMax;
    float scaleX = (float)(View.fViewWidth / fabs((double)bmax.x - bmin.x));
    float scaleY = (float)(View.fViewHeight / fabs((double)bmax.y - bmin.y));
    if (scaleX == 0) scaleX = 0.0001f;
    if (scaleY == 0) scaleY = 0.0001f;
    float s = scaleX <= scaleY ? scaleX : scaleY;
    View.fViewDistance = (float)(fabs((double)bmax.z - bmin.z) + 100.0 / s);
    View.fZoomStep = (float)((double)View.fViewDistance * (double)0.02f);
}
