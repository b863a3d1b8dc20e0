// kelmar-bench-formats [TRIANGLES] [FOLDER] [FORMAT]: how fast each format opens.
// Writes a model of about TRIANGLES triangles (default 1,000,000) in every
// format with the sample writers into FOLDER (default a new temporary
// folder, removed at the end), then prints for each file, best of several
// runs: a plain fread of the whole file, the load to a prepared model (the
// open step with geometry only: read, store, normals, bounds, buffers) and,
// when the benchmark was built with assimp, assimp's ReadFile with the flags
// a viewer uses (triangulate, join identical vertices, generate normals).
// Formats whose reader is not there yet say so in their row. FORMAT (a row's
// name, such as "STL binary") times that row alone, twenty loads and no
// assimp, for profiling.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/open.h"
#include "tools/samples/meshwriters.h"
#include "tools/samples/writer3ds.h"

#ifdef KELMAR_BENCH_ASSIMP
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

template <class Step>
double Best(int runs, Step step) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        Clock::time_point t = Clock::now();
        if (!step()) return -1;
        const double s = Seconds(t);
        if (s < best) best = s;
    }
    return best;
}

// The mesh as 3DS objects: runs of triangles of at most 65,535 points and faces.
w3ds::Writer As3ds(const wmesh::Mesh &m) {
    std::vector<w3ds::Mesh> objects;
    std::vector<int> local(m.points.size() / 3, -1);
    std::vector<uint32_t> used;
    w3ds::Mesh current;
    auto flush = [&]() {
        if (current.faces.empty()) return;
        current.name = "Part" + std::to_string(objects.size());
        objects.push_back(std::move(current));
        current = w3ds::Mesh();
        for (uint32_t p : used) local[p] = -1;
        used.clear();
    };
    for (size_t t = 0; t < m.Triangles(); ++t) {
        if (current.faces.size() / 3 >= 65000 || current.points.size() / 3 + 3 > 65000) flush();
        int corner[3];
        for (int k = 0; k < 3; ++k) {
            const uint32_t p = m.indices[3 * t + k];
            if (local[p] < 0) {
                local[p] = (int)(current.points.size() / 3);
                current.points.insert(current.points.end(),
                                      {m.points[3 * p], m.points[3 * p + 1], m.points[3 * p + 2]});
                used.push_back(p);
            }
            corner[k] = local[p];
        }
        current.AddFace(corner[0], corner[1], corner[2]);
    }
    flush();
    return w3ds::BuildFile(objects, {});
}

struct Row {
    const char *name;
    std::string file;
};

bool ReadWhole(const std::string &path, std::vector<unsigned char> &bytes) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    const size_t got = fread(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return got == bytes.size();
}

long long FileSize(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return -1;
    fseeko(f, 0, SEEK_END);
    const long long size = ftello(f);
    fclose(f);
    return size;
}

}  // namespace

int main(int argc, char **argv) {
    const size_t triangles = argc > 1 ? (size_t)atol(argv[1]) : 1000000;
    std::string folder;
    bool temporary = argc <= 2;
    const std::string only = argc > 3 ? argv[3] : "";
    if (temporary) {
        char pattern[] = "/tmp/kelmar-bench-formats-XXXXXX";
        if (!mkdtemp(pattern)) return 1;
        folder = pattern;
    } else {
        folder = argv[2];
    }
    SetModelLogSink([](const char *) {});

    const wmesh::Mesh mesh = wmesh::Torus(triangles);
    printf("model: a torus of %zu points and %zu triangles, written to %s\n", mesh.points.size() / 3, mesh.Triangles(),
           temporary ? "a temporary folder" : folder.c_str());
    std::vector<Row> rows = {{"3DS", folder + "/model.3ds"},       {"STL binary", folder + "/model.stl"},
                             {"STL ASCII", folder + "/ascii.stl"}, {"PLY binary", folder + "/model.ply"},
                             {"PLY ASCII", folder + "/ascii.ply"}, {"OBJ", folder + "/model.obj"},
                             {"GLB", folder + "/model.glb"},       {"glTF", folder + "/model.gltf"}};
    wmesh::PlyOptions ascii;
    ascii.format = wmesh::PlyFormat::Ascii;
    bool ok = As3ds(mesh).Save(rows[0].file) && wmesh::Save(rows[1].file, wmesh::StlBinary(mesh)) &&
              wmesh::Save(rows[2].file, wmesh::StlAscii(mesh)) && wmesh::Save(rows[3].file, wmesh::Ply(mesh)) &&
              wmesh::Save(rows[4].file, wmesh::Ply(mesh, ascii)) && wmesh::Save(rows[5].file, wmesh::Obj(mesh)) &&
              wmesh::Save(rows[6].file, wmesh::Glb(mesh)) &&
              wmesh::Save(rows[7].file, wmesh::GltfJson(mesh, "model.bin")) &&
              wmesh::Save(folder + "/model.bin", wmesh::GltfBuffer(mesh));
    if (!ok) {
        fprintf(stderr, "kelmar-bench-formats: cannot write the models into %s\n", folder.c_str());
        return 1;
    }

    printf("%-11s %9s %9s %10s %8s %11s %9s\n", "format", "MB", "fread ms", "load ms", "/fread", "assimp ms",
           "assimp/");
    for (const Row &row : rows) {
        if (!only.empty() && only != row.name) continue;
        const long long size = FileSize(row.file);
        std::vector<unsigned char> bytes((size_t)size);
        const int runs = !only.empty() ? 20 : size > (200 << 20) ? 3 : 5;
        const double read = Best(runs, [&] { return ReadWhole(row.file, bytes); });
        View.fViewWidth = 640;
        View.fViewHeight = 480;
        std::string failure;
        const double load = Best(runs, [&] {
            const OpenResult r = OpenModel(row.file.c_str(), GeometryOnly());
            if (!r.ok) failure = OneLine(r.text);
            return r.ok;
        });
        const int faces = Model.nTotalFaces;
        FreeModel();
        double assimp = -1;
#ifdef KELMAR_BENCH_ASSIMP
        if (only.empty())
            assimp = Best(runs > 3 ? 3 : runs, [&] {
                Assimp::Importer importer;
                const aiScene *scene = importer.ReadFile(
                    row.file, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GenNormals);
                return scene != nullptr;
            });
#endif
        printf("%-11s %9.1f %9.1f ", row.name, (double)size / 1048576.0, read * 1e3);
        if (load < 0)
            printf("%10s %8s ", "-", "-");
        else
            printf("%10.1f %7.2fx ", load * 1e3, load / read);
        if (assimp < 0)
            printf("%11s %9s", "-", "-");
        else
            printf("%11.1f %8.2fx", assimp * 1e3, load > 0 ? assimp / load : 0.0);
        if (load < 0) printf("  (%s)", failure.c_str());
        if (load >= 0 && faces != (int)mesh.Triangles()) printf("  (%d triangles kept)", faces);
        printf("\n");
        fflush(stdout);
    }
#ifndef KELMAR_BENCH_ASSIMP
    printf("(built without assimp: install libassimp-dev and configure again for its column)\n");
#endif
    if (temporary) {
        for (const Row &row : rows) unlink(row.file.c_str());
        unlink((folder + "/model.bin").c_str());
        rmdir(folder.c_str());
    }
    return 0;
}
