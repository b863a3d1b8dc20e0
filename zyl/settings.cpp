// The library's settings: integers read from zylhw.ini in the user's
// settings folder, with the rules of a Windows profile file (names compared
// without regard to case, blanks around names and values ignored).

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "settings/settings.h"
#include "zyl/zyl.h"

namespace {

// A whole decimal integer with an optional sign, within int range.
bool ParseInt(const std::string &text, int *out) {
    if (text.empty()) return false;
    const char *s = text.c_str();
    char *end = nullptr;
    errno = 0;
    long v = strtol(s, &end, 10);
    if (end == s || *end != '\0' || errno == ERANGE) return false;
    if (!isdigit((unsigned char)s[0]) && s[0] != '-' && s[0] != '+') return false;
    if (v < -2147483647L - 1 || v > 2147483647L) return false;
    *out = (int)v;
    return true;
}

}  // namespace

extern "C" int zyl_get_ini_int(int *value, int defaultValue, const char *section, const char *key) {
    if (!value) return 0;
    *value = defaultValue;
    if (!section || !key) return 0;
    std::vector<std::string> lines;
    const settings::Read read = settings::ReadLines(settings::Folder() + "/zylhw.ini", &lines);
    if (read != settings::Read::Ok && read != settings::Read::TooLarge) return 0;
    // The first entry of a key decides, as in a profile file.
    std::string text;
    int v;
    if (!settings::FindValue(lines, section, key, &text) || !ParseInt(text, &v)) return 0;
    *value = v;
    return 1;
}
