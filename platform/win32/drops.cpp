// Dropped files: the HDROP that WM_DROPFILES carries and the calls that
// read and free it.
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "platform/backend.h"

struct HDROP__ {
    std::vector<std::string> files;
    POINT point;
    bool inClient;
};

namespace {

// Drops handed out and not yet finished; anything else is no drop.
std::set<HDROP> &LiveDrops() {
    static std::set<HDROP> drops;
    return drops;
}

bool Live(HDROP drop) { return drop && LiveDrops().count(drop) != 0; }

}  // namespace

void plat::QueueDrop(HWND hwnd, const std::vector<std::string> &files, POINT point, bool inClient) {
    HDROP drop = new HDROP__{files, point, inClient};
    LiveDrops().insert(drop);
    QueueInput(hwnd, WM_DROPFILES, (WPARAM)drop, 0);
}

UINT DragQueryFileA(HDROP drop, UINT index, LPSTR file, UINT size) {
    if (!Live(drop)) return 0;
    if (index == 0xFFFFFFFFu) return (UINT)drop->files.size();
    if (index >= drop->files.size()) return 0;
    const std::string &name = drop->files[index];
    if (!file) return (UINT)name.size();
    if (size == 0) return 0;
    size_t n = name.size() < size - 1 ? name.size() : size - 1;
    memcpy(file, name.data(), n);
    file[n] = 0;
    return (UINT)n;
}

BOOL DragQueryPoint(HDROP drop, LPPOINT point) {
    if (!Live(drop) || !point) return FALSE;
    *point = drop->point;
    return drop->inClient ? TRUE : FALSE;
}

void DragFinish(HDROP drop) {
    if (!Live(drop)) return;
    LiveDrops().erase(drop);
    delete drop;
}
