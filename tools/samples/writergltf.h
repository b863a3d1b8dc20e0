// A small writer of glTF 2.0 files, for the sample models and the tests'
// fixtures: binary data goes into one buffer through views and accessors;
// the rest of the JSON (meshes, nodes, materials) is written by the caller
// as text, so a test can write a malformed file as easily as a sound one.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace wgltf {

enum Component { Byte = 5120, UByte = 5121, Short = 5122, UShort = 5123, UInt = 5125, Float = 5126 };

inline std::string Base64(const std::vector<uint8_t> &in) {
    static const char *abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        uint32_t v = (uint32_t)in[i] << 16 | (i + 1 < in.size() ? (uint32_t)in[i + 1] << 8 : 0) |
                     (i + 2 < in.size() ? in[i + 2] : 0);
        out += abc[v >> 18 & 63];
        out += abc[v >> 12 & 63];
        out += i + 1 < in.size() ? abc[v >> 6 & 63] : '=';
        out += i + 2 < in.size() ? abc[v & 63] : '=';
    }
    return out;
}

class Writer {
public:
    // Raw bytes as one view, aligned to 4; returns the view's number.
    int View(const void *data, size_t bytes, int stride = 0) {
        while (bin.size() % 4) bin.push_back(0);
        size_t at = bin.size();
        bin.insert(bin.end(), (const uint8_t *)data, (const uint8_t *)data + bytes);
        views.push_back("{\"buffer\":0,\"byteOffset\":" + std::to_string(at) +
                        ",\"byteLength\":" + std::to_string(bytes) +
                        (stride ? ",\"byteStride\":" + std::to_string(stride) : std::string()) + "}");
        return (int)views.size() - 1;
    }
    // An accessor of `count` elements of `type` ("VEC3") over a new view;
    // `extra` is added to its JSON as is (",\"sparse\":{...}").
    int Accessor(const void *data, size_t count, Component component, const char *type, bool normalized = false,
                 const std::string &extra = std::string()) {
        int comps = !strcmp(type, "SCALAR") ? 1 : !strcmp(type, "VEC2") ? 2 : !strcmp(type, "VEC3") ? 3 : 4;
        int size = component == Byte || component == UByte ? 1 : component == Short || component == UShort ? 2 : 4;
        int view = data ? View(data, count * comps * size) : -1;
        return Raw("{" + (view >= 0 ? "\"bufferView\":" + std::to_string(view) + "," : std::string()) +
                   "\"componentType\":" + std::to_string(component) + ",\"count\":" + std::to_string(count) +
                   ",\"type\":\"" + type + "\"" + (normalized ? ",\"normalized\":true" : "") + extra + "}");
    }
    int Floats(const std::vector<float> &v, const char *type) {
        int comps = !strcmp(type, "SCALAR") ? 1 : !strcmp(type, "VEC2") ? 2 : !strcmp(type, "VEC3") ? 3 : 4;
        return Accessor(v.data(), v.size() / comps, Float, type);
    }
    int Indices(const std::vector<uint32_t> &v) { return Accessor(v.data(), v.size(), UInt, "SCALAR"); }
    // An accessor written as given.
    int Raw(const std::string &json) {
        accessors.push_back(json);
        return (int)accessors.size() - 1;
    }

    // The whole file's JSON; `rest` holds the other top-level members
    // ("\"meshes\":[...],\"nodes\":[...]"), `bufferUri` the buffer's
    // "uri" member (empty for a GLB's own chunk).
    std::string Json(const std::string &rest, const std::string &bufferUri) const {
        std::string j = "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) +
                        (bufferUri.empty() ? "" : ",\"uri\":\"" + bufferUri + "\"") + "}]";
        j += ",\"bufferViews\":[" + Join(views) + "],\"accessors\":[" + Join(accessors) + "]";
        if (!rest.empty()) j += "," + rest;
        return j + "}";
    }
    // The buffer inline as a data: URI.
    std::string DataUri() const { return "data:application/octet-stream;base64," + Base64(bin); }

    // A .glb: the JSON chunk and the buffer's chunk.
    std::vector<uint8_t> Glb(const std::string &rest) const {
        std::string j = Json(rest, "");
        while (j.size() % 4) j += ' ';
        std::vector<uint8_t> b = bin;
        while (b.size() % 4) b.push_back(0);
        std::vector<uint8_t> out;
        auto u32 = [&](uint32_t v) {
            for (int s = 0; s < 32; s += 8) out.push_back(uint8_t(v >> s));
        };
        out.insert(out.end(), {'g', 'l', 'T', 'F'});
        u32(2);
        u32((uint32_t)(12 + 8 + j.size() + 8 + b.size()));
        u32((uint32_t)j.size());
        u32(0x4E4F534A);
        out.insert(out.end(), j.begin(), j.end());
        u32((uint32_t)b.size());
        u32(0x004E4942);
        out.insert(out.end(), b.begin(), b.end());
        return out;
    }

    std::vector<uint8_t> bin;
    std::vector<std::string> views, accessors;

private:
    static std::string Join(const std::vector<std::string> &parts) {
        std::string s;
        for (const std::string &p : parts) s += (s.empty() ? "" : ",") + p;
        return s;
    }
};

}  // namespace wgltf
