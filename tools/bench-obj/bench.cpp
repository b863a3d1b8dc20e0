// kelmar-bench-obj [TRIANGLES]: the OBJ reader beside tinyobjloader's.
// Writes a grid of about TRIANGLES triangles (default 1,000,000) as OBJ
// text, once with plain corners ("f 1 2 3") and once with uv and normal
// indices ("f 1/1/1 ..."), and prints for each, best of five runs: a plain
// read of the file, tinyobjloader's LoadObj (the file read into a stream
// and parsed, no triangulation) and Kelmar's ReadOBJ (the file read, parsed,
// the polygons triangulated and the meshes made).
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// tinyobjloader itself is compiled into the model library (MTL files).
#include <tiny_obj_loader.h>

#include "model/import.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class Step>
double Best(Step step) {
    double best = 1e30;
    for (int r = 0; r < 5; ++r) {
        Clock::time_point t = Clock::now();
        if (!step()) return -1;
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t).count());
    }
    return best;
}

// A wavy grid of n x n quads, each written as two triangles.
std::string Grid(int n, bool full) {
    std::string s = "# grid\no grid\n";
    char line[256];
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", x * 0.01, y * 0.01, 0.05 * ((x * 7 + y * 3) % 11));
            s += line;
            if (full) {
                snprintf(line, sizeof line, "vt %.6f %.6f\nvn 0 0 1\n", (double)x / n, (double)y / n);
                s += line;
            }
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int a = y * (n + 1) + x + 1, b = a + 1, c = a + n + 1, d = c + 1;
            if (full)
                snprintf(line, sizeof line, "f %d/%d/%d %d/%d/%d %d/%d/%d\nf %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b,
                         b, b, d, d, d, a, a, a, d, d, d, c, c, c);
            else
                snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, b, d, a, d, c);
            s += line;
        }
    return s;
}

}  // namespace

int main(int argc, char **argv) {
    const long triangles = argc > 1 ? atol(argv[1]) : 1000000;
    int n = 1;
    while (2L * n * n < triangles) ++n;
    char folder[] = "/tmp/kelmar-bench-obj-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    printf("%-16s %8s %9s %13s %11s %10s\n", "file", "MB", "read ms", "tinyobj ms", "ReadOBJ ms", "tinyobj/");
    for (bool full : {false, true}) {
        const std::string path = std::string(folder) + (full ? "/full.obj" : "/plain.obj");
        const std::string text = Grid(n, full);
        std::ofstream(path, std::ios::binary) << text;
        const double read = Best([&] {
            std::ifstream f(path, std::ios::binary);
            std::string bytes(text.size(), '\0');
            f.read(bytes.data(), (std::streamsize)bytes.size());
            return f.gcount() == (std::streamsize)bytes.size();
        });
        const double tiny = Best([&] {
            std::ifstream f(path, std::ios::binary);
            std::stringstream whole;
            whole << f.rdbuf();
            std::istringstream in(whole.str());
            tinyobj::attrib_t attrib;
            std::vector<tinyobj::shape_t> shapes;
            std::vector<tinyobj::material_t> materials;
            std::string warn, err;
            return tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, nullptr, false, false);
        });
        const double own = Best([&] {
            ImportedModel model;
            std::string error;
            return ReadOBJ(path.c_str(), folder, model, error);
        });
        printf("%-16s %8.1f %9.1f %13.1f %11.1f %9.2fx\n", full ? "v/vt/vn corners" : "plain corners",
               (double)text.size() / 1048576.0, read * 1e3, tiny * 1e3, own * 1e3, tiny / own);
        unlink(path.c_str());
    }
    printf("(%ld triangles each)\n", 2L * n * n);
    rmdir(folder);
    return 0;
}
