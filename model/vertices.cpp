// The vertex step: per-corner normals from smoothing groups or flat faces,
// and the parts of meshes too large for one object.
#include "model/vertices.h"

#include <math.h>
#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

#include "model/model.h"
#include "model/weld.h"

namespace {

// A corner's normal from the sum of its faces' unit normals, as
// ComputeVertexNormals makes a point's: the mean, then unit length.
void Finish(const double *sum, int count, float *n) {
    // A zero count divides by one instead, so an empty sum ends as a zero normal and not as NaN.
    const float c = count ? (float)count : 1.0f;
    const float a[3] = {(float)(sum[0] / c), (float)(sum[1] / c), (float)(sum[2] / c)};
    float len = (float)sqrt((double)a[0] * a[0] + (double)a[1] * a[1] + (double)a[2] * a[2]);
    // Normals that cancel out, such as (0,0,1) and (0,0,-1), have a mean of length 0; dividing by
    // 0.001 then leaves (0,0,0) rather than NaN.
    if (len == 0) len = 0.001f;
    for (int k = 0; k < 3; ++k) n[k] = a[k] / len;
}

// Faces of one plane give normals that differ in their last bits; their
// corners share a vertex.
bool SameNormal(const float *a, const float *b) {
    return fabsf(a[0] - b[0]) <= 1e-5f && fabsf(a[1] - b[1]) <= 1e-5f && fabsf(a[2] - b[2]) <= 1e-5f;
}

}  // namespace

// Works in three passes: a normal for each face, then with masks a normal for each corner, then a
// walk over the corners that reuses a vertex of the same point when its normal agrees and
// otherwise appends one. A null `masks` means flat shading, where each corner takes its face's
// normal. Every index must be below nPoints. Returns false with `out` emptied when memory runs
// out.
bool BuildSplitVertices(const float *points, size_t nPoints, const uint32_t *indices, size_t nTriangles,
                        const uint32_t *masks, SplitVertices &out) {
    try {
        std::vector<float> faceNormals(3 * nTriangles);
        for (size_t t = 0; t < nTriangles; ++t)
            UnitFaceNormal(points, (int)indices[3 * t], (int)indices[3 * t + 1], (int)indices[3 * t + 2],
                           &faceNormals[3 * t]);
        // With groups, each corner's normal, point by point: one sum for
        // each distinct mask among the faces around the point.
        std::vector<float> cornerNormals;
        if (masks) {
            // A counting sort of corners by point: `around[first[p]]` up to `around[first[p + 1]]`
            // are the corners at p. For indices 0,1,2, 2,1,3 the counts are 1,2,2,1, `first`
            // becomes 0,1,3,5,6 and `around` becomes 0, 1,4, 2,3, 5.
            std::vector<uint32_t> first(nPoints + 1, 0), around(3 * nTriangles);
            for (size_t c = 0; c < 3 * nTriangles; ++c) ++first[indices[c] + 1];
            for (size_t p = 0; p < nPoints; ++p) first[p + 1] += first[p];
            // The write positions are a copy because they advance while filling, and `first` is
            // still needed as the bounds of each point.
            std::vector<uint32_t> fill(first.begin(), first.end() - 1);
            for (size_t c = 0; c < 3 * nTriangles; ++c) around[fill[indices[c]]++] = (uint32_t)c;
            cornerNormals.resize(9 * nTriangles);
            // A point where thousands of faces of thousands of masks meet
            // would take their product in work; past this budget such a
            // point averages only the faces of the same mask.
            size_t budget = 64 * 3 * nTriangles + ((size_t)1 << 20);
            std::vector<uint32_t> distinct;
            std::vector<double> sums;
            std::vector<int> counts;
            for (size_t p = 0; p < nPoints; ++p) {
                const uint32_t b = first[p], e = first[p + 1];
                distinct.clear();
                // Mask 0 means a face in no group, so it gets no sum and adds to none.
                for (uint32_t k = b; k < e; ++k)
                    if (masks[around[k] / 3]) distinct.push_back(masks[around[k] / 3]);
                // Sorted and unique, so that the position of a mask in `distinct` is also its
                // place in `sums` and `counts`, and can be found again by binary search.
                std::sort(distinct.begin(), distinct.end());
                distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
                sums.assign(3 * distinct.size(), 0.0);
                counts.assign(distinct.size(), 0);
                const size_t work = distinct.size() * (size_t)(e - b);
                const bool overlap = work <= budget;
                if (overlap) budget -= work;
                auto add = [&](size_t d, uint32_t g) {
                    for (int a = 0; a < 3; ++a) sums[3 * d + (size_t)a] += faceNormals[3 * g + (size_t)a];
                    ++counts[d];
                };
                if (overlap) {
                    // Sharing a group is not transitive, so each mask needs its own sum. With
                    // masks 1, 2 and 3 at a point, mask 1 sums the faces of 1 and 3, mask 2 those
                    // of 2 and 3, and mask 3 all of them.
                    for (size_t d = 0; d < distinct.size(); ++d)
                        for (uint32_t k = b; k < e; ++k)
                            if (masks[around[k] / 3] & distinct[d]) add(d, around[k] / 3);
                } else {
                    // One pass over the faces, each added to the sum of exactly its own mask;
                    // masks that merely overlap are then not smoothed together at this point.
                    for (uint32_t k = b; k < e; ++k) {
                        const uint32_t g = around[k] / 3;
                        if (masks[g])
                            add((size_t)(std::lower_bound(distinct.begin(), distinct.end(), masks[g]) -
                                         distinct.begin()),
                                g);
                    }
                }
                for (uint32_t k = b; k < e; ++k) {
                    const uint32_t c = around[k], g = c / 3;
                    float *n = &cornerNormals[3 * (size_t)c];
                    // A face without a group stays flat even where its neighbours are smoothed.
                    if (!masks[g]) {
                        memcpy(n, &faceNormals[3 * g], 12);
                        continue;
                    }
                    const size_t d =
                        (size_t)(std::lower_bound(distinct.begin(), distinct.end(), masks[g]) - distinct.begin());
                    // The count is at least 1 here, since the corner's own face was added under
                    // its own mask on either path.
                    Finish(&sums[3 * d], counts[d], n);
                }
            }
        }
        // Vertex p is point p's first vertex, so that a mesh without hard
        // edges keeps its points as they were; the others follow.
        // Room for a vertex at every corner of a flat mesh, or for the points
        // and one more vertex a face with groups; pages never written cost nothing.
        const size_t room = masks ? nPoints + nTriangles : 3 * nTriangles;
        out.source.reserve(room);
        out.normals.reserve(3 * room);
        out.source.resize(nPoints);
        for (size_t p = 0; p < nPoints; ++p) out.source[p] = (uint32_t)p;
        // Points that no triangle uses keep this zero normal; for the others the first corner met
        // overwrites it.
        out.normals.assign(3 * nPoints, 0.0f);
        out.indices.resize(3 * nTriangles);
        // The vertices made for each point so far, as a chain through `next`;
        // only the latest few are compared, so that a point shared by very
        // many faces costs no more than a few comparisons a corner (it may
        // then get more vertices than it needs).
        constexpr int Compared = 8;
        // `head` is a point's latest vertex and `next` leads to the one made before it. `next` has
        // one entry per vertex, so it must grow together with `out.source`; UINT32_MAX ends a
        // chain.
        std::vector<uint32_t> head(nPoints, UINT32_MAX), next(nPoints, UINT32_MAX);
        next.reserve(room);
        for (size_t c = 0; c < 3 * nTriangles; ++c) {
            const uint32_t p = indices[c];
            const float *n = masks ? &cornerNormals[3 * c] : &faceNormals[3 * (c / 3)];
            uint32_t v = head[p];
            // Ends with v at a matching vertex, or at UINT32_MAX when the chain runs out or eight
            // vertices have been compared. At k = 7 the test 8 < 8 fails, so a ninth is not looked
            // at.
            for (int k = 0; v != UINT32_MAX && !SameNormal(&out.normals[3 * v], n); ++k)
                v = k + 1 < Compared ? next[v] : UINT32_MAX;
            // The first corner of a point claims the vertex with the point's own number. This has
            // to be told apart from a failed search, because v is UINT32_MAX in both cases.
            if (head[p] == UINT32_MAX) {
                v = p;
                memcpy(&out.normals[3 * p], n, 12);
                head[p] = p;
            } else if (v == UINT32_MAX) {
                v = (uint32_t)out.source.size();
                out.source.push_back(p);
                out.normals.insert(out.normals.end(), n, n + 3);
                // The new vertex goes to the front of the chain, so the search above sees the most
                // recent normals first.
                next.push_back(head[p]);
                head[p] = v;
            }
            out.indices[c] = v;
        }
        return true;
    } catch (const std::bad_alloc &) {
        // Drops whatever was half built, so the caller sees either a full result or an empty one.
        out = SplitVertices{};
        return false;
    }
}

// Between 1 and 8 threads; hardware_concurrency may return 0 when the number is not known.
unsigned StepThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n < 1 ? 1 : n > 8 ? 8 : n;
}

// Threads take job numbers from a shared counter, so a slow job doesn't hold up the others. Jobs
// run at the same time and in no fixed order, so they must write to separate places. A job must
// not let an exception out: on a started thread that would end the program. All jobs are done when
// this returns.
void RunJobs(size_t jobs, unsigned threads, const std::function<void(size_t)> &job) {
    std::atomic<size_t> next{0};
    auto work = [&]() {
        for (size_t k; (k = next.fetch_add(1)) < jobs;) job(k);
    };
    std::vector<std::thread> started;
    if (threads > jobs) threads = (unsigned)jobs;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            started.emplace_back(work);
        } catch (const std::system_error &) {
            // Fewer threads only make it slower: those already started and the calling thread take
            // the remaining jobs.
            break;
        }
    }
    // The calling thread works too, which is why the loop above starts at 1, and why one thread
    // means no thread is started at all.
    work();
    for (std::thread &t : started) t.join();
}

void AdviseHuge(const void *data, size_t bytes) {
    constexpr uintptr_t Huge = (uintptr_t)2 << 20;
    if (bytes < 4 * Huge) return;
    // Rounds inward to whole 2 MiB pages, so that the advice covers no memory outside the block:
    // data at 3 MiB with 10 MiB of bytes gives the range from 4 to 12 MiB.
    const uintptr_t from = ((uintptr_t)data + Huge - 1) & ~(Huge - 1), to = ((uintptr_t)data + bytes) & ~(Huge - 1);
    if (to > from) madvise((void *)from, to - from, MADV_HUGEPAGE);
}

namespace {

// Folds the 64 bits into 32. Both ends of the result are used: the top bits choose the bucket and
// the low bits the slot in its table.
inline uint32_t WeldHash(uint32_t x, uint32_t y, uint32_t z, uint32_t c) {
    const uint64_t h = WeldHash64(x, y, z, c);
    return (uint32_t)(h ^ (h >> 17));
}

// Scratch of n values, not cleared, for the large steps: mapped in huge
// pages where the system gives them, so that fresh memory costs few faults.
template <class T>
class Scratch {
public:
    // Rounded up to whole 2 MiB pages, so 300000 values of 4 bytes take 2097152 bytes. Zero values
    // map nothing and leave the pointer null.
    explicit Scratch(size_t n) : bytes_((n * sizeof(T) + Huge - 1) / Huge * Huge) {
        if (!bytes_) return;
        void *p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        // Only a hint, so its result is ignored; the mapping works with ordinary pages as well.
        madvise(p, bytes_, MADV_HUGEPAGE);
        // No constructor or destructor runs for the values, so T has to be a plain data type.
        data_ = (T *)p;
    }
    // Two copies would unmap the same memory twice.
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    ~Scratch() { Release(); }
    // Can be called early to give memory back before the next large step; the destructor then
    // finds a null pointer and does nothing.
    void Release() {
        if (data_) munmap(data_, bytes_);
        data_ = nullptr;
    }
    T &operator[](size_t k) { return data_[k]; }
    const T &operator[](size_t k) const { return data_[k]; }

private:
    static constexpr size_t Huge = (size_t)2 << 20;
    size_t bytes_;
    T *data_ = nullptr;
};

// The corners are welded in buckets by the top bits of their hash: a corner's
// point and vertices are all in its bucket, and each bucket's table is small.
constexpr int BucketBits = 6;
constexpr size_t Buckets = (size_t)1 << BucketBits;

// Corners are one point only when all four values are equal, so corners at one place with
// different colours stay separate points.
struct CornerKey {
    uint32_t x, y, z, colour;
};

}  // namespace

// Welds loose triangles, three positions each, into points and flat-shaded vertices. Corners are
// hashed and scattered into buckets, each bucket is welded by itself, the results are gathered
// back into corner order, and numbers are then given by first corner. That order makes the
// numbering independent of the thread count. Each RunJobs call finishes before the next step reads
// its results. On lack of memory it returns false with all outputs empty.
bool BuildFlatVertices(const float *corners, const uint32_t *faceColours, size_t nTriangles,
                       void (*frame)(const float *in, float *out), std::vector<float> &positions,
                       std::vector<uint32_t> &colours, SplitVertices &out) {
    try {
        const size_t nCorners = 3 * nTriangles;
        const unsigned threads = nTriangles < 50000 ? 1 : StepThreads();
        // Triangles in runs, one job each.
        const size_t runs = nTriangles < 50000 ? 1 : 4 * (size_t)threads;
        // Rounded up so the runs cover everything: 100001 triangles in 32 runs give 3126 each, and
        // the last run has the remaining 3095.
        const size_t perRun = (nTriangles + runs - 1) / runs;
        auto runRange = [&](size_t r, size_t &from, size_t &to) {
            from = std::min(nTriangles, r * perRun);
            to = std::min(nTriangles, from + perRun);
        };
        auto key = [&](size_t c) {
            const float *p = corners + 3 * c;
            // Without face colours every corner gets the same constant, so position alone decides.
            return CornerKey{WeldBits(p[0]), WeldBits(p[1]), WeldBits(p[2]),
                             faceColours ? faceColours[c / 3] : 0xFFFFFFFFu};
        };
        // The position is rebuilt from the key's bits and not read from the corner, so all corners
        // of a point give exactly the same result.
        auto place = [&](const CornerKey &k, float *at) {
            float p[3];
            memcpy(&p[0], &k.x, 4);
            memcpy(&p[1], &k.y, 4);
            memcpy(&p[2], &k.z, 4);
            frame(p, at);
        };
        // Face normals in the store's frame, hashes and bucket counts.
        Scratch<float> faceNormals(3 * nTriangles);
        Scratch<uint32_t> hash(nCorners);
        // One row of bucket counts per run, so that jobs never write to the same counter.
        std::vector<size_t> counts(runs * Buckets, 0);
        RunJobs(runs, threads, [&](size_t r) {
            size_t from, to;
            runRange(r, from, to);
            size_t *count = &counts[r * Buckets];
            for (size_t t = from; t < to; ++t) {
                float p[9];
                for (size_t k = 0; k < 3; ++k) {
                    const CornerKey ck = key(3 * t + k);
                    place(ck, p + 3 * k);
                    const uint32_t h = WeldHash(ck.x, ck.y, ck.z, ck.colour);
                    hash[3 * t + k] = h;
                    // The top 6 bits of the hash, 0 to 63.
                    ++count[h >> (32 - BucketBits)];
                }
                UnitFaceNormal(p, 0, 1, 2, &faceNormals[3 * t]);
            }
        });
        // Each bucket's corners in their order.
        std::vector<size_t> bucketStart(Buckets + 1, 0);
        {
            // Turns the counts into write positions, bucket by bucket and within a bucket run by
            // run. If bucket 0 has 3 corners from run 0 and 2 from run 1, run 0 writes from 0, run
            // 1 from 3, and bucket 1 begins at 5. Runs can then scatter without locks and corner
            // order is kept.
            size_t at = 0;
            for (size_t b = 0; b < Buckets; ++b) {
                bucketStart[b] = at;
                for (size_t r = 0; r < runs; ++r) {
                    const size_t n = counts[r * Buckets + b];
                    counts[r * Buckets + b] = at;
                    at += n;
                }
            }
            bucketStart[Buckets] = at;
        }
        // Scattered with what the welding reads, so that each bucket is read
        // in one stream.
        struct Entry {
            CornerKey key;
            uint32_t hash, corner;
            float n[3];
        };
        // Scattering advances `counts`; the gathering step later needs the same positions from
        // their beginning.
        const std::vector<size_t> starts = counts;
        Scratch<Entry> entries(nCorners);
        RunJobs(runs, threads, [&](size_t r) {
            size_t from, to;
            runRange(r, from, to);
            size_t *fill = &counts[r * Buckets];
            for (size_t c = 3 * from; c < 3 * to; ++c) {
                const float *n = &faceNormals[3 * (c / 3)];
                entries[fill[hash[c] >> (32 - BucketBits)]++] = Entry{key(c), hash[c], (uint32_t)c, {n[0], n[1], n[2]}};
            }
        });
        // Per bucket, in corner order: each corner's first corner of its
        // point and of its vertex, in the bucket's order.
        Scratch<uint32_t> firstOfPoint(nCorners), firstOfVertex(nCorners);
        std::atomic<bool> failed{false};
        RunJobs(Buckets, threads, [&](size_t b) {
            // An exception must not leave the job, so a failure is only flagged here and thrown
            // again on the calling thread once all jobs are done.
            try {
                struct Slot {
                    uint32_t tag, point;  // point + 1, or 0 for an empty slot
                };
                struct Point {
                    CornerKey key;
                    uint32_t hash, first, head;  // its first corner, and its latest vertex
                };
                struct Vertex {
                    float n[3];
                    uint32_t next, first;
                };
                const size_t from = bucketStart[b], to = bucketStart[b + 1];
                // A power of two, so that `h & mask` can stand for a remainder. It starts at about
                // half the bucket's corners and grows when needed.
                size_t size = 64;
                while (size < (to - from) / 2) size <<= 1;
                std::vector<Slot> slots(size, Slot{0, 0});
                size_t mask = size - 1;
                std::vector<Point> points;
                std::vector<Vertex> vertices;
                points.reserve((to - from) / 4 + 16);
                vertices.reserve((to - from) / 2 + 16);
                constexpr int Compared = 8;
                for (size_t i = from; i < to; ++i) {
                    const Entry &e = entries[i];
                    const uint32_t h = e.hash, c = e.corner;
                    const CornerKey &k = e.key;
                    size_t at = h & mask;
                    uint32_t found = UINT32_MAX;
                    // Linear probing: an empty slot means the point is new, and `at` is then where
                    // it goes. The table is never more than half full between corners, so the
                    // search ends.
                    for (;; at = (at + 1) & mask) {
                        const Slot s = slots[at];
                        if (!s.point) break;
                        const CornerKey &o = points[s.point - 1].key;
                        // The hash is compared first as a quick way out; equal hashes alone don't
                        // make equal points.
                        if (s.tag == h && o.x == k.x && o.y == k.y && o.z == k.z && o.colour == k.colour) {
                            found = s.point - 1;
                            break;
                        }
                    }
                    const float *n = e.n;
                    if (found == UINT32_MAX) {
                        found = (uint32_t)points.size();
                        slots[at] = Slot{h, found + 1};
                        points.push_back(Point{k, h, c, (uint32_t)vertices.size()});
                        vertices.push_back(Vertex{{n[0], n[1], n[2]}, UINT32_MAX, c});
                        // Doubles once over half full: with 64 slots the 33rd point makes it 128.
                        // Points keep their hash and are known to differ, so they are put back
                        // without comparing keys.
                        if (points.size() * 2 > size) {
                            size *= 2;
                            mask = size - 1;
                            slots.assign(size, Slot{0, 0});
                            for (size_t q = 0; q < points.size(); ++q) {
                                size_t a = points[q].hash & mask;
                                while (slots[a].point) a = (a + 1) & mask;
                                slots[a] = Slot{points[q].hash, (uint32_t)q + 1};
                            }
                        }
                        // Entries are in corner order, so the first corner seen here is also the
                        // lowest one of its point and of its vertex.
                        firstOfPoint[i] = c;
                        firstOfVertex[i] = c;
                        continue;
                    }
                    Point &p = points[found];
                    firstOfPoint[i] = p.first;
                    uint32_t v = p.head;
                    // The same search of at most eight vertices, newest first, as in
                    // BuildSplitVertices.
                    for (int m = 0; v != UINT32_MAX && !SameNormal(vertices[v].n, n); ++m)
                        v = m + 1 < Compared ? vertices[v].next : UINT32_MAX;
                    if (v == UINT32_MAX) {
                        vertices.push_back(Vertex{{n[0], n[1], n[2]}, p.head, c});
                        p.head = (uint32_t)vertices.size() - 1;
                        firstOfVertex[i] = c;
                    } else {
                        firstOfVertex[i] = vertices[v].first;
                    }
                }
            } catch (const std::bad_alloc &) {
                failed = true;
            }
        });
        if (failed) throw std::bad_alloc();
        entries.Release();
        // Back into corner order: `pointOf` and `vertexOf` (over `hash`).
        Scratch<uint32_t> pointOf(nCorners);
        // `vertexOf` is the memory of `hash` under another name. Each corner's hash has to be read
        // for its bucket before its vertex is written over it, as the loop below does.
        Scratch<uint32_t> &vertexOf = hash;
        RunJobs(runs, threads, [&](size_t r) {
            size_t from, to;
            runRange(r, from, to);
            size_t fill[Buckets];
            // A private copy of the run's starting positions. Walking the corners in the same
            // order as the scattering visits the same entries again.
            memcpy(fill, &starts[r * Buckets], sizeof fill);
            for (size_t c = 3 * from; c < 3 * to; ++c) {
                const size_t i = fill[hash[c] >> (32 - BucketBits)]++;
                pointOf[c] = firstOfPoint[i];
                vertexOf[c] = firstOfVertex[i];
            }
        });
        firstOfPoint.Release();
        firstOfVertex.Release();
        // Numbers: points by their first corner, then the other vertices by theirs.
        std::vector<size_t> pointBase(runs + 1, 0), extraBase(runs + 1, 0);
        RunJobs(runs, threads, [&](size_t r) {
            size_t from, to, np = 0, ne = 0;
            runRange(r, from, to);
            for (size_t c = 3 * from; c < 3 * to; ++c) {
                // A corner that is its own point's first is also its vertex's first, so extra
                // vertices are those whose first corner isn't the point's.
                np += pointOf[c] == c;
                ne += vertexOf[c] == c && pointOf[c] != c;
            }
            pointBase[r + 1] = np;
            extraBase[r + 1] = ne;
        });
        // Running sums give each run its first number. If run 0 has 10 points and 2 extras and run
        // 1 has 8 and 3, run 1 numbers its points from 10 and its extras from 18 + 2 = 20.
        for (size_t r = 0; r < runs; ++r) pointBase[r + 1] += pointBase[r], extraBase[r + 1] += extraBase[r];
        const size_t nPoints = pointBase[runs], nVertices = nPoints + extraBase[runs];
        ReserveHuge(positions, 3 * nPoints);
        ReserveHuge(colours, faceColours ? nPoints : 0);
        ReserveHuge(out.source, nVertices);
        ReserveHuge(out.normals, 3 * nVertices);
        ReserveHuge(out.indices, nCorners);
        // All sizes are final before the jobs start, since they write by index at the same time
        // and nothing may be moved then.
        positions.resize(3 * nPoints);
        colours.resize(faceColours ? nPoints : 0);
        out.source.resize(nVertices);
        out.normals.resize(3 * nVertices);
        out.indices.resize(nCorners);
        uint32_t *index = out.indices.data();
        RunJobs(runs, threads, [&](size_t r) {
            size_t from, to;
            runRange(r, from, to);
            size_t np = pointBase[r], ne = nPoints + extraBase[r];
            for (size_t c = 3 * from; c < 3 * to; ++c) {
                // Only first corners get a number in this pass. The remaining corners may refer to
                // a first corner in a run that isn't done yet, so they wait for the next pass.
                if (pointOf[c] == c) {
                    const CornerKey k = key(c);
                    place(k, &positions[3 * np]);
                    if (faceColours) colours[np] = k.colour;
                    out.source[np] = (uint32_t)np;
                    memcpy(&out.normals[3 * np], &faceNormals[3 * (c / 3)], 12);
                    index[c] = (uint32_t)np++;
                } else if (vertexOf[c] == c) {
                    memcpy(&out.normals[3 * ne], &faceNormals[3 * (c / 3)], 12);
                    index[c] = (uint32_t)ne++;
                }
            }
        });
        RunJobs(runs, threads, [&](size_t r) {
            size_t from, to;
            runRange(r, from, to);
            for (size_t c = 3 * from; c < 3 * to; ++c) {
                // The entries read here belong to first corners, which this pass doesn't change.
                // An extra vertex gets its point's number as source, which also needed all points
                // numbered.
                if (vertexOf[c] != c)
                    index[c] = index[vertexOf[c]];
                else if (pointOf[c] != c)
                    out.source[index[c]] = index[pointOf[c]];
            }
        });
        return true;
    } catch (const std::bad_alloc &) {
        out = SplitVertices{};
        positions.clear();
        colours.clear();
        return false;
    }
}

// Cuts the triangles, in their order, where the next one would take the part over `limit` distinct
// points. With a limit of 4, triangles 0,1,2, 2,1,3 and 3,4,5 give starts 0 and 2: the second adds
// one point, for 4, and the third would add two more. No triangles give no starts.
std::vector<size_t> PartStarts(const uint32_t *indices, size_t nTriangles, size_t nPoints, uint32_t limit) {
    std::vector<size_t> starts;
    if (nTriangles == 0) return starts;
    starts.push_back(0);
    if (nPoints <= limit) return starts;
    // The last part that used each point. Moving on to a new part makes all older marks stale
    // without clearing them.
    std::vector<uint32_t> part(nPoints, UINT32_MAX);
    uint32_t used = 0, current = 0;
    for (size_t t = 0; t < nTriangles; ++t) {
        uint32_t fresh = 0;
        for (int k = 0; k < 3; ++k) {
            const uint32_t p = indices[3 * t + k];
            // A corner that repeats a point of the same triangle counts once.
            if (part[p] != current && (k == 0 || p != indices[3 * t]) && (k < 2 || p != indices[3 * t + 1])) ++fresh;
        }
        if (used + fresh > limit) {
            starts.push_back(t);
            ++current;
            used = 0;
        }
        // After a cut all of the triangle's points count as new, also those the previous part had;
        // such points end up in both parts.
        for (int k = 0; k < 3; ++k) {
            uint32_t &mark = part[indices[3 * t + k]];
            if (mark != current) {
                mark = current;
                ++used;
            }
        }
    }
    return starts;
}

// The case of a single part: every vertex keeps its number, including those no triangle uses.
void WholeMesh(const std::vector<uint32_t> &indices, size_t nPoints, MeshPart &out) {
    out.points.resize(nPoints);
    for (size_t p = 0; p < nPoints; ++p) out.points[p] = (uint32_t)p;
    out.indices = indices;
}

// Numbers the part's points in the order they are met: triangle 7,9,7 gives points 7,9 and indices
// 0,1,0. `stamp` needs an entry for every mesh point and must be all UINT32_MAX on entry.
void BuildMeshPart(const uint32_t *indices, size_t first, size_t last, std::vector<uint32_t> &stamp, MeshPart &out) {
    out.points.clear();
    out.indices.resize(3 * (last - first));
    for (size_t c = 3 * first; c < 3 * last; ++c) {
        uint32_t &local = stamp[indices[c]];
        if (local == UINT32_MAX) {
            local = (uint32_t)out.points.size();
            out.points.push_back(indices[c]);
        }
        out.indices[c - 3 * first] = local;
    }
    // Resets only the entries this part used, so the next call can take the same `stamp` without
    // clearing it whole.
    for (uint32_t p : out.points) stamp[p] = UINT32_MAX;
}

// Gives the same numbering as BuildMeshPart but with a table of its own in place of the shared
// `stamp`, so calls with different outputs don't depend on each other. The part must have fewer
// distinct points than the table's 131072 slots, or the probing would not end.
void BuildMeshPartAlone(const uint32_t *indices, size_t first, size_t last, MeshPart &out) {
    // Each mesh point's number in the part, in a table twice the part's
    // largest point count.
    constexpr int Bits = 17;
    struct Slot {
        uint32_t point, local;  // point + 1, or 0 for an empty slot
    };
    std::vector<Slot> table((size_t)1 << Bits, Slot{0, 0});
    const uint32_t mask = (1u << Bits) - 1;
    out.points.clear();
    out.indices.resize(3 * (last - first));
    for (size_t c = 3 * first; c < 3 * last; ++c) {
        const uint32_t p = indices[c];
        // The top 17 bits of the product, which always lie within the table.
        uint32_t at = (p * 0x9E3779B1u) >> (32 - Bits);
        while (table[at].point && table[at].point != p + 1) at = (at + 1) & mask;
        if (!table[at].point) {
            table[at] = Slot{p + 1, (uint32_t)out.points.size()};
            out.points.push_back(p);
        }
        out.indices[c - 3 * first] = table[at].local;
    }
}

namespace {

void *Block(size_t bytes, bool zero) { return ModelAllocate(bytes, zero ? 1 : 0); }

}  // namespace

// Splits the object's points by smoothing group and rebuilds it as one or more objects. The first
// part takes the place of object i and the others are added at the end of the list. The old arrays
// are freed last, as every part is copied from them.
void ApplySmoothingGroups(int i, const uint32_t *masks) {
    MeshObject &o = Model.Objects[i];
    // Set before anything can fail, so it holds for an empty object and on the early returns too.
    o.bHasSmoothing = 1;
    const size_t nPoints = (size_t)o.nVertices, nFaces = (size_t)o.nFaces;
    if (!nPoints || !nFaces) return;
    SplitVertices split;
    std::vector<size_t> starts;
    try {
        std::vector<uint32_t> tris(3 * nFaces);
        for (size_t f = 0; f < nFaces; ++f) {
            tris[3 * f] = o.pFaces[f].wA;
            tris[3 * f + 1] = o.pFaces[f].wB;
            tris[3 * f + 2] = o.pFaces[f].wC;
        }
        if (!BuildSplitVertices(o.pPoints, nPoints, tris.data(), nFaces, masks, split)) throw std::bad_alloc();
        starts = PartStarts(split.indices.data(), nFaces, split.source.size(), MaxObjectPoints);
    } catch (const std::bad_alloc &) {
        ModelLog("ApplySmoothingGroups: out of memory, the normals of all faces are averaged\n");
        return;
    }
    // The object as read: the source of every part.
    MeshObject read = o;
    std::vector<uint32_t> stamp(split.source.size(), UINT32_MAX);
    MeshPart part;
    bool replaced = false;
    for (size_t p = 0; p < starts.size(); ++p) {
        const size_t first = starts[p], last = p + 1 < starts.size() ? starts[p + 1] : nFaces;
        int target = i;
        if (p > 0) {
            // A part that finds no room is counted as dropped; the first part needs no new place
            // and isn't affected.
            if (Model.nObjects >= MaxObjects) {
                ++Model.nDroppedObjects;
                continue;
            }
            target = Model.nObjects;
        }
        try {
            if (starts.size() == 1)
                WholeMesh(split.indices, split.source.size(), part);
            else
                BuildMeshPart(split.indices.data(), first, last, stamp, part);
        } catch (const std::bad_alloc &) {
            break;
        }
        const size_t n = part.points.size(), faces = last - first;
        MeshObject made;
        // The face counts of the groups are counted up from this zero, and pointers that never get
        // memory are null in the cleanup.
        memset(&made, 0, sizeof made);
        memcpy(made.szName, read.szName, sizeof made.szName);
        made.pPoints = (float *)Block(12 * n, false);
        made.pNormals = (float *)Block(12 * n, true);
        made.pMapping = (float *)ModelAllocateApart(8 * n, 1);
        made.pFaces = (MeshFace *)Block(8 * faces, false);
        bool ok = made.pPoints && made.pNormals && made.pMapping && made.pFaces;
        // Every part keeps all groups, even those left without faces, so group numbers mean the
        // same in each part. Lists get room for the whole source list, and at least one entry.
        for (int g = 0; ok && g < read.nGroups && g < MaxGroups; ++g) {
            const MaterialGroup &from = read.Groups[g];
            MaterialGroup &to = made.Groups[g];
            memcpy(to.szMaterialName, from.szMaterialName, sizeof to.szMaterialName);
            to.pFaceList = (uint16_t *)ModelAllocateApart(2 * (size_t)(from.nFaces ? from.nFaces : 1), 0);
            ok = to.pFaceList != nullptr;
            // Face numbers become relative to the part: with faces 100 to 199, entry 130 is stored
            // as 30 and entry 250 is left to another part.
            for (int l = 0; ok && l < from.nFaces; ++l)
                if (from.pFaceList[l] >= first && from.pFaceList[l] < last)
                    to.pFaceList[to.nFaces++] = (uint16_t)(from.pFaceList[l] - first);
        }
        if (!ok) {
            ModelFree(made.pPoints);
            ModelFree(made.pNormals);
            ModelFree(made.pMapping);
            ModelFree(made.pFaces);
            for (MaterialGroup &g : made.Groups) ModelFree(g.pFaceList);
            ModelLog("malloc() failed in ApplySmoothingGroups()\n");
            if (p == 0) return;  // the object stays as read, averaged
            continue;
        }
        for (size_t k = 0; k < n; ++k) {
            // Two steps back: k is the number in the part, v the split vertex and s the original
            // point. Normals belong to v, positions and mapping to s.
            const uint32_t v = part.points[k], s = split.source[v];
            memcpy(made.pPoints + 3 * k, read.pPoints + 3 * s, 12);
            memcpy(made.pNormals + 3 * k, &split.normals[3 * v], 12);
            if (read.bHasMapping) memcpy(made.pMapping + 2 * k, read.pMapping + 2 * s, 8);
        }
        // Corners are stored in 16 bits, which is why they are numbered within the part and its
        // points are limited.
        for (size_t f = 0; f < faces; ++f)
            made.pFaces[f] = MeshFace{(uint16_t)part.indices[3 * f], (uint16_t)part.indices[3 * f + 1],
                                      (uint16_t)part.indices[3 * f + 2], read.pFaces[first + f].wFlags};
        made.nVertices = (int)n;
        made.nFaces = (int)faces;
        made.bHasMapping = read.bHasMapping;
        made.nGroups = read.nGroups < MaxGroups ? read.nGroups : MaxGroups;
        made.bHasSmoothing = 1;
        made.bNormalsGiven = 1;
        // The model owns the new arrays from here on.
        Model.Objects[target] = made;
        if (p == 0) replaced = true;
        DrawList &d = DrawLists[target];
        // A new object's draw list starts empty; that of object i keeps its other fields.
        if (p > 0) memset(&d, 0, sizeof d);
        memcpy(d.szMaterialName, made.Groups[0].szMaterialName, sizeof d.szMaterialName);
        d.nTriangles = made.nFaces;
        // Counted only once the object is complete, so a part that failed leaves its place to the
        // next one.
        if (p > 0) ++Model.nObjects;
    }
    // If the first part was never stored, object i still uses these arrays and they must stay.
    if (replaced) {
        ModelFree(read.pPoints);
        ModelFree(read.pNormals);
        ModelFree(read.pMapping);
        ModelFree(read.pFaces);
        for (MaterialGroup &g : read.Groups) ModelFree(g.pFaceList);
    }
}
