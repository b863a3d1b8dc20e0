// kelmar-bench-textures [--files N]: prints what texture loading costs, with
// the real library, on models written into a temporary folder:
// - 2,998 materials naming one 2048 x 2048 PNG: load time (the file is
//   decoded once);
// - 2,998 materials with a 64 x 64 PNG each: resident memory before, after
//   the load and after FreeModel (the texels are held once, by the library);
// - the same with a 256 x 256 BMP each (converted by the library itself);
// - 2,998 materials whose maps are missing, in a folder of N other files
//   (default 20,000): load time (each folder is listed once).
// (2,998: the reader examines 3,000 chunks of MDATA, two of them not materials.)
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/model.h"
#include "render/texture.h"
#include "tools/samples/images.h"
#include "tools/samples/writer3ds.h"

namespace {

namespace fs = std::filesystem;

double Seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Resident memory of the process in MB, from /proc.
double ResidentMB() {
    FILE *f = fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// A 24-bit bottom-up BMP of 256 x 256 pixels, as the library converts itself.
std::vector<uint8_t> Bmp256(uint32_t seed) {
    const uint32_t pixels = 256 * 256 * 3, offset = 54;
    std::vector<uint8_t> out = {'B', 'M'};
    auto le32 = [&out](uint32_t v) {
        wimg::Le16(out, v & 0xFFFF);
        wimg::Le16(out, v >> 16);
    };
    le32(offset + pixels);
    le32(0);
    le32(offset);
    le32(40);
    le32(256);
    le32(256);
    wimg::Le16(out, 1);
    wimg::Le16(out, 24);
    for (uint32_t v : {0u, pixels, 2835u, 2835u, 0u, 0u}) le32(v);
    for (uint32_t i = 0; i < 256 * 256; ++i)
        for (int c = 0; c < 3; ++c) out.push_back(uint8_t(i * (c + 1) + seed));
    return out;
}

// A model of materials only, each naming maps[k % maps.size()].
bool WriteModel(const fs::path &path, int materials, const std::vector<std::string> &maps) {
    std::vector<w3ds::Material> list;
    for (int k = 0; k < materials; ++k) {
        w3ds::Material m;
        m.name = "M" + std::to_string(k);
        m.textureMap = maps[size_t(k) % maps.size()];
        list.push_back(m);
    }
    return w3ds::BuildFile({}, list).Save(path.string());
}

// Reads the model and loads its textures; seconds spent in LoadMaterialTextures.
double Load(const fs::path &path) {
    FreeModel();
    if (!SetModelPath(path.c_str())) return -1;
    Load3DSFile();
    const double start = Seconds();
    LoadMaterialTextures();
    return Seconds() - start;
}

int Textured() {
    int n = 0;
    for (int m = 0; m < Model.nMaterials; ++m) n += Model.Materials[m].wHasTexture == 1;
    return n;
}

// Resident MB before, after the load and after FreeModel of a model of
// `count` materials, each with its own file written by `save(folder, k)`.
struct Residence {
    double seconds, before, loaded, freed;
    int textured;
};
Residence LoadMany(const fs::path &folder, int count, const char *extension,
                   const std::function<void(const fs::path &, int)> &save) {
    fs::create_directories(folder);
    std::vector<std::string> names;
    for (int k = 0; k < count; ++k) {
        names.push_back("t" + std::to_string(k) + extension);
        save(folder / names.back(), k);
    }
    WriteModel(folder / "m.3ds", count, names);
    Residence r;
    r.before = ResidentMB();
    r.seconds = Load(folder / "m.3ds");
    r.loaded = ResidentMB();
    r.textured = Textured();
    FreeModel();
    r.freed = ResidentMB();
    return r;
}

// Debug lines (one per missing map) would drown the figures: standard
// error goes to /dev/null while the models load.
int Quiet() {
    fflush(stderr);
    const int saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 2);
        close(null);
    }
    return saved;
}

void Loud(int saved) {
    fflush(stderr);
    if (saved >= 0) dup2(saved, 2);
}

}  // namespace

int main(int argc, char **argv) {
    int files = 20000;
    for (int a = 1; a < argc; ++a) {
        if (strcmp(argv[a], "--files") == 0 && a + 1 < argc) {
            files = atoi(argv[++a]);
        } else {
            printf("usage: kelmar-bench-textures [--files N]\n");
            return strcmp(argv[a], "--help") == 0 ? 0 : 2;
        }
    }
    char pattern[] = "/tmp/kelmar-bench-textures-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path root = pattern;
    const int saved = Quiet();

    // One large image for nearly every material slot.
    fs::create_directories(root / "one");
    wimg::SaveBytes((root / "one" / "big.png").string(),
                    wimg::Png(2048, 2048, false, [](int x, int y) { return 0xFF000000u | uint32_t(x ^ y); }));
    WriteModel(root / "one" / "m.3ds", 2998, {"BIG.PNG"});
    const double shared = Load(root / "one" / "m.3ds");
    const int sharedTextured = Textured();
    FreeModel();

    // Many small textures: what stays after the model is freed.
    const Residence many = LoadMany(root / "many", 2998, ".png", [](const fs::path &path, int k) {
        wimg::SaveBytes(path.string(),
                        wimg::Png(64, 64, false, [k](int x, int y) { return 0xFF000000u | uint32_t(x * y + k); }));
    });
    const Residence bmps = LoadMany(root / "bmps", 2998, ".bmp", [](const fs::path &path, int k) {
        wimg::SaveBytes(path.string(), Bmp256(uint32_t(k)));
    });

    // Missing maps in a crowded folder.
    fs::create_directories(root / "crowd");
    for (int k = 0; k < files; ++k) fclose(fopen((root / "crowd" / ("f" + std::to_string(k) + ".dat")).c_str(), "w"));
    std::vector<std::string> missing;
    for (int k = 0; k < 2998; ++k) missing.push_back("MISS" + std::to_string(k) + ".TGA");
    WriteModel(root / "crowd" / "m.3ds", 2998, missing);
    const double crowd = Load(root / "crowd" / "m.3ds");
    FreeModel();

    Loud(saved);
    printf("one 2048x2048 PNG for 2998 materials: %.2f s to load, %d textures\n", shared, sharedTextured);
    const std::pair<const char *, Residence> rows[] = {{"a 64x64 PNG", many}, {"a 256x256 BMP", bmps}};
    for (const auto &[what, r] : rows)
        printf(
            "2998 materials of %s each: %.2f s to load, %d textures; resident %.0f MB before, %.0f MB loaded, "
            "%.0f MB after FreeModel\n",
            what, r.seconds, r.textured, r.before, r.loaded, r.freed);
    printf("2998 missing maps in a folder of %d files: %.2f s to load\n", files, crowd);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
