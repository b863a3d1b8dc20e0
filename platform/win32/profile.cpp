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
    // Another program may change the file between our read and our write:
    // the folder is held for both, so neither loses the other's keys.
    std::string folder = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    settings::FolderLock lock(folder.empty() ? "." : folder);
    std::vector<std::string> lines;
    // A file that is not a regular one, or too large to be read whole, is
    // left alone: rewriting it would lose what was not read.
    const settings::Read read = settings::ReadLines(path, &lines);
    if (read != settings::Read::Ok && read != settings::Read::Missing) return FALSE;

    if (!key) {  // delete the whole section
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
        if (header == lines.size()) return TRUE;
        lines.erase(lines.begin() + (long)header, lines.begin() + (long)end);
        return WriteLines(path, lines) ? TRUE : FALSE;
    }
    if (!settings::SetValue(&lines, section, key, value)) return TRUE;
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
