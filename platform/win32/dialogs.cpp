// The common dialogs' side that holds whatever shows them: GetOpenFileNameA's
// flags, filter pairs, the checks on the chosen name and the copy into the
// caller's buffers, ChooseColorA's answer, and CommDlgExtendedError. The
// dialogs themselves are the backend's (PlatformRunOpenDialog,
// PlatformRunColourDialog), reached through the backend table.
#include <sys/stat.h>

#include <string.h>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"

namespace {

struct Dialogs {
    DWORD lastError = 0;
};

Dialogs &D() {
    static Dialogs d;
    return d;
}

bool Exists(const std::string &path, bool folderOnly) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    return folderOnly ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

// The checks Windows makes on the typed name, and the copy into the
// caller's buffers. False (and the reason in CommDlgExtendedError) when the
// path cannot be given back.
BOOL Deliver(LPOPENFILENAMEA ofn, std::string path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The extension is added only to a name with no dot at all: with "txt", "notes" becomes
    // "notes.txt" and "a.b" stays as it is. Path and name must grow together, because the file
    // offset is later taken from the difference of their lengths.
    if (ofn->lpstrDefExt && *ofn->lpstrDefExt && !name.empty() && name.find('.') == std::string::npos) {
        path += std::string(".") + ofn->lpstrDefExt;
        name += std::string(".") + ofn->lpstrDefExt;
    }
    // "/a/b.txt" gives "/a"; "/b.txt" has its slash at 0 and keeps one character, "/", since an
    // empty folder name would fail the check; a bare name is checked against ".".
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
    // A missing folder or file returns FALSE with lastError still 0, so the caller sees the same
    // result as a cancel.
    if ((ofn->Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !Exists(folder, true)) return FALSE;
    if ((ofn->Flags & OFN_FILEMUSTEXIST) && !Exists(path, false)) return FALSE;
    // The extra one is the terminating zero: a path of 259 characters needs nMaxFile of at least
    // 260. Nothing has been written to the caller's buffers at this point.
    if (!ofn->lpstrFile || path.size() + 1 > ofn->nMaxFile) {
        D().lastError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    // For "/a/b.txt" the sizes 8 and 5 give offset 3, and the dot at 1 in the name puts the
    // extension at 5, the "t" after it. Without a dot the extension index is that of the
    // terminating zero.
    size_t offset = path.size() - name.size();
    size_t dot = name.find_last_of('.');
    ofn->nFileOffset = (WORD)offset;
    ofn->nFileExtension = (WORD)(dot == std::string::npos ? path.size() : offset + dot + 1);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        // A long title is cut, not refused: "b.txt" with room for 5 becomes "b.tx".
        size_t n = name.size() < ofn->nMaxFileTitle - 1 ? name.size() : ofn->nMaxFileTitle - 1;
        memcpy(ofn->lpstrFileTitle, name.c_str(), n);
        ofn->lpstrFileTitle[n] = 0;
    }
    return TRUE;
}

}  // namespace

namespace plat {

std::vector<std::pair<std::string, std::string>> FilterPairs(LPCSTR filter) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!filter) return pairs;
    const char *p = filter;
    while (*p) {
        std::string text = p;
        p += text.size() + 1;
        // A text with no pattern after it ends the list and is dropped.
        if (!*p) break;
        std::string pattern = p;
        p += pattern.size() + 1;
        pairs.emplace_back(text, pattern);
    }
    return pairs;
}

void ResetDialogs() { D() = Dialogs(); }

}  // namespace plat

BOOL PlatformDeliverFileName(LPOPENFILENAMEA ofn, const std::string &path) { return Deliver(ofn, path); }

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) {
    D().lastError = 0;
    if (!ofn) return FALSE;
    return PlatformCurrentBackend().getOpenFileName(ofn);
}

BOOL ChooseColorA(LPCHOOSECOLORA cc) {
    D().lastError = 0;
    if (!cc) return FALSE;
    return PlatformCurrentBackend().chooseColour(cc);
}

DWORD CommDlgExtendedError(void) { return D().lastError; }
