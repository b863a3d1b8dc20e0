// kelmar-info [--json | --textures] [-v] FILE...: reads each model as the viewer
// does (reader, normals, bounds for a 640 x 480 view, buffers, split,
// binding, the lookup of texture files) and prints what the store holds, or
// with --textures only which file each material's maps come from. A file the reader refuses gives its message on
// standard error and a non-zero exit status; the other files are still read.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "model/model.h"
#include "model/open.h"
#include "platform/platform.h"
#ifdef KELMAR_INFO_TEXTURES
#include "render/texture.h"
#endif

#ifndef KELMAR_VERSION
#define KELMAR_VERSION "0"
#endif

namespace {

const char kUsage[] =
    "Usage: kelmar-info [--json | --textures] [-v] FILE...\n"
    "Prints what the viewer reads from each 3D Studio model, without a display.\n"
    "\n"
    "      --json      one JSON object per file\n"
    "      --textures  each material's maps and the file each one is read from\n"
    "  -v, --verbose   show the reader's trace on standard error (also KELMAR_DEBUG=1)\n"
    "  -h, --help      show this text and exit\n"
    "      --version   show the version and exit\n"
    "\n"
    "A file whose name starts with - can be given as ./-name, or after --.\n"
    "Exit status: 0 when every file was read, 1 when one could not be, 2 on a bad\n"
    "command line (an unknown option, no file).\n";

// The length of the UTF-8 sequence at p (1 to 4), or 0 when it is none:
// no overlong forms, no surrogates, nothing above U+10FFFF.
int Utf8Length(const unsigned char *p) {
    const unsigned c = p[0];
    int n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (c >= 0xF5 || !n) return 0;
    for (int k = 1; k < n; ++k)
        if ((p[k] & 0xC0) != 0x80) return 0;
    if (n == 3 && ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0))) return 0;
    if (n == 4 && ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90))) return 0;
    return n;
}

bool ValidUtf8(const char *s) {
    for (const unsigned char *p = (const unsigned char *)s; *p;) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const int n = Utf8Length(p);
        if (!n) return false;
        p += n;
    }
    return true;
}

std::string Json(const char *s) {
    // Names and paths that are valid UTF-8 go out as the same characters;
    // others are bytes of no known encoding, each kept as one code point.
    const bool utf8 = ValidUtf8(s);
    std::string out = "\"";
    for (const unsigned char *p = (const unsigned char *)s; *p; ++p) {
        switch (*p) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (utf8 && *p >= 0x80) {
                out += (char)*p;
            } else if (*p < 0x20 || *p >= 0x7F) {
                // Names are bytes of no declared encoding: keep each byte as one code point.
                char esc[8];
                snprintf(esc, sizeof esc, "\\u%04x", *p);
                out += esc;
            } else {
                out += (char)*p;
            }
        }
    }
    return out + "\"";
}

// Names as text for a terminal: control characters, DEL and bytes above
// 0x7E appear as \xHH (and a backslash as \\), so that no escape sequence
// in a file reaches the terminal.
std::string Text(const char *s) {
    std::string out;
    for (const unsigned char *p = (const unsigned char *)s; *p; ++p) {
        // The backslash is doubled to keep the output unambiguous: an ESC byte prints as \x1b,
        // while a name that really contains those four characters prints as \\x1b.
        if (*p < 0x20 || *p > 0x7E || *p == '\\') {
            char esc[8];
            if (*p == '\\')
                snprintf(esc, sizeof esc, "\\\\");
            else
                snprintf(esc, sizeof esc, "\\x%02x", *p);
            out += esc;
        } else {
            out += (char)*p;
        }
    }
    return out;
}

// JSON has no NaN or infinity, so these become null, in the text output too. Nine significant
// digits are enough to get the same float back: 0.1f prints as 0.100000001.
std::string Num(float f) {
    if (!isfinite(f)) return "null";
    char b[32];
    snprintf(b, sizeof b, "%.9g", f);
    return b;
}

std::string Vec(float x, float y, float z) { return "[" + Num(x) + "," + Num(y) + "," + Num(z) + "]"; }

// The file that material m's texture (opacity 0) or opacity map comes from, or null.
const char *MapFile(int m, int opacity) {
#ifdef KELMAR_INFO_TEXTURES
    return MaterialMapFile(m, opacity);
#else
    (void)m;
    (void)opacity;
    // A build without KELMAR_INFO_TEXTURES looks nothing up, so JSON shows null for each map's
    // file and --textures reports each named map as "not found".
    return nullptr;
#endif
}

// Materials whose maps the decoding budget left out.
int OverBudget() {
#ifdef KELMAR_INFO_TEXTURES
    return TexturesOverBudget();
#else
    return 0;
#endif
}

// The bare word null stands for no file; a file that is really called null would come out in
// quotes.
std::string JsonOrNull(const char *s) { return s ? Json(s) : "null"; }

// A zero scale counts as 1, as it does when the coordinates are moved.
float Scale(float f) { return f != 0.0f ? f : 1.0f; }

// Needs the model loaded and, in builds with textures, LookUpMaterialMaps already run, as main
// does.
void PrintTextures(const char *file) {
    printf("%s\n", Text(file).c_str());
    for (int m = 0; m < Model.nMaterials; ++m) {
        const MaterialRecord &r = Model.Materials[m];
        printf("  material %d \"%s\":", m, Text(r.szName).c_str());
        // A material without a texture name ends here, so its opacity map is not listed even if it
        // has one.
        if (!r.szTextureMap[0]) {
            printf(" no texture map\n");
            continue;
        }
        const char *texture = MapFile(m, 0);
        // The joined "from ..." string is a temporary that lives until the printf statement ends,
        // so its c_str() stays valid for the call.
        printf(" texture \"%s\" %s", Text(r.szTextureMap).c_str(),
               texture ? ("from " + Text(texture)).c_str() : "not found");
        if (r.bHasOpacityMap) {
            const char *opacity = MapFile(m, 1);
            printf(", opacity \"%s\" %s", Text(r.szOpacityMap).c_str(),
                   opacity ? ("from " + Text(opacity)).c_str() : "not found");
        }
        printf("\n");
    }
}

void PrintJson(const char *file) {
    std::string s =
        "{\"file\":" + Json(file) + ",\"format\":" + Json(ModelFormatName(Model.eFormat)) + ",\"objects\":[";
    for (int i = 0; i < Model.nObjects; ++i) {
        const MeshObject &o = Model.Objects[i];
        s += i ? "," : "";
        s += "{\"name\":" + Json(o.szName) + ",\"vertices\":" + std::to_string(o.nVertices) +
             ",\"faces\":" + std::to_string(o.nFaces) + ",\"mapping\":" + (o.bHasMapping ? "true" : "false") +
             ",\"smoothingGroups\":" + (o.bHasSmoothing ? "true" : "false") + ",\"groups\":[";
        for (int g = 0; g < o.nGroups; ++g) {
            s += g ? "," : "";
            s += "{\"material\":" + Json(o.Groups[g].szMaterialName) +
                 ",\"faces\":" + std::to_string(o.Groups[g].nFaces) + "}";
        }
        s += "]}";
    }
    s += "],\"materials\":[";
    for (int m = 0; m < Model.nMaterials; ++m) {
        const MaterialRecord &r = Model.Materials[m];
        s += m ? "," : "";
        s += "{\"name\":" + Json(r.szName) + ",\"diffuse\":" + Vec(r.fDiffuse[0], r.fDiffuse[1], r.fDiffuse[2]) +
             ",\"transparency\":" + Num(r.fTransparency) + ",\"texture\":" + Json(r.szTextureMap) +
             ",\"opacity\":" + Json(r.szOpacityMap) + ",\"textureFile\":" + JsonOrNull(MapFile(m, 0)) +
             ",\"opacityFile\":" + JsonOrNull(MapFile(m, 1)) + ",\"twoSided\":" + (r.bTwoSided ? "true" : "false") +
             ",\"uvScale\":[" + Num(Scale(r.fUScale)) + "," + Num(Scale(r.fVScale)) + "],\"uvOffset\":[" +
             Num(r.fUOffset) + "," + Num(r.fVOffset) + "]}";
    }
    s += "],\"totalVertices\":" + std::to_string(Model.nTotalVertices) +
         ",\"totalFaces\":" + std::to_string(Model.nTotalFaces) +
         ",\"boxMin\":" + Vec(Model.vBoxMin.x, Model.vBoxMin.y, Model.vBoxMin.z) +
         ",\"boxMax\":" + Vec(Model.vBoxMax.x, Model.vBoxMax.y, Model.vBoxMax.z) +
         ",\"centre\":" + Vec(View.vModelCentre.x, View.vModelCentre.y, View.vModelCentre.z) +
         ",\"viewDistance\":" + Num(View.fViewDistance) + ",\"zoomStep\":" + Num(View.fZoomStep) + ",\"drawLists\":[";
    for (int d = 0; d < Model.nDrawLists; ++d) {
        s += d ? "," : "";
        s += "{\"triangles\":" + std::to_string(DrawLists[d].nTriangles) +
             ",\"material\":" + std::to_string(DrawLists[d].nMaterial) + "}";
    }
    s += "],\"dropped\":{\"objects\":" + std::to_string(Model.nDroppedObjects) +
         ",\"faces\":" + std::to_string(Model.nDroppedFaces) + ",\"chunks\":" + std::to_string(Model.nDroppedChunks) +
         ",\"texturesOverBudget\":" + std::to_string(OverBudget()) +
         "},\"notDrawn\":{\"points\":" + std::to_string(Model.nPointsNotDrawn) +
         ",\"lines\":" + std::to_string(Model.nLinesNotDrawn) + ",\"note\":" + Json(Model.szImportWarning) +
         "},\"damaged\":" + (Model.bDamaged ? "true" : "false") + "}";
    puts(s.c_str());
}

void PrintText(const char *file) {
    printf("%s\n", Text(file).c_str());
    printf("  format %s\n", ModelFormatName(Model.eFormat));
    printf("  %d objects, %d materials, %d vertices, %d faces\n", Model.nObjects, Model.nMaterials,
           Model.nTotalVertices, Model.nTotalFaces);
    if (Model.nDroppedObjects || Model.nDroppedFaces || Model.nDroppedChunks)
        printf("  left out by the limits: %d objects, %d faces, %d chunks\n", Model.nDroppedObjects,
               Model.nDroppedFaces, Model.nDroppedChunks);
    if (Model.bDamaged) printf("  the rest of the file is damaged and was not read\n");
    if (OverBudget()) printf("  %d textures over the decoding budget of the model, drawn untextured\n", OverBudget());
    if (Model.nPointsNotDrawn || Model.nLinesNotDrawn || Model.szImportWarning[0])
        printf("  not drawn: %lld points, %lld lines%s%s\n", Model.nPointsNotDrawn, Model.nLinesNotDrawn,
               Model.szImportWarning[0] ? "; " : "", Text(Model.szImportWarning).c_str());
    for (int i = 0; i < Model.nObjects; ++i) {
        const MeshObject &o = Model.Objects[i];
        printf("  object %d \"%s\": %d vertices, %d faces, %s\n", i, Text(o.szName).c_str(), o.nVertices, o.nFaces,
               o.bHasMapping ? "mapped" : "no mapping");
        for (int g = 0; g < o.nGroups; ++g)
            printf("    group %d: material \"%s\", %d faces\n", g, Text(o.Groups[g].szMaterialName).c_str(),
                   o.Groups[g].nFaces);
    }
    for (int m = 0; m < Model.nMaterials; ++m) {
        const MaterialRecord &r = Model.Materials[m];
        printf("  material %d \"%s\": diffuse %s, transparency %s", m, Text(r.szName).c_str(),
               Vec(r.fDiffuse[0], r.fDiffuse[1], r.fDiffuse[2]).c_str(), Num(r.fTransparency).c_str());
        if (r.szTextureMap[0]) printf(", texture \"%s\"", Text(r.szTextureMap).c_str());
        if (r.bHasOpacityMap) printf(", opacity \"%s\"", Text(r.szOpacityMap).c_str());
        printf("\n");
    }
    printf("  box %s .. %s, centre %s\n", Vec(Model.vBoxMin.x, Model.vBoxMin.y, Model.vBoxMin.z).c_str(),
           Vec(Model.vBoxMax.x, Model.vBoxMax.y, Model.vBoxMax.z).c_str(),
           Vec(View.vModelCentre.x, View.vModelCentre.y, View.vModelCentre.z).c_str());
    printf("  view distance %s, zoom step %s (640 x 480)\n", Num(View.fViewDistance).c_str(),
           Num(View.fZoomStep).c_str());
    for (int d = 0; d < Model.nDrawLists; ++d) {
        const DrawList &l = DrawLists[d];
        if (l.nMaterial == NoMaterial)
            printf("  drawlist %d: %d triangles, material \"%s\" (none, default)\n", d, l.nTriangles,
                   Text(l.szMaterialName).c_str());
        else
            printf("  drawlist %d: %d triangles, material %d \"%s\"\n", d, l.nTriangles, l.nMaterial,
                   Text(l.szMaterialName).c_str());
    }
}

}  // namespace

// The DrawLists bound to their materials, and where textures can be looked
// up, every map's file (missing maps are reported on standard error; that
// is no failure).
static void MaterialsOfInfo(void) {
    BindDrawListMaterials();
#ifdef KELMAR_INFO_TEXTURES
    LookUpMaterialMaps();
#endif
}

const char kUsageLine[] = "Usage: kelmar-info [--json | --textures] [-v] FILE...\n";

// The reader's trace is for -v (or KELMAR_DEBUG=1); a failure it reports
// is always shown.
bool gVerbose = false;

void LogLine(const char *line) {
    if (line && (gVerbose || PlatformIsFailureLine(line))) fputs(line, stderr);
}

[[noreturn]] void Usage(const std::string &problem) {
    fprintf(stderr, "kelmar-info: %s\n%s", problem.c_str(), kUsageLine);
    exit(2);
}

int main(int argc, char **argv) {
    bool json = false, textures = false, optionsDone = false;
    gVerbose = PlatformVerbose();
    std::vector<const char *> paths;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (optionsDone || arg.size() < 2 || arg[0] != '-') {
            paths.push_back(argv[a]);
        } else if (arg == "--") {
            optionsDone = true;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--textures") {
            textures = true;
        } else if (arg == "-v" || arg == "--verbose") {
            gVerbose = true;
        } else if (arg == "--help" || arg == "-h") {
            fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            printf("kelmar-info %s\n", KELMAR_VERSION);
            return 0;
        } else {
            Usage("unknown option " + arg);
        }
    }
    if (paths.empty()) Usage("no FILE given");
    SetModelLogSink(LogLine);
    int failed = 0;
    const ViewState start = View;
    for (const char *path : paths) {
        // Each file on its own, as if it were the first of the run.
        FreeModel();
        View = start;
        View.fViewWidth = 640;
        View.fViewHeight = 480;
        const OpenResult opened = OpenModel(path, {MaterialsOfInfo});
        if (!opened.ok) {
            fprintf(stderr, "kelmar-info: %s: %s: %s\n", path, opened.caption.c_str(), OneLine(opened.text).c_str());
            ++failed;
            continue;
        }
        if (json)
            PrintJson(path);
        else if (textures)
            PrintTextures(path);
        else
            PrintText(path);
    }
    FreeModel();
    return failed ? 1 : 0;
}
