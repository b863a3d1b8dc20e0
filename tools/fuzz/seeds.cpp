// kelmar-fuzz-seeds OUTDIR [bitmaps]: small hand-made .3ds files that start
// the fuzz corpus near the reader's corners: groups, mapping, materials with
// every value form, lights, and files cut short. With "bitmaps": inputs of
// the texture target instead (a flags byte, the first file's length, a bitmap of each
// kind the format allows or a TGA, SGI, PCX or PNG image, a small opacity map).
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tools/samples/images.h"
#include "tools/samples/meshwriters.h"
#include "tools/samples/writer3ds.h"

namespace {

// A bitmap file: headers for `bits` per pixel (info header of `infoSize`
// bytes: 12 for OS/2, 40, or 56 with bit fields), `colours` palette entries,
// then `pixels` as given.
w3ds::Writer Bitmap(int width, int height, int bits, int compression, int colours, const std::vector<uint8_t> &pixels,
                    int infoSize = 40, std::vector<uint32_t> fields = {}) {
    w3ds::Writer w;
    const int paletteEntry = infoSize == 12 ? 3 : 4;
    // Distance from the file's start to the pixels: 14 bytes of file header, then info header,
    // palette and bit fields. With six colours and a 40-byte info header that is 14 + 40 + 24 =
    // 78.
    const uint32_t offset = 14 + (uint32_t)infoSize + (uint32_t)(colours * paletteEntry) + 4 * (uint32_t)fields.size();
    w.U8('B').U8('M').U32(offset + (uint32_t)pixels.size()).U32(0).U32(offset);
    if (infoSize == 12) {
        w.U32(12).U16((uint16_t)width).U16((uint16_t)height).U16(1).U16((uint16_t)bits);
    } else {
        // A negative height marks rows stored top-down; the cast keeps its two's complement bits,
        // so -4 is written as 0xFFFFFFFC.
        w.U32((uint32_t)infoSize).U32((uint32_t)width).U32((uint32_t)height).U16(1).U16((uint16_t)bits);
        w.U32((uint32_t)compression).U32((uint32_t)pixels.size()).U32(2835).U32(2835).U32((uint32_t)colours).U32(0);
        for (int k = 40; k < infoSize; k += 4) w.U32(0);
    }
    for (uint32_t f : fields) w.U32(f);
    for (int c = 0; c < colours; ++c) {
        w.U8((uint8_t)(c * 40)).U8((uint8_t)(255 - c * 30)).U8((uint8_t)(c * 90));
        if (paletteEntry == 4) w.U8(0);
    }
    w.Bytes().insert(w.Bytes().end(), pixels.begin(), pixels.end());
    return w;
}

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    // Nothing random, so each run writes the same seeds. Values wrap at 256: k = 7 gives 259 + 1 =
    // 260, stored as 4.
    for (size_t k = 0; k < n; ++k) v[k] = (uint8_t)(k * 37 + k / 7);
    return v;
}

int BitmapSeeds(const std::string &dir) {
    std::vector<w3ds::Writer> maps;
    // Rows are padded to 4 bytes, and the pattern lengths count that in: five 8-bit pixels take 8
    // bytes, and so do two 24-bit ones.
    maps.push_back(Bitmap(4, 3, 24, 0, 0, Pattern(3 * 12)));
    maps.push_back(Bitmap(5, -4, 8, 0, 6, Pattern(8 * 4)));        // top-down, palette
    maps.push_back(Bitmap(256, 256, 1, 0, 2, Pattern(32 * 256)));  // the library's size
    maps.push_back(Bitmap(3, 3, 16, 3, 0, Pattern(8 * 3), 40, {0xF800, 0x07E0, 0x001F}));
    maps.push_back(Bitmap(2, 2, 32, 0, 0, Pattern(16)));
    maps.push_back(Bitmap(2, 2, 32, 3, 0, Pattern(16), 40, {0xFF0000, 0xFF00, 0xFF}));
    // Four pixels of 1, two of 2, then a literal run of three (1, 2, 3) with a pad byte to keep it
    // even, two ends of line and the end of the bitmap.
    maps.push_back(Bitmap(8, 2, 8, 1, 4, {4, 1, 2, 2, 0, 3, 1, 2, 3, 3, 0, 0, 0, 0, 0, 1}));  // RLE8
    maps.push_back(Bitmap(8, 2, 4, 2, 4, {8, 0x12, 0, 4, 0x30, 0x12, 0, 0, 0, 1}));           // RLE4
    maps.push_back(Bitmap(2, 2, 24, 0, 0, Pattern(16), 12));                                  // OS/2
    maps.push_back(Bitmap(3, 2, 4, 0, 16, Pattern(8), 56));
    w3ds::Writer mask = Bitmap(2, 2, 8, 0, 2, {0, 1, 0, 0, 1, 0, 0, 0});
    bool ok = true;
    int n = 0;
    for (w3ds::Writer &m : maps) {
        // The two values differ only in the opacity map bit. The upper bits stay 0, which the
        // target takes as .bmp and a budget of 2^8 = 256 pixels, far below the 65536 of the 256 x
        // 256 map.
        for (int flags = 0; flags < 2; ++flags) {
            w3ds::Writer input;
            // The target splits its input at this 16-bit length. The largest map fits: 14 + 40 + 8
            // + 8192 = 8254 bytes.
            input.U8((uint8_t)flags).U16((uint16_t)m.Size());
            input.Bytes().insert(input.Bytes().end(), m.Bytes().begin(), m.Bytes().end());
            input.Bytes().insert(input.Bytes().end(), mask.Bytes().begin(), mask.Bytes().end());
            // Saving comes before the && so that one failure does not keep the later files from
            // being written.
            ok = input.Save(dir + "/bitmap" + std::to_string(n++)) && ok;
        }
    }
    // The other formats, each under its extension (flags bits 1-3): TGA,
    // SGI, PCX and PNG, with and without alpha.
    auto pixel = [](int x, int y) -> uint32_t {
        return uint32_t(x * 50) << 16 | uint32_t(y * 70) << 8 | uint32_t((x + y) * 40) << 24;
    };
    // Each number is an index into the target's extension table, so it must follow that order: 1
    // is .tga, 2 .rgb, 3 .pcx, 4 .png. Shifted left by one below, it leaves the opacity map bit
    // clear.
    const std::vector<std::pair<int, std::vector<uint8_t>>> others = {
        {1, wimg::Tga32(3, 2, pixel)},     {2, wimg::Sgi(3, 2, 4, true, pixel)}, {2, wimg::Sgi(4, 2, 1, false, pixel)},
        {3, wimg::Pcx(3, 2, 1, pixel)},    {3, wimg::Pcx(3, 2, 4, pixel)},       {4, wimg::Png(3, 2, true, pixel)},
        {4, wimg::Png(2, 2, false, pixel)}};
    for (const auto &[extension, bytes] : others) {
        w3ds::Writer input;
        input.U8((uint8_t)(extension << 1)).U16((uint16_t)bytes.size());
        input.Bytes().insert(input.Bytes().end(), bytes.begin(), bytes.end());
        input.Bytes().insert(input.Bytes().end(), mask.Bytes().begin(), mask.Bytes().end());
        ok = input.Save(dir + "/bitmap" + std::to_string(n++)) && ok;
    }
    return ok ? 0 : 1;
}

// STL and PLY seeds: small files of every variant, each behind the fuzz
// target's switch byte.
int MeshSeeds(const std::string &dir, bool stl) {
    wmesh::Mesh m;
    // Points 0 to 3 are the corners of a unit square at z = 0, with x and y from the two low bits
    // of k; point 4 is the apex, straight above point 0.
    for (int k = 0; k < 5; ++k) m.AddPoint((float)(k & 1), (float)(k >> 1 & 1), k == 4 ? 1.0f : 0.0f);
    // The sides go round the base as 0, 1, 3, 2 and the base is wound the other way, so the solid
    // is closed with its faces outward.
    m.AddTriangle(0, 1, 4), m.AddTriangle(1, 3, 4), m.AddTriangle(3, 2, 4), m.AddTriangle(2, 0, 4);
    m.AddTriangle(0, 2, 3), m.AddTriangle(0, 3, 1);
    // The product wraps at 32 bits, so the top byte varies too: k = 1 gives 0xFE204060.
    for (int k = 0; k < 5; ++k) m.colours.push_back(0xFF102030u * (uint32_t)(k + 1));
    std::vector<std::vector<uint8_t>> files;
    if (stl) {
        files.push_back(wmesh::StlBinary(m, "solid pyramid"));
        files.push_back(wmesh::StlBinary(m, "viscam", wmesh::StlColours::VisCAM));
        files.push_back(wmesh::StlBinary(m, "magics", wmesh::StlColours::Magics));
        const std::string text = wmesh::StlAscii(m, "pyramid");
        files.emplace_back(text.begin(), text.end());
    } else {
        wmesh::Mesh full = m;
        for (int k = 0; k < 5; ++k) {
            full.normals.insert(full.normals.end(), {0, 0, 1});
            full.uvs.insert(full.uvs.end(), {0.5f, (float)k});
        }
        for (wmesh::PlyFormat f :
             {wmesh::PlyFormat::Ascii, wmesh::PlyFormat::BinaryLittle, wmesh::PlyFormat::BinaryBig}) {
            // Fresh options for each format: the plain mesh is written with the defaults before
            // the extras are switched on for the full one.
            wmesh::PlyOptions o;
            o.format = f;
            files.push_back(wmesh::Ply(m, o));
            o.extras = o.alpha = true;
            o.floatColours = f == wmesh::PlyFormat::BinaryBig;
            o.comments = {"up Z"};
            // The base as one quad, in order around its edge; 0, 1, 2, 3 would cross itself.
            o.polygons = {{0, 1, 3, 2}};
            o.countType = "ushort";
            o.listName = "vertex_index";
            files.push_back(wmesh::Ply(full, o));
        }
    }
    bool ok = true;
    int n = 0;
    for (const auto &bytes : files)
        for (uint8_t lead : {0, 3}) {
            // Lead 0 leaves both switches off. Lead 3 sets bit 0, which makes an STL count match
            // the size, and bit 1, which takes the up axis from the file.
            std::vector<uint8_t> input(1, lead);
            input.insert(input.end(), bytes.begin(), bytes.end());
            ok = wmesh::Save(dir + "/mesh" + std::to_string(n++), input) && ok;
        }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) return 2;
    std::string dir = argv[1];
    if (argc == 3) {
        const std::string kind = argv[2];
        // The result is ignored because the folder may exist already; if it cannot be made, the
        // saves report the failure.
        mkdir(dir.c_str(), 0777);
        if (kind == "stl" || kind == "ply") return MeshSeeds(dir, kind == "stl");
        if (kind != "bitmaps") return 2;
        return BitmapSeeds(dir);
    }
    mkdir(dir.c_str(), 0777);
    int n = 0;
    auto save = [&](w3ds::Writer &w) { return w.Save(dir + "/seed" + std::to_string(n++) + ".3ds"); };

    w3ds::Mesh tri;
    tri.name = "3Tri";
    tri.AddPoint(0, 0, 0, 0, 0);
    tri.AddPoint(1, 0, 0, 1, 0);
    tri.AddPoint(0, 1, 0, 0, 1);
    tri.AddFace(0, 1, 2);
    tri.AddFace(2, 1, 0);
    tri.matrix = true;
    // Overlapping groups: both faces are claimed twice, "Iron" appears twice, and no material of
    // that name is put in the file.
    tri.groups = {{"Wood #1", {0}}, {"Iron", {1}}, {"Iron", {0, 1}}};
    w3ds::Material wood;
    wood.name = "Wood #1";
    wood.transparency = 33;
    wood.textureMap = "wood.bmp";
    wood.opacityMap = "mask.bmp";
    w3ds::Writer whole = w3ds::BuildFile({tri, tri}, {wood});
    bool ok = save(whole);

    w3ds::Writer values;
    values.Begin(0x4D4D).Begin(0x3D3D).Begin(0xAFFF);
    values.Begin(0xA000).Str("Float").End();
    values.Begin(0xA020).Begin(0x0010).F32(0.5f).F32(0.25f).F32(1).End().End();
    values.Begin(0xA050).Begin(0x0031).F32(50).End().End();
    values.Begin(0xA200).Begin(0x0031).F32(1).End().Begin(0xA300).Str("f.bmp").End().End();
    // Closes 0xAFFF, so that 0x4000 becomes its sibling inside 0x3D3D; each Begin needs its own
    // End.
    values.End();
    values.Begin(0x4000).Str("Lamp").Begin(0x4600).F32(0).F32(0).F32(0).End().End();
    values.End().End();
    ok = save(values) && ok;

    // A box with smoothing groups, one with a short smoothing chunk.
    w3ds::Mesh box = w3ds::Box("Box", 2, true);
    box.groups = {{"Wood #1", {0, 1, 2, 3, 4, 5}}, {"Iron", {6, 7, 8, 9, 10, 11}}};
    w3ds::Writer grouped = w3ds::BuildFile({box}, {wood});
    ok = save(grouped) && ok;
    // Five entries for twelve faces. The grouped file was built before this and keeps the full
    // list.
    box.smoothing.resize(5);
    w3ds::Writer shortChunk = w3ds::BuildFile({box}, {});
    ok = save(shortChunk) && ok;

    // The whole file cut at a few places.
    for (size_t cut : {whole.Size() / 3, whole.Size() / 2, whole.Size() - 7}) {
        w3ds::Writer part;
        // The chunk lengths inside still describe the whole file, so the reader meets chunks that
        // claim more bytes than are left.
        part.Bytes().assign(whole.Bytes().begin(), whole.Bytes().begin() + (long)cut);
        ok = save(part) && ok;
    }
    return ok ? 0 : 1;
}
