// libFuzzer targets: any bytes as a glTF file (JSON or binary; built with
// KELMAR_FUZZ_GLTF) or as an OBJ file (KELMAR_FUZZ_OBJ; what follows a line
// "#mtl" is its material library a.mtl), read in a folder that holds
// companion files (a buffer, material libraries), then put into
// the store and prepared, then released. The sanitizers catch any read or
// write outside a block; libFuzzer catches hangs and runaway memory.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "model/import.h"
#include "model/model.h"
#include "model/open.h"

namespace {

std::string folder, path;

void CopyIfThere(const std::string &from, const std::string &to) {
    FILE *in = fopen(from.c_str(), "rb");
    if (!in) return;
    FILE *out = fopen(to.c_str(), "wb");
    char buffer[65536];
    size_t n;
    while (out && (n = fread(buffer, 1, sizeof buffer, in)) > 0) fwrite(buffer, 1, n, out);
    if (out) fclose(out);
    fclose(in);
}

void WriteText(const std::string &to, const char *text) {
    if (FILE *out = fopen(to.c_str(), "wb")) {
        fputs(text, out);
        fclose(out);
    }
}

void MakeFolder() {
    char pattern[] = "/tmp/kelmar-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    folder = pattern;
    // The samples' companions, when run from a build folder (scripts/fuzz.sh does).
    CopyIfThere("samples/tower.bin", folder + "/tower.bin");
    CopyIfThere("samples/house/house.mtl", folder + "/house.mtl");
    CopyIfThere("samples/house/trim.mtl", folder + "/trim.mtl");
    // A buffer of 48 bytes (a triangle of floats and more) and a library.
    static const float triangle[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    if (FILE *out = fopen((folder + "/a.bin").c_str(), "wb")) {
        fwrite(triangle, 1, sizeof triangle, out);
        fclose(out);
    }
    WriteText(folder + "/a.mtl",
              "newmtl A\nKd 1 0 0\nd 0.5\nmap_Kd -s 2 2 t.png\nmap_d -o 0.1 m.png\nnewmtl B\nTr 0.3\n");
#if defined(KELMAR_FUZZ_GLTF)
    path = folder + "/model.gltf";
#else
    path = folder + "/model.obj";
#endif
    SetModelLogSink([](const char *) {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (folder.empty()) MakeFolder();
    size_t modelBytes = size;
#if !defined(KELMAR_FUZZ_GLTF)
    // Bytes after a line "#mtl" are the material library a.mtl of this run.
    static const char kMark[] = "\n#mtl\n";
    const uint8_t *mark = (const uint8_t *)memmem(data, size, kMark, sizeof kMark - 1);
    if (mark) {
        modelBytes = (size_t)(mark - data);
        if (FILE *m = fopen((folder + "/a.mtl").c_str(), "wb")) {
            fwrite(mark + sizeof kMark - 1, 1, size - modelBytes - (sizeof kMark - 1), m);
            fclose(m);
        }
    }
#endif
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, modelBytes, f);
    fclose(f);
    ImportedModel model;
    std::string error;
#if defined(KELMAR_FUZZ_GLTF)
    bool ok = ReadGLTF(path.c_str(), folder.c_str(), model, error);
#else
    bool ok = ReadOBJ(path.c_str(), folder.c_str(), model, error);
#endif
    if (ok) {
        // What the reader made must hold together for the store.
        for (const ImportMesh &m : model.meshes) {
            const size_t points = m.positions.size() / 3;
            if (m.positions.size() % 3 || m.indices.size() % 3) abort();
            if (!m.normals.empty() && m.normals.size() != m.positions.size()) abort();
            if (!m.uvs.empty() && m.uvs.size() != points * 2) abort();
            if (!m.colours.empty() && m.colours.size() != points) abort();
            for (uint32_t i : m.indices)
                if (i >= points) abort();
            if (m.material < -1 || m.material >= (int)model.materials.size()) abort();
        }
        for (const ImportMaterial &mat : model.materials)
            if (mat.embeddedImage < -1 || mat.embeddedImage >= (int)model.images.size()) abort();
        // Then the whole open step every program takes: read again, store,
        // prepare and bind the materials.
        View.fViewWidth = 640;
        View.fViewHeight = 480;
        OpenModel(path.c_str(), OpenOptions{BindDrawListMaterials});
        FreeModel();
    }
    return 0;
}
