// Settings files in the Windows .ini format: "[section]" lines and
// "key=value" lines, names compared without case. Writing keeps every other
// section, key, comment and blank line as it was.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/win32/win32.h"
#include "settings/settings.h"

namespace {

using settings::KeyOf;
using settings::SameName;

// A bare name lives in the settings folder, as Windows keeps bare names in
// its own folder.
bool IsBare(const std::string &name) {
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

std::string ProfilePath(const char *fileName) {
    std::string name(fileName);
    return IsBare(name) ? settings::Folder() + "/" + name : name;
}

bool IsSection(const std::string &line, std::string *name) {
    bool named = false;
    return settings::SectionOf(line, name, &named);
}

// Writes through a temporary file of its own and a rename.
using settings::WriteLines;

}  // namespace

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
    if (!fileName || !*fileName) return FALSE;
    // Windows flushes its cache for an all-null call; there is no cache here.
    if (!section) return key == NULL && value == NULL ? TRUE : FALSE;
    if (IsBare(fileName)) settings::MakeFolder(settings::Folder());
    std::string path = ProfilePath(fileName);
    std::vector<std::string> lines;
    // A file that is not a regular one, or too large to be read whole, is
    // left alone: rewriting it would lose what was not read.
    const settings::Read read = settings::ReadLines(path, &lines);
    if (read != settings::Read::Ok && read != settings::Read::Missing) return FALSE;

    // Find the section: [begin, end) are its lines after the header.
    size_t header = lines.size(), end = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (!IsSection(lines[i], &name)) continue;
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
        if (!settings::Trim(lines[i]).empty()) last = i;
    }
    if (!value) return TRUE;
    lines.insert(lines.begin() + (long)last + 1, std::string(key) + "=" + value);
    return WriteLines(path, lines) ? TRUE : FALSE;
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR fileName) {
    if (!section || !key || !fileName) return (UINT)defaultValue;
    std::vector<std::string> lines;
    const settings::Read read = settings::ReadLines(ProfilePath(fileName), &lines);
    std::string v;
    if ((read != settings::Read::Ok && read != settings::Read::TooLarge) ||
        !settings::FindValue(lines, section, key, &v))
        return (UINT)defaultValue;
    char *endp = nullptr;
    long n = strtol(v.c_str(), &endp, 10);
    return endp == v.c_str() ? (UINT)defaultValue : (UINT)n;
}
