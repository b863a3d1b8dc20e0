// Reader of glTF 2.0 files, as JSON (.gltf with its buffers and images) and
// as one binary file (.glb). The JSON and the buffers are parsed by
// tinygltf; images stay encoded (our own decoders take them later), and
// every accessor is read here with its bounds checked against its buffer.
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
#include <tiny_gltf.h>

#include <draco/compression/decode.h>

#include "model/formats/companion.h"
#include "model/import.h"

namespace {

// Bounds for hostile files: the model file itself, the companion buffers
// together, the JSON's nesting, the node tree's instances and the points
// the instances add up to.
constexpr uint64_t MaxFileBytes = 1ull << 30;
// Shared by all buffers of one model: ReadBuffer takes what was already read off this figure
// before it reads the next one.
constexpr uint64_t MaxCompanionBytes = 2ull << 30;
// Counted on the raw text before any parser sees it. A depth of 200 passes, 201 is refused.
constexpr int MaxJsonDepth = 200;
// Holds for each of the two passes over the tree separately, since Scene sets the count back to
// zero between them. Nodes reached by several ways count once for each way.
constexpr long long MaxNodeVisits = 1 << 20;
// Compared with the number of meshes already in the result, one for each primitive placed, so a
// mesh of three primitives takes three of the 65,536.
constexpr long long MaxInstances = 1 << 16;  // meshes the node tree may place
constexpr uint64_t MaxPoints = 16ull << 20;  // points they may add up to, at most
// A small file that instances its meshes very many times gets fewer: at
// least 1 M points, else 64 for every byte of the file.
uint64_t PointBound(uint64_t fileBytes) { return std::min(MaxPoints, std::max<uint64_t>(1u << 20, 64 * fileBytes)); }

// Handed to tinygltf as the user pointer of its file callbacks, so it has to live until loading is
// done. ReadGLTF reads it afterwards for the error message and for the size of all input together.
struct Companions {
    std::string folder;
    uint64_t bytesRead = 0;
    std::string refused;  // the first buffer name that was not followed
};

// Buffer names as tinygltf gives them (already URL-decoded): found inside
// the model's folder only.
std::string ExpandBufferPath(const std::string &name, void *user) {
    Companions &c = *static_cast<Companions *>(user);
    std::string path = FindCompanionFile(c.folder, name);
    // An empty path makes BufferExists answer no, and the load then fails inside tinygltf. The
    // name is remembered here because ReadGLTF wants to show it in the message; later refusals do
    // not replace the first.
    if (path.empty() && c.refused.empty()) c.refused = name;
    return path;
}

bool BufferExists(const std::string &path, void *) { return !path.empty(); }

bool ReadBuffer(std::vector<unsigned char> *out, std::string *err, const std::string &path, void *user) {
    Companions &c = *static_cast<Companions *>(user);
    std::string why;
    // The subtraction cannot wrap: a read returns no more than the remainder it was given, so
    // bytesRead never passes MaxCompanionBytes.
    if (!ReadCompanionFile(path, MaxCompanionBytes - c.bytesRead, *out, why)) {
        if (err) *err = why;
        return false;
    }
    c.bytesRead += out->size();
    return true;
}

// Fills the write slot of the callback table; a load has nothing to write, so every request is
// turned down.
bool WriteNothing(std::string *, const std::string &, const std::vector<unsigned char> &, void *) { return false; }

// Images are kept as their encoded bytes.
bool KeepEncodedImage(tinygltf::Image *image, const int, std::string *, std::string *, int, int,
                      const unsigned char *bytes, int size, void *) {
    // A size that is not positive leaves the image empty, and ReadMaterials then goes by its URI
    // instead. The width and height stay 0 because nothing is decoded here.
    image->image.assign(bytes, bytes + (size > 0 ? size : 0));
    image->width = image->height = 0;
    return true;
}

// Deepest nesting of arrays and objects in a JSON text (strings skipped).
int JsonDepth(const char *text, size_t n) {
    // One pass without recursion, so the text's own nesting cannot exhaust the stack. For
    // {"a":[1,"[["]} the result is 2, since the brackets inside the string do not count.
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (inString) {
            // Skips the character after a backslash, so that an escaped quote does not end the
            // string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// A missing key is fine and gives the fallback; false means that the key is there but holds
// something else, such as a negative number, a fraction or a string.
bool Unsigned(const nlohmann::json &o, const char *key, uint64_t fallback, uint64_t &value) {
    auto it = o.find(key);
    if (it == o.end()) {
        value = fallback;
        return true;
    }
    if (!it->is_number_unsigned()) return false;
    value = it->get<uint64_t>();
    return true;
}

// tinygltf reads images out of their buffer views without checking the
// view against its buffer; every view is checked here first, against the
// byteLength its buffer declares (which tinygltf holds the data to).
//
// Compressed primitives name an index accessor without a view, which
// tinygltf refuses (it decodes them only when built with Draco, unchecked);
// their faces come from the compressed data, so such "indices" are dropped
// from the JSON, given back in `rewritten` (else it stays empty).
// The extensions a file requires that this reader does not know, by name
// ("EXT_meshopt_compression, KHR_texture_basisu"), or empty.
std::string UnknownRequired(const nlohmann::json &root) {
    static const char *const kKnown[] = {"KHR_mesh_quantization", "KHR_texture_transform", "KHR_draco_mesh_compression",
                                         "KHR_materials_unlit", "KHR_materials_emissive_strength"};
    std::string names;
    auto required = root.find("extensionsRequired");
    if (required == root.end() || !required->is_array()) return names;
    for (const auto &e : *required) {
        if (!e.is_string()) continue;
        const std::string name = e.get<std::string>();
        bool known = false;
        for (const char *k : kKnown) known = known || name == k;
        // The list stops growing once it has reached 200 characters, which keeps the message short
        // however many names the file lists.
        if (!known && names.size() < 200) names += (names.empty() ? "" : ", ") + name;
    }
    return names;
}

// Looks at the JSON before tinygltf does, in a fixed order: depth, unknown extensions, the lengths
// of the buffers, index accessors of compressed primitives, then the views. It returns false only
// for too deep a nesting or a view outside its buffer. `unknown` and `rewritten` may be filled in
// either case, and an unknown extension alone does not stop the reading.
bool CheckBufferViews(const char *json, size_t n, std::string &rewritten, std::string &unknown, std::string &error) {
    if (JsonDepth(json, n) > MaxJsonDepth) {
        error = "its JSON is nested too deeply";
        return false;
    }
    // The last argument turns exceptions off; a text that does not parse comes back as a discarded
    // value.
    nlohmann::json root = nlohmann::json::parse(json, json + n, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return true;  // tinygltf says what is wrong
    unknown = UnknownRequired(root);
    std::vector<uint64_t> lengths;
    auto buffers = root.find("buffers");
    if (buffers != root.end() && buffers->is_array())
        for (const auto &b : *buffers) {
            uint64_t length = 0;
            // A buffer with a faulty length still gets an entry, of length 0, so that the
            // positions in `lengths` keep matching the buffer numbers. A view of any bytes in such
            // a buffer is then refused below.
            if (!b.is_object() || !Unsigned(b, "byteLength", 0, length)) length = 0;
            lengths.push_back(length);
        }
    auto views = root.find("bufferViews");
    bool changed = false;
    auto meshes = root.find("meshes");
    auto accessors = root.find("accessors");
    if (meshes != root.end() && meshes->is_array())
        for (auto &mesh : *meshes) {
            auto prims = mesh.is_object() ? mesh.find("primitives") : mesh.end();
            if (!mesh.is_object() || prims == mesh.end() || !prims->is_array()) continue;
            for (auto &prim : *prims) {
                // contains comes before each use of [], because [] on an object that can be
                // changed would add the missing key.
                if (!prim.is_object() || !prim.contains("extensions") || !prim["extensions"].is_object() ||
                    !prim["extensions"].contains("KHR_draco_mesh_compression") || !prim.contains("indices"))
                    continue;
                const auto &i = prim["indices"];
                // An index that is no unsigned number or lies past the accessor list is treated
                // like one without a view. The tests run in this order so that the accessor is
                // only looked at once it is known to exist.
                bool viewless = !i.is_number_unsigned() || accessors == root.end() || !accessors->is_array() ||
                                i.get<uint64_t>() >= accessors->size() || !(*accessors)[i.get<size_t>()].is_object() ||
                                !(*accessors)[i.get<size_t>()].contains("bufferView");
                if (viewless) {
                    // `i` refers to the value erased here and must not be used after this line.
                    prim.erase("indices");
                    changed = true;
                }
            }
        }
    // Written out only after a change, so that other files go to tinygltf with the very bytes they
    // came with. It has to come before the early return for files without buffer views.
    if (changed) rewritten = root.dump();
    if (views == root.end() || !views->is_array()) return true;
    size_t index = 0;
    for (const auto &v : *views) {
        uint64_t buffer = 0, offset = 0, length = 0;
        // Offset may be absent and is then 0. A missing buffer or length gets the largest number
        // instead, which the range test below refuses.
        bool ok = v.is_object() && Unsigned(v, "buffer", ~0ull, buffer) && Unsigned(v, "byteOffset", 0, offset) &&
                  Unsigned(v, "byteLength", ~0ull, length);
        // The length is compared with what remains after the offset, not added to it, since the
        // sum could wrap around. In a buffer of 100 bytes, offset 90 with length 20 fails because
        // 20 > 10.
        if (!ok || buffer >= lengths.size() || offset > lengths[buffer] || length > lengths[buffer] - offset) {
            error = "buffer view " + std::to_string(index) + " lies outside its buffer";
            return false;
        }
        ++index;
    }
    return true;
}

// ---- accessors ------------------------------------------------------------

int ComponentBytes(int type) {
    // 0 stands for a type this reader does not take; ReadFloats refuses the accessor on it.
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
    }
}

// Matrix types give 0, which equals none of the component counts the callers ask for, so such
// accessors are refused.
int TypeComponents(int type) {
    switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    default: return 0;
    }
}

// One stored number as a float. Values go through memcpy because their address need not be aligned
// for their type. A signed type has one more step below zero than above: the byte -128 would give
// -128 / 127 = -1.008 and is held at -1. The last case takes whatever is left as a float, so
// callers must have ruled out unknown types with ComponentBytes.
float Component(const unsigned char *p, int type, bool normalized) {
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        float v = (float)(int8_t)p[0];
        return normalized ? std::max(v / 127.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? p[0] / 255.0f : (float)p[0];
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        int16_t s;
        memcpy(&s, p, 2);
        return normalized ? std::max(s / 32767.0f, -1.0f) : (float)s;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        uint16_t s;
        memcpy(&s, p, 2);
        return normalized ? s / 65535.0f : (float)s;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        uint32_t u;
        memcpy(&u, p, 4);
        return (float)u;
    }
    default: {
        float f;
        memcpy(&f, p, 4);
        return f;
    }
    }
}

// Everything but the two short types is read as four bytes, so the caller has to admit only the
// three unsigned types before it calls this.
uint32_t IndexAt(const unsigned char *p, int type) {
    if (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) return p[0];
    if (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
        uint16_t s;
        memcpy(&s, p, 2);
        return s;
    }
    uint32_t u;
    memcpy(&u, p, 4);
    return u;
}

// The bytes of `count` elements of `elementBytes` each, `stride` apart,
// starting `offset` bytes into buffer view `view`: null when they do not
// all lie inside the view and the view inside its buffer.
const unsigned char *ViewBytes(const tinygltf::Model &m, int view, uint64_t offset, uint64_t count,
                               uint64_t elementBytes, uint64_t stride) {
    if (view < 0 || (size_t)view >= m.bufferViews.size()) return nullptr;
    const tinygltf::BufferView &v = m.bufferViews[(size_t)view];
    if (v.buffer < 0 || (size_t)v.buffer >= m.buffers.size()) return nullptr;
    const std::vector<unsigned char> &data = m.buffers[(size_t)v.buffer].data;
    // Checked against the bytes really loaded, not the declared length, and by subtraction so that
    // offset plus length cannot wrap.
    if (v.byteOffset > data.size() || v.byteLength > data.size() - v.byteOffset) return nullptr;
    if (count == 0) return data.data();
    if (offset > v.byteLength) return nullptr;
    // The last element needs only its own bytes, not a full stride: three elements of 12 bytes, 16
    // apart, span 2 * 16 + 12 = 44 bytes, not 48.
    uint64_t span = (count - 1) * stride + elementBytes;  // count < 2^32, stride <= 252
    if (span > v.byteLength - offset) return nullptr;
    return data.data() + v.byteOffset + offset;
}

// Elements of accessor `index` as floats, `components` per element (the
// accessor must have exactly that many, or `alsoComponents`), sparse
// values applied. False (with the reason) for an accessor that does not
// fit its buffer.
bool ReadFloats(const tinygltf::Model &m, int index, int components, int alsoComponents, std::vector<float> &out,
                int &gotComponents, std::string &why) {
    if (index < 0 || (size_t)index >= m.accessors.size()) {
        why = "an accessor that does not exist";
        return false;
    }
    const tinygltf::Accessor &a = m.accessors[(size_t)index];
    const int n = TypeComponents(a.type), bytes = ComponentBytes(a.componentType);
    // Callers that accept two sizes learn from gotComponents which one it was: COLOR_0 asks for 3
    // or 4, positions pass 3 twice.
    if ((n != components && n != alsoComponents) || bytes == 0) {
        why = "accessor " + std::to_string(index) + " of an unexpected type";
        return false;
    }
    gotComponents = n;
    const uint64_t count = a.count, element = (uint64_t)n * bytes;
    // Comes before the output is sized, so that a count in the file alone cannot ask for boundless
    // memory.
    if (count > MaxPoints) {
        why = "accessor " + std::to_string(index) + " is too large";
        return false;
    }
    // The zeros are the base that sparse values are written over when the accessor has no view.
    // Such an accessor passes only if its count is at most 64 times its sparse count: 16 sparse
    // values can carry up to 1024 elements.
    out.assign(count * n, 0.0f);
    if (a.bufferView >= 0) {
        // A view without a byteStride has its elements packed one right after another. A stride
        // shorter than an element is refused just below.
        uint64_t stride = element;
        if ((size_t)a.bufferView < m.bufferViews.size() && m.bufferViews[(size_t)a.bufferView].byteStride)
            stride = m.bufferViews[(size_t)a.bufferView].byteStride;
        const unsigned char *p =
            stride >= element ? ViewBytes(m, a.bufferView, a.byteOffset, count, element, stride) : nullptr;
        if (!p) {
            why = "accessor " + std::to_string(index) + " lies outside its buffer";
            return false;
        }
        float *o = out.data();
        for (uint64_t i = 0; i < count; ++i, p += stride)
            for (int c = 0; c < n; ++c) *o++ = Component(p + c * bytes, a.componentType, a.normalized);
    } else if (!a.sparse.isSparse || count > 64 * (uint64_t)std::max(a.sparse.count, 1)) {
        // Zeros by the glTF rules; from a file, only as the base of sparse values.
        why = "accessor " + std::to_string(index) + " has no data";
        return false;
    }
    if (a.sparse.isSparse) {
        const auto &s = a.sparse;
        const int indexBytes = ComponentBytes(s.indices.componentType);
        // Signs are tested first, because the casts to unsigned further down would turn a negative
        // count or offset into a huge one.
        if (s.count < 0 || (uint64_t)s.count > count || s.indices.byteOffset < 0 || s.values.byteOffset < 0 ||
            (s.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
             s.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
             s.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)) {
            why = "sparse accessor " + std::to_string(index) + " is malformed";
            return false;
        }
        // Sparse indices and values are always packed, so their own size serves as the stride.
        const unsigned char *ip = ViewBytes(m, s.indices.bufferView, (uint64_t)s.indices.byteOffset, (uint64_t)s.count,
                                            indexBytes, indexBytes);
        const unsigned char *vp =
            ViewBytes(m, s.values.bufferView, (uint64_t)s.values.byteOffset, (uint64_t)s.count, element, element);
        if (!ip || !vp) {
            why = "sparse accessor " + std::to_string(index) + " lies outside its buffer";
            return false;
        }
        for (int k = 0; k < s.count; ++k) {
            uint32_t at = IndexAt(ip + (size_t)k * indexBytes, s.indices.componentType);
            // ViewBytes only vouches for where the index is stored; its value still has to be
            // checked before it is used to write into `out`.
            if (at >= count) {
                why = "sparse accessor " + std::to_string(index) + " names an element past its end";
                return false;
            }
            for (int c = 0; c < n; ++c)
                out[(size_t)at * n + c] =
                    Component(vp + (size_t)k * element + c * bytes, a.componentType, a.normalized);
        }
    }
    return true;
}

// The indices of accessor `index`, widened to 32 bits. Sparse, signed and float accessors are
// refused. The values themselves are not compared with the number of points, because that is not
// known here; Read does it right after the call.
bool ReadIndices(const tinygltf::Model &m, int index, std::vector<uint32_t> &out, std::string &why) {
    if (index < 0 || (size_t)index >= m.accessors.size()) {
        why = "an index accessor that does not exist";
        return false;
    }
    const tinygltf::Accessor &a = m.accessors[(size_t)index];
    const int t = a.componentType;
    if (TypeComponents(a.type) != 1 || a.sparse.isSparse ||
        (t != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && t != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
         t != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)) {
        why = "index accessor " + std::to_string(index) + " of an unexpected type";
        return false;
    }
    const uint64_t bytes = ComponentBytes(t);
    uint64_t stride = bytes;
    if (a.bufferView >= 0 && (size_t)a.bufferView < m.bufferViews.size() &&
        m.bufferViews[(size_t)a.bufferView].byteStride)
        stride = m.bufferViews[(size_t)a.bufferView].byteStride;
    // An accessor that is too large takes the same way out as one that does not fit, so `out` is
    // sized only after both tests.
    const unsigned char *p =
        a.count <= 3 * MaxPoints ? ViewBytes(m, a.bufferView, a.byteOffset, a.count, bytes, stride) : nullptr;
    if (!p) {
        why = "index accessor " + std::to_string(index) + " lies outside its buffer";
        return false;
    }
    out.resize(a.count);
    for (size_t i = 0; i < a.count; ++i, p += stride) out[i] = IndexAt(p, t);
    return true;
}

// ---- Draco ---------------------------------------------------------------------

// The attribute of a compressed primitive that the extension names for
// `name`, decoded for every point as `components` floats (normalised
// integers to 0..1); false when it is not named. Fails (with `why`) for
// one that does not fit.
bool DracoAttribute(const draco::Mesh &mesh, const tinygltf::Value &ids, const char *name, int components,
                    std::vector<float> &out, int &got, std::string &why) {
    const tinygltf::Value &id = ids.Get(name);
    // An attribute that is not named returns false with `why` left untouched. That is how the
    // caller tells an absent attribute from one that does not decode.
    if (!id.IsInt()) return false;
    const draco::PointAttribute *a =
        id.Get<int>() >= 0 ? mesh.GetAttributeByUniqueId((uint32_t)id.Get<int>()) : nullptr;
    got = a ? a->num_components() : 0;
    // More components than asked for are allowed, up to four. The caller has to step through `out`
    // by `got`, not by `components`.
    if (!a || got < components || got > 4) {
        why = std::string("a compressed ") + name + " that does not decode";
        return false;
    }
    const uint32_t n = mesh.num_points();
    out.resize((size_t)n * got);
    for (uint32_t i = 0; i < n; ++i) {
        // Several points may share one stored value, so the point number is first turned into a
        // value number, and that one is checked against the attribute's size.
        const draco::AttributeValueIndex at = a->mapped_index(draco::PointIndex(i));
        if (at.value() >= a->size() || !a->ConvertValue<float>(at, (int8_t)got, &out[(size_t)i * got])) {
            why = std::string("a compressed ") + name + " that does not decode";
            return false;
        }
    }
    return true;
}

// ---- colours and materials --------------------------------------------------

// glTF colours are linear; the store's are as shown.
float ShownLevel(double linear) {
    // Written as a negated test so that NaN, too, ends up as 0.
    if (!(linear > 0)) return 0;
    if (linear >= 1) return 1;
    // The sRGB transfer curve, with its straight piece near black. A linear 0.5 becomes about
    // 0.735, which PackColour rounds to 188 of 255.
    return (float)(linear <= 0.0031308 ? 12.92 * linear : 1.055 * pow(linear, 1 / 2.4) - 0.055);
}

// Packs a colour as alpha, red, green, blue from the top byte down: a three-component red of 1, 0,
// 0 gives 0xFFFF0000. Alpha is coverage rather than light, so it is only clamped and does not go
// through the curve; with three components it is full.
uint32_t PackColour(const float *c, int n) {
    auto level = [](float v) { return (uint32_t)lrintf(ShownLevel(v) * 255.0f); };
    uint32_t alpha = n == 4 ? (uint32_t)lrintf(std::clamp(c[3], 0.0f, 1.0f) * 255.0f) : 255u;
    return alpha << 24 | level(c[0]) << 16 | level(c[1]) << 8 | level(c[2]);
}

// Covers every way a value can be unusable at once: no array, too short an array, an entry that is
// no number, or one that is not finite.
double NumberOr(const tinygltf::Value &v, size_t at, double fallback) {
    if (!v.IsArray() || at >= v.ArrayLen() || !v.Get((int)at).IsNumber()) return fallback;
    double d = v.Get((int)at).GetNumberAsDouble();
    return isfinite(d) ? d : fallback;
}

// An image's name for the map lookup, or empty for one that must not be
// looked for (a URI of another scheme: nothing is fetched).
std::string ImageFileName(const std::string &uri) {
    // Decoded before the test, so that an escaped colon is seen as well. Only a colon ahead of the
    // first slash marks a scheme; "maps/a:b.png" keeps its name.
    std::string name = tinygltf::dlib::urldecode(uri);
    size_t colon = name.find(':'), slash = name.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return std::string();
    return name;
}

// Adds one entry for each glTF material, in order, because primitives refer to materials by their
// glTF number. `out.materials` therefore has to be empty on entry. `imageSlots` needs one entry
// per image, each -1 until that image is first used.
void ReadMaterials(const tinygltf::Model &m, ImportedModel &out, std::vector<int> &imageSlots, std::string &notes) {
    std::set<std::string> names;
    for (size_t i = 0; i < m.materials.size(); ++i) {
        const tinygltf::Material &g = m.materials[i];
        ImportMaterial mat;
        // Names are made unique by adding marks: a second "Wood" becomes "Wood'", a third
        // "Wood''".
        mat.name = g.name.empty() ? "material " + std::to_string(i) : g.name;
        while (!names.insert(mat.name).second) mat.name += "'";
        const tinygltf::PbrMetallicRoughness &pbr = g.pbrMetallicRoughness;
        for (int c = 0; c < 4; ++c) {
            // A missing or non-finite factor counts as 1, which leaves that channel unchanged.
            double v = c < (int)pbr.baseColorFactor.size() && isfinite(pbr.baseColorFactor[(size_t)c])
                           ? pbr.baseColorFactor[(size_t)c]
                           : 1.0;
            mat.diffuse[c] = c < 3 ? ShownLevel(v) : std::clamp((float)v, 0.0f, 1.0f);
        }
        if (g.alphaMode == "MASK")
            mat.alpha = AlphaMode::Mask;
        else if (g.alphaMode == "BLEND")
            mat.alpha = AlphaMode::Blend;
        mat.alphaCutoff = isfinite(g.alphaCutoff) ? (float)std::clamp(g.alphaCutoff, 0.0, 1.0) : 0.5f;
        mat.twoSided = g.doubleSided;
        const tinygltf::TextureInfo &info = pbr.baseColorTexture;
        if (info.index >= 0 && (size_t)info.index < m.textures.size()) {
            int source = m.textures[(size_t)info.index].source;
            if (source >= 0 && (size_t)source < m.images.size()) {
                const tinygltf::Image &image = m.images[(size_t)source];
                if (!image.image.empty()) {
                    // An image used by several materials is stored once; later materials get the
                    // number it received the first time. Images that no base colour uses are not
                    // copied at all.
                    if (imageSlots[(size_t)source] < 0) {
                        imageSlots[(size_t)source] = (int)out.images.size();
                        out.images.push_back(image.image);
                    }
                    mat.embeddedImage = imageSlots[(size_t)source];
                } else if (!image.uri.empty()) {
                    mat.textureFile = ImageFileName(image.uri);
                    // Looks for the phrase in the notes already made, so that it appears once
                    // however many images are given by URL.
                    if (mat.textureFile.empty() && notes.find("not fetched") == std::string::npos)
                        notes += std::string(notes.empty() ? "" : "; ") + "images by URL are not fetched";
                }
            }
            // The transform is given in glTF's texture space (v down); the
            // store's runs up from the image's bottom row.
            auto t = info.extensions.find("KHR_texture_transform");
            if (t != info.extensions.end() && t->second.IsObject()) {
                const tinygltf::Value &v = t->second;
                double su = NumberOr(v.Get("scale"), 0, 1), sv = NumberOr(v.Get("scale"), 1, 1);
                double ou = NumberOr(v.Get("offset"), 0, 0), ov = NumberOr(v.Get("offset"), 1, 0);
                mat.uScale = (float)su;
                mat.uOffset = (float)ou;
                mat.vScale = (float)sv;
                // With V = 1 - v, the transform v' = sv * v + ov turns into V' = sv * V + (1 - sv
                // - ov). For scale 0.5 and offset 0.25 that gives an offset of 0.25: the bottom
                // row, V = 0 or v = 1, lands on v' = 0.75, which is V' = 0.25.
                mat.vOffset = (float)(1 - sv - ov);
            }
        }
        out.materials.push_back(mat);
    }
}

// ---- the node tree ------------------------------------------------------------

struct Matrix {
    double m[16];  // column-major, as glTF writes it
};

Matrix Identity() {
    Matrix r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
    return r;
}

// The product applies `b` first and `a` after it, so a node's own matrix goes on the right and its
// parent's on the left.
Matrix Multiply(const Matrix &a, const Matrix &b) {
    Matrix r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = s;
        }
    return r;
}

// The node's transform relative to its parent. A full matrix wins over the separate parts;
// otherwise a point is scaled, then rotated, then moved. Parts of the wrong length count as
// absent, and numbers that are not finite come out as 0.
Matrix NodeMatrix(const tinygltf::Node &n) {
    Matrix r = Identity();
    if (n.matrix.size() == 16) {
        for (int i = 0; i < 16; ++i) r.m[i] = isfinite(n.matrix[(size_t)i]) ? n.matrix[(size_t)i] : 0;
        return r;
    }
    double t[3] = {0, 0, 0}, q[4] = {0, 0, 0, 1}, s[3] = {1, 1, 1};
    if (n.translation.size() == 3)
        for (int i = 0; i < 3; ++i) t[i] = n.translation[(size_t)i];
    if (n.rotation.size() == 4)
        for (int i = 0; i < 4; ++i) q[i] = n.rotation[(size_t)i];
    if (n.scale.size() == 3)
        for (int i = 0; i < 3; ++i) s[i] = n.scale[(size_t)i];
    // The rotation formula holds for unit quaternions only. One of zero or non-finite length has
    // no direction and is replaced by no rotation.
    double len = sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (len > 0 && isfinite(len))
        for (double &c : q) c /= len;
    else
        q[0] = q[1] = q[2] = 0, q[3] = 1;
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // Laid out column by column. For a quarter turn about z, with z = w = 0.7071, the first column
    // is 0, 1, 0: the x axis goes to the y axis.
    const double rot[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                           2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                           2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    // Each column is multiplied by its own axis' scale, which is what makes the scaling happen
    // before the rotation.
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) r.m[c * 4 + row] = rot[c * 3 + row] * s[c];
    for (int i = 0; i < 3; ++i) r.m[12 + i] = t[i];
    // Translation and scale were copied unchecked, so the finished matrix is gone over once for
    // infinities and NaN.
    for (double &v : r.m)
        if (!isfinite(v)) v = 0;
    return r;
}

// One primitive's triangles in its mesh's own space, read once however many
// nodes use it.
struct Primitive {
    // Stays false until everything needed was read, and turns false again once Emit has moved the
    // data out. Emit skips a primitive without it.
    bool usable = false;
    int material = -1;
    // Three floats for each point, three, and two. Normals and uvs are empty when the file has
    // none that fit; otherwise they match the number of points.
    std::vector<float> positions, normals, uvs;
    std::vector<uint32_t> colours, indices;
};

// Turns the node tree into placed meshes. Scene walks the tree twice through Visit: first to count
// how often each mesh is placed, then to let Emit write a copy for each placing. Emit gets its
// triangles from Read, which decodes each primitive once. The model and the result are held by
// reference and have to outlive the reader.
struct Reader {
    const tinygltf::Model &m;
    ImportedModel &out;
    // Keyed by mesh and primitive number. References into a std::map stay valid as it grows, which
    // Read and Emit rely on. Primitives that failed are kept too, so each is reported once and not
    // for every node.
    std::map<std::pair<int, int>, Primitive> primitives;
    std::vector<char> onPath;     // nodes on the way from the root to the current one
    std::vector<long long> uses;  // placings of each mesh still to come
    bool counting = false;
    long long visits = 0;
    // Points of all placings together, not of the distinct primitives: a mesh of 1000 points
    // placed five times counts 5000.
    uint64_t points = 0, pointBound = MaxPoints;
    long long instancesLeftOut = 0, unreadable = 0;
    std::string firstProblem;

    Reader(const tinygltf::Model &model, ImportedModel &o) : m(model), out(o), onPath(model.nodes.size(), 0) {}

    // Keeps the number of primitives that failed but only the first reason, which ReadGLTF puts
    // into the warning.
    void Problem(const std::string &why) {
        ++unreadable;
        if (firstProblem.empty()) firstProblem = why;
    }

    // Triangles of the given mode from the index list; points and lines are
    // counted only.
    bool Triangles(int mode, std::vector<uint32_t> &list) {
        std::vector<uint32_t> tri;
        const size_t n = list.size();
        switch (mode) {
        // Indices that do not make up a whole triangle are dropped: 7 become 6.
        case TINYGLTF_MODE_TRIANGLES: list.resize(n / 3 * 3); return true;
        case TINYGLTF_MODE_TRIANGLE_STRIP:
            for (size_t i = 2; i < n; ++i) {
                // Every second triangle of a strip runs the other way round, so its first two
                // corners are exchanged to keep one facing. The strip a, b, c, d gives a b c and c
                // b d.
                if (i % 2 == 0)
                    tri.insert(tri.end(), {list[i - 2], list[i - 1], list[i]});
                else
                    tri.insert(tri.end(), {list[i - 1], list[i - 2], list[i]});
            }
            break;
        case TINYGLTF_MODE_TRIANGLE_FAN:
            // All triangles share the first corner: a, b, c, d gives a b c and a c d.
            for (size_t i = 2; i < n; ++i) tri.insert(tri.end(), {list[0], list[i - 1], list[i]});
            break;
        case TINYGLTF_MODE_POINTS: out.pointsNotDrawn += (long long)n; return false;
        case TINYGLTF_MODE_LINE: out.linesNotDrawn += (long long)(n / 2); return false;
        case TINYGLTF_MODE_LINE_STRIP: out.linesNotDrawn += n > 1 ? (long long)n - 1 : 0; return false;
        // A loop has as many lines as points, because the last joins the first. With two points
        // both ways are the same line and count as one.
        case TINYGLTF_MODE_LINE_LOOP: out.linesNotDrawn += n > 2 ? (long long)n : n == 2 ? 1 : 0; return false;
        default: Problem("a primitive of unknown mode " + std::to_string(mode)); return false;
        }
        list.swap(tri);
        return true;
    }

    // Returns the cached primitive, or reads it on first use. The result may be unusable, so
    // callers must test `usable`. A primitive without fitting positions or indices is given up;
    // one whose normals, uvs or colours do not fit only loses those.
    Primitive &Read(int meshIndex, int primIndex) {
        auto key = std::make_pair(meshIndex, primIndex);
        auto found = primitives.find(key);
        if (found != primitives.end()) return found->second;
        // Entered before anything is read, so that each early return below leaves an unusable
        // entry behind and the work is not tried again.
        Primitive &p = primitives[key];
        const tinygltf::Primitive &g = m.meshes[(size_t)meshIndex].primitives[(size_t)primIndex];
        std::string why;
        auto attribute = [&](const char *name) {
            auto it = g.attributes.find(name);
            return it == g.attributes.end() ? -1 : it->second;
        };
        auto draco = g.extensions.find("KHR_draco_mesh_compression");
        if (draco != g.extensions.end()) {
            if (!Draco(g, draco->second, p, why)) Problem(why);
            return p;
        }
        int position = attribute("POSITION"), got = 0;
        if (position < 0) {
            Problem("a primitive without positions");
            return p;
        }
        if (!ReadFloats(m, position, 3, 3, p.positions, got, why)) {
            Problem(why);
            return p;
        }
        const size_t count = p.positions.size() / 3;
        if (g.indices >= 0) {
            if (!ReadIndices(m, g.indices, p.indices, why)) {
                Problem(why);
                return p;
            }
            // Every index is checked here, once, before strips and fans are unrolled; Triangles
            // only rearranges the values and cannot bring in new ones.
            for (uint32_t i : p.indices)
                if (i >= count) {
                    Problem("an index past the primitive's points");
                    return p;
                }
        } else {
            // Without an index list the points are taken in the order they are stored.
            p.indices.resize(count);
            for (size_t i = 0; i < count; ++i) p.indices[i] = (uint32_t)i;
        }
        // Points and lines end here as unusable without being reported as a problem, since they
        // were counted as not drawn.
        if (!Triangles(g.mode, p.indices)) return p;
        p.material = g.material >= 0 && (size_t)g.material < m.materials.size() ? g.material : -1;
        // Optional attributes that do not fit are left out, not the primitive.
        std::vector<float> values;
        int normal = attribute("NORMAL");
        if (normal >= 0 && ReadFloats(m, normal, 3, 3, values, got, why) && values.size() == count * 3)
            p.normals.swap(values);
        // Only the set of coordinates that the base colour texture asks for is read, so the
        // material has to be settled first. Without a material it is set 0.
        int set = p.material >= 0 ? m.materials[(size_t)p.material].pbrMetallicRoughness.baseColorTexture.texCoord : 0;
        int uv = attribute(("TEXCOORD_" + std::to_string(set)).c_str());
        if (uv >= 0 && ReadFloats(m, uv, 2, 2, values, got, why) && values.size() == count * 2) {
            // glTF counts v down from the top, the store up from the bottom: 0.25 becomes 0.75.
            for (size_t i = 1; i < values.size(); i += 2) values[i] = 1 - values[i];
            p.uvs.swap(values);
        }
        int colour = attribute("COLOR_0");
        // `got` tells whether the file stores three or four components, and the values are stepped
        // through by it.
        if (colour >= 0 && ReadFloats(m, colour, 3, 4, values, got, why) && values.size() == count * (size_t)got) {
            p.colours.resize(count);
            for (size_t i = 0; i < count; ++i) p.colours[i] = PackColour(&values[i * (size_t)got], got);
        }
        p.usable = !p.indices.empty();
        return p;
    }

    // A primitive compressed by KHR_draco_mesh_compression: its buffer view
    // decoded by the Draco library, every index and value checked here.
    bool Draco(const tinygltf::Primitive &g, const tinygltf::Value &ext, Primitive &p, std::string &why) {
        const tinygltf::Value &view = ext.Get("bufferView");
        const tinygltf::Value &ids = ext.Get("attributes");
        const int v = view.IsInt() ? view.Get<int>() : -1;
        const size_t length = v >= 0 && (size_t)v < m.bufferViews.size() ? m.bufferViews[(size_t)v].byteLength : 0;
        // The whole view is asked for as one element of its full length, so ViewBytes checks it
        // all at once. A length of 0 covers a bad view number and an empty view alike.
        const unsigned char *bytes = length ? ViewBytes(m, v, 0, 1, length, length) : nullptr;
        if (!bytes || !ids.IsObject()) {
            why = "a compressed primitive without its data";
            return false;
        }
        draco::DecoderBuffer buffer;
        // Init does not copy the bytes; they belong to the model, which outlives the decoding.
        buffer.Init(reinterpret_cast<const char *>(bytes), length);
        draco::Decoder decoder;
        auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
        if (!decoded.ok() || !decoded.value()) {
            why = "a compressed primitive that does not decode";
            return false;
        }
        const draco::Mesh &mesh = *decoded.value();
        const uint32_t points = mesh.num_points();
        // The counts come out of the compressed data, so they are held to the bounds before any
        // array is sized by them.
        if (points > MaxPoints || (uint64_t)mesh.num_faces() * 3 > 3 * MaxPoints) {
            why = "a compressed primitive too large";
            return false;
        }
        int got = 0;
        if (!DracoAttribute(mesh, ids, "POSITION", 3, p.positions, got, why)) {
            if (why.empty()) why = "a compressed primitive without positions";
            return false;
        }
        // Positions may decode with a fourth component. The first three of each are packed
        // together, because the rest of the reader expects three floats a point.
        if (got != 3) {
            std::vector<float> xyz((size_t)points * 3);
            for (uint32_t i = 0; i < points; ++i)
                for (int c = 0; c < 3; ++c) xyz[(size_t)i * 3 + c] = p.positions[(size_t)i * got + c];
            p.positions.swap(xyz);
        }
        p.indices.resize((size_t)mesh.num_faces() * 3);
        for (uint32_t f = 0; f < mesh.num_faces(); ++f) {
            const draco::Mesh::Face &face = mesh.face(draco::FaceIndex(f));
            for (int k = 0; k < 3; ++k) {
                // Checked for each corner, since the decoded faces are used as they are from here
                // on.
                if (face[k].value() >= points) {
                    why = "a compressed face past its points";
                    return false;
                }
                p.indices[(size_t)f * 3 + k] = face[k].value();
            }
        }
        // Faces of a triangle list already come in whole threes and skip the conversion. A true
        // result with `usable` still false means points or lines, or an unknown mode that
        // Triangles itself reported.
        if (g.mode != TINYGLTF_MODE_TRIANGLES && !Triangles(g.mode, p.indices)) return true;
        p.material = g.material >= 0 && (size_t)g.material < m.materials.size() ? g.material : -1;
        std::vector<float> values;
        // Reasons for optional attributes go nowhere, so that a bad normal does not count the
        // primitive as unreadable.
        std::string ignored;
        if (DracoAttribute(mesh, ids, "NORMAL", 3, values, got, ignored) && got == 3) p.normals.swap(values);
        int set = p.material >= 0 ? m.materials[(size_t)p.material].pbrMetallicRoughness.baseColorTexture.texCoord : 0;
        if (DracoAttribute(mesh, ids, ("TEXCOORD_" + std::to_string(set)).c_str(), 2, values, got, ignored) &&
            got == 2) {
            for (size_t i = 1; i < values.size(); i += 2) values[i] = 1 - values[i];
            p.uvs.swap(values);
        }
        if (DracoAttribute(mesh, ids, "COLOR_0", 3, values, got, ignored)) {
            p.colours.resize(points);
            for (uint32_t i = 0; i < points; ++i) p.colours[i] = PackColour(&values[(size_t)i * got], got);
        }
        p.usable = !p.indices.empty();
        return true;
    }

    // Adds one mesh to the result for each usable primitive of the node's mesh, in world space.
    // Uses up one of the placings counted in the first pass, so it must be called exactly as often
    // as Visit counted.
    void Emit(const tinygltf::Node &node, int meshIndex, const Matrix &world) {
        const tinygltf::Mesh &mesh = m.meshes[(size_t)meshIndex];
        // Normals go through the inverse transpose of the upper 3 x 3 (its
        // cofactors; the scale does not matter, they are made unit later).
        const double *a = world.m;
        double n[9];
        // For a scale of 2, 1, 1 this gives n[0] = 1, n[4] = 2 and n[8] = 2. A normal along 1, 1,
        // 0 then turns to 1, 2, 0, leaning away from the stretched axis as the surface does.
        n[0] = a[5] * a[10] - a[6] * a[9];
        n[1] = a[6] * a[8] - a[4] * a[10];
        n[2] = a[4] * a[9] - a[5] * a[8];
        n[3] = a[2] * a[9] - a[1] * a[10];
        n[4] = a[0] * a[10] - a[2] * a[8];
        n[5] = a[1] * a[8] - a[0] * a[9];
        n[6] = a[1] * a[6] - a[2] * a[5];
        n[7] = a[2] * a[4] - a[0] * a[6];
        n[8] = a[0] * a[5] - a[1] * a[4];
        const double det = a[0] * n[0] + a[4] * n[3] + a[8] * n[6];
        bool identity = true;
        const Matrix one = Identity();
        // An exact comparison: only a transform that changes nothing lets positions and normals be
        // handed over as they are, without arithmetic on them.
        for (int i = 0; i < 16; ++i) identity = identity && a[i] == one.m[i];
        // The last node that places this mesh takes its data instead of a copy.
        const bool last = --uses[(size_t)meshIndex] <= 0;
        for (size_t k = 0; k < mesh.primitives.size(); ++k) {
            Primitive &p = Read(meshIndex, (int)k);
            if (!p.usable) continue;
            const size_t count = p.positions.size() / 3;
            // A primitive that does not fit is skipped but the loop goes on, so a smaller one
            // after it may still be placed.
            if (points + count > pointBound || (long long)out.meshes.size() >= MaxInstances) {
                ++instancesLeftOut;
                continue;
            }
            points += count;
            ImportMesh im;
            im.name = !node.name.empty()   ? node.name
                      : !mesh.name.empty() ? mesh.name
                                           : "mesh " + std::to_string(meshIndex);
            im.material = p.material;
            if (identity) {
                im.positions = last ? std::move(p.positions) : p.positions;
                im.normals = last ? std::move(p.normals) : p.normals;
            } else {
                im.positions.resize(count * 3);
                for (size_t i = 0; i < count; ++i) {
                    const float *q = &p.positions[i * 3];
                    // The matrix is stored by columns, so row r is made of entries r, 4 + r, 8 + r
                    // and 12 + r, the last being the translation.
                    for (int r = 0; r < 3; ++r)
                        im.positions[i * 3 + r] = (float)(a[r] * q[0] + a[4 + r] * q[1] + a[8 + r] * q[2] + a[12 + r]);
                }
            }
            if (!identity && !p.normals.empty()) {
                im.normals.resize(count * 3);
                for (size_t i = 0; i < count; ++i) {
                    const float *q = &p.normals[i * 3];
                    double v[3];
                    for (int r = 0; r < 3; ++r) v[r] = n[r * 3] * q[0] + n[r * 3 + 1] * q[1] + n[r * 3 + 2] * q[2];
                    double len = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                    // A normal of zero length stays zero instead of being divided by 0.
                    for (int r = 0; r < 3; ++r) im.normals[i * 3 + r] = len > 0 ? (float)(v[r] / len) : 0.0f;
                }
            }
            // Moving has to wait until positions and normals were transformed, because those loops
            // still read from `p`. The entry is marked unusable afterwards, as its arrays are now
            // empty.
            if (last) {
                im.uvs = std::move(p.uvs);
                im.colours = std::move(p.colours);
                im.indices = std::move(p.indices);
                p.usable = false;
            } else {
                im.uvs = p.uvs;
                im.colours = p.colours;
                im.indices = p.indices;
            }
            if (det < 0)  // a mirroring transform turns the faces inside out
                for (size_t i = 0; i + 2 < im.indices.size(); i += 3) std::swap(im.indices[i + 1], im.indices[i + 2]);
            out.meshes.push_back(std::move(im));
        }
    }

    void Visit(int index, const Matrix &parent) {
        // Only nodes on the current way down are barred. A node that two parents name is no cycle
        // and is placed once under each.
        if (index < 0 || (size_t)index >= m.nodes.size() || onPath[(size_t)index]) return;  // no cycles
        if (++visits > MaxNodeVisits) {
            ++instancesLeftOut;
            return;
        }
        const tinygltf::Node &node = m.nodes[(size_t)index];
        // The counting pass needs no transforms and passes the parent's on unchanged.
        const Matrix world = counting ? parent : Multiply(parent, NodeMatrix(node));
        if (node.mesh >= 0 && (size_t)node.mesh < m.meshes.size()) {
            if (counting)
                ++uses[(size_t)node.mesh];
            else
                Emit(node, node.mesh, world);
        }
        onPath[(size_t)index] = 1;
        for (int child : node.children) Visit(child, world);
        // Cleared on the way back up, so that the node can be reached again by another way and the
        // second pass starts with no marks.
        onPath[(size_t)index] = 0;
    }

    void Scene() {
        std::vector<int> roots;
        // A default scene that is absent or does not exist falls back to the first.
        int scene = m.defaultScene >= 0 && (size_t)m.defaultScene < m.scenes.size() ? m.defaultScene : 0;
        if ((size_t)scene < m.scenes.size()) {
            roots = m.scenes[(size_t)scene].nodes;
        } else {
            // No scene: every node that is no other's child.
            std::vector<char> child(m.nodes.size(), 0);
            for (const tinygltf::Node &n : m.nodes)
                for (int c : n.children)
                    if (c >= 0 && (size_t)c < child.size()) child[(size_t)c] = 1;
            for (size_t i = 0; i < m.nodes.size(); ++i)
                if (!child[i]) roots.push_back((int)i);
        }
        // First how often each mesh is placed, then the placing.
        uses.assign(m.meshes.size(), 0);
        counting = true;
        for (int r : roots) Visit(r, Identity());
        counting = false;
        // Both passes must stop at the same node, or the counts in `uses` would not match the
        // placings; so the second starts from zero visits as well. What the first pass left out is
        // forgotten too, or it would be reported twice.
        visits = 0;
        instancesLeftOut = 0;
        for (int r : roots) Visit(r, Identity());
    }
};

std::string FirstLine(const std::string &text) {
    std::string line = text.substr(0, text.find('\n'));
    // 157 characters and three dots make 160, the longest line that is let through whole.
    if (line.size() > 160) line = line.substr(0, 157) + "...";
    return line;
}

}  // namespace

// Maps the file, checks its JSON, lets tinygltf load it, then reads the materials and places the
// meshes. Materials come before the nodes, and the result is expected to be empty on entry. Parts
// that cannot be used end up in `out.warning`; false is for files that do not load or hold nothing
// to show.
bool ReadGLTF(const char *path, const char *folder, ImportedModel &out, std::string &error) {
    MappedFile file;
    std::string why;
    if (!file.Map(path, MaxFileBytes, why)) {
        error = "This glTF file " + why;
        return false;
    }
    // The file as mapped, or as rewritten below.
    std::vector<unsigned char> own;
    const unsigned char *data = file.bytes ? file.bytes : reinterpret_cast<const unsigned char *>("");
    size_t size = file.size;
    const bool binary = size >= 4 && memcmp(data, "glTF", 4) == 0;
    const char *json = reinterpret_cast<const char *>(data);
    size_t jsonBytes = size;
    if (binary) {
        // The JSON chunk comes first; tinygltf checks the rest of the layout.
        uint32_t chunk = 0, type = 0;
        // A binary file starts with a header of 12 bytes, then the first chunk's length at 12, its
        // type at 16 and its content from 20.
        if (size >= 20) {
            memcpy(&chunk, data + 12, 4);
            memcpy(&type, data + 16, 4);
        }
        json = reinterpret_cast<const char *>(data) + 20;
        // A first chunk of another type, or one longer than the file, counts as no JSON. The check
        // below then passes it on, and tinygltf gives the reason.
        jsonBytes = size >= 20 && type == 0x4E4F534A && chunk <= size - 20 ? chunk : 0;
    }
    std::string rewritten, unknown;
    if (!CheckBufferViews(json, jsonBytes, rewritten, unknown, why)) {
        error = "This glTF file cannot be read: " + why;
        return false;
    }
    if (!rewritten.empty()) {
        if (binary) {
            // The same file with the new JSON chunk (padded to 4 bytes).
            while (rewritten.size() % 4) rewritten += ' ';
            // Rebuilt in the order of the layout: the 12 header bytes, the new length and type,
            // the new JSON, then everything that followed the old chunk. A JSON of 101 bytes is
            // padded to 104, and that padded length is what the chunk states.
            own.assign(data, data + 12);
            const uint32_t chunk = (uint32_t)rewritten.size(), type = 0x4E4F534A;
            own.insert(own.end(), (const unsigned char *)&chunk, (const unsigned char *)&chunk + 4);
            own.insert(own.end(), (const unsigned char *)&type, (const unsigned char *)&type + 4);
            own.insert(own.end(), rewritten.begin(), rewritten.end());
            own.insert(own.end(), data + 20 + jsonBytes, data + size);
            // The header states the length of the whole file at offset 8, which has changed with
            // the JSON.
            const uint32_t total = (uint32_t)own.size();
            memcpy(own.data() + 8, &total, 4);
            // Taken only after the last insert, since each insert may move the vector's storage.
            json = reinterpret_cast<const char *>(own.data()) + 20;
            jsonBytes = chunk;
        } else {
            own.assign(rewritten.begin(), rewritten.end());
            json = reinterpret_cast<const char *>(own.data());
            jsonBytes = own.size();
        }
        // From here on the loader reads from `own`, which must stay untouched until loading is
        // done.
        data = own.data();
        size = own.size();
    }

    Companions companions;
    companions.folder = folder && folder[0] ? folder : ".";
    tinygltf::TinyGLTF loader;
    tinygltf::FsCallbacks fs = {BufferExists, ExpandBufferPath, ReadBuffer, WriteNothing, &companions};
    loader.SetFsCallbacks(fs);
    loader.SetImageLoader(KeepEncodedImage, nullptr);
    tinygltf::Model model;
    std::string err, warn;
    bool ok;
    // Companion names are resolved by ExpandBufferPath, against the folder.
    if (binary)
        ok = loader.LoadBinaryFromMemory(&model, &err, &warn, data, (unsigned int)size, "");
    else
        ok = loader.LoadASCIIFromString(&model, &err, &warn, json, (unsigned int)jsonBytes, "");
    if (!ok) {
        // A refused buffer name tells the user more than the loader's own message, so it goes
        // first.
        if (!companions.refused.empty())
            error = "This glTF file names a buffer that is not in its folder: " + FirstLine(companions.refused);
        else
            error = "This glTF file cannot be read: " + FirstLine(err.empty() ? "no model in it" : err);
        if (!unknown.empty()) error += " (it needs " + unknown + ", which is not supported)";
        return false;
    }
    // Companion buffers count as part of the file here, so a small .gltf with large buffers gets
    // the points its data justifies.
    const uint64_t fileBytes = size + companions.bytesRead;
    // Swapping with an empty vector gives the memory back at once, before the meshes are built.
    // `data` and `json` may point into it and must not be used below.
    std::vector<unsigned char>().swap(own);

    out.up = UpAxis::Y;
    std::vector<int> imageSlots(model.images.size(), -1);
    std::string notes = unknown.empty() ? std::string() : "needs " + unknown + ", which is not supported";
    ReadMaterials(model, out, imageSlots, notes);
    Reader reader(model, out);
    // Inputs of up to 16 KiB get the least bound, 1,048,576 points; from 256 KiB on the full
    // 16,777,216 apply, and in between it is 64 for each byte.
    reader.pointBound = PointBound(fileBytes);
    reader.Scene();

    if (reader.unreadable)
        notes += std::string(notes.empty() ? "" : "; ") + std::to_string(reader.unreadable) + " primitives left out (" +
                 reader.firstProblem + ")";
    if (reader.instancesLeftOut)
        notes += std::string(notes.empty() ? "" : "; ") + std::to_string(reader.instancesLeftOut) +
                 " instances past the size limit left out";
    out.warning = notes;
    // A model of points or lines alone still succeeds, with its counts set and no meshes, so
    // callers must be ready for an empty mesh list.
    if (out.meshes.empty() && !out.pointsNotDrawn && !out.linesNotDrawn) {
        error = "This glTF file holds no triangles" + (notes.empty() ? std::string() : ": " + notes);
        return false;
    }
    return true;
}
