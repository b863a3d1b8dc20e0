// Settings files in the Windows .ini format: "[section]" lines and
// "key=value" lines, names compared without case. Writing keeps every other
// section, key, comment and blank line as it was.
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/win32/win32.h"

namespace {

// A bare name lives in the settings folder, as Windows keeps bare names in
// its own folder.
std::string ProfilePath(const char *fileName) {
    std::string name(fileName);
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return name;
    return std::string(PlatformSettingsFolder()) + "/" + name;
}

std::string Trim(const std::string &text) {
    size_t b = text.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = text.find_last_not_of(" \t\r");
    return text.substr(b, e - b + 1);
}

bool SameName(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

// The section name of a "[name]" line, or false for other lines.
bool SectionOf(const std::string &line, std::string *name) {
    std::string t = Trim(line);
    if (t.size() < 2 || t[0] != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    *name = Trim(t.substr(1, close - 1));
    return true;
}

// The key of a "key=value" line, or false for other lines.
bool KeyOf(const std::string &line, std::string *key, std::string *value) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';') return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    *key = Trim(t.substr(0, eq));
    if (value) *value = Trim(t.substr(eq + 1));
    return true;
}

std::vector<std::string> ReadLines(const std::string &path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Writes through a temporary file and a rename, so a failed write never
// leaves half a settings file behind.
bool WriteLines(const std::string &path, const std::vector<std::string> &lines) {
    std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        for (const auto &line : lines) out << line << '\n';
        out.flush();
        if (!out) {
            remove(temp.c_str());
            return false;
        }
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
    if (!fileName || !*fileName) return FALSE;
    // Windows flushes its cache for an all-null call; there is no cache here.
    if (!section) return key == NULL && value == NULL ? TRUE : FALSE;
    std::string path = ProfilePath(fileName);
    std::vector<std::string> lines = ReadLines(path);

    // Find the section: [begin, end) are its lines after the header.
    size_t header = lines.size(), end = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (!SectionOf(lines[i], &name)) continue;
        if (header == lines.size()) {
            if (SameName(name, section)) header = i;
        } else {
            end = i;
            break;
        }
    }
    bool found = header != lines.size();

    if (!key) {  // delete the whole section
        if (!found) return TRUE;
        lines.erase(lines.begin() + (long)header, lines.begin() + (long)end);
        return WriteLines(path, lines) ? TRUE : FALSE;
    }

    if (!found) {
        if (!value) return TRUE;
        lines.push_back(std::string("[") + section + "]");
        lines.push_back(std::string(key) + "=" + value);
        return WriteLines(path, lines) ? TRUE : FALSE;
    }

    size_t last = header;  // last non-blank line of the section
    for (size_t i = header + 1; i < end; ++i) {
        std::string k;
        if (KeyOf(lines[i], &k, nullptr) && SameName(k, key)) {
            if (value)
                lines[i] = std::string(key) + "=" + value;
            else
                lines.erase(lines.begin() + (long)i);
            return WriteLines(path, lines) ? TRUE : FALSE;
        }
        if (!Trim(lines[i]).empty()) last = i;
    }
    if (!value) return TRUE;
    lines.insert(lines.begin() + (long)last + 1, std::string(key) + "=" + value);
    return WriteLines(path, lines) ? TRUE : FALSE;
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR fileName) {
    if (!section || !key || !fileName) return (UINT)defaultValue;
    bool inSection = false;
    for (const auto &line : ReadLines(ProfilePath(fileName))) {
        std::string name, k, v;
        if (SectionOf(line, &name)) {
            inSection = SameName(name, section);
        } else if (inSection && KeyOf(line, &k, &v) && SameName(k, key)) {
            char *endp = nullptr;
            long n = strtol(v.c_str(), &endp, 10);
            return endp == v.c_str() ? (UINT)defaultValue : (UINT)n;
        }
    }
    return (UINT)defaultValue;
}
