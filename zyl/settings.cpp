// The library's settings: integers read from zylhw.ini in the user's
// settings folder, with the rules of a Windows profile file (names compared
// without regard to case, blanks around names and values ignored).

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "render/zyl.h"

namespace {

std::string SettingsPath() {
    const char *xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/kelmar/zylhw.ini";
    const char *home = getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/kelmar/zylhw.ini";
    return std::string();
}

std::string Trim(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && isspace((unsigned char)s[b])) b++;
    while (e > b && isspace((unsigned char)s[e - 1])) e--;
    return s.substr(b, e - b);
}

bool SameName(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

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
    std::string path = SettingsPath();
    if (path.empty()) return 0;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::string line;
    bool inSection = false;
    int result = 0;
    int ch;
    bool done = false;
    while (!done) {
        line.clear();
        while ((ch = fgetc(f)) != EOF && ch != '\n') line.push_back((char)ch);
        if (ch == EOF) done = true;
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';') continue;
        if (t[0] == '[') {
            size_t close = t.find(']');
            inSection = close != std::string::npos && SameName(Trim(t.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection) continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos || !SameName(Trim(t.substr(0, eq)), key)) continue;
        // The first entry of a key decides, as in a profile file.
        int v;
        if (ParseInt(Trim(t.substr(eq + 1)), &v)) {
            *value = v;
            result = 1;
        }
        break;
    }
    fclose(f);
    return result;
}
