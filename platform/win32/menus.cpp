// Menus and accelerator tables. An HMENU is our own model; the backend
// shows a window's menu bar and is told of every change. Keys act only
// through TranslateAcceleratorA.
#include <string.h>

#include <map>

#include "platform/backend.h"

namespace {

using Item = PlatformMenuItem;

// Items refer to their submenus by handle, not by pointer, so each step down the tree goes through
// Find and a handle that no longer exists is simply not found.
struct Menu {
    bool popup;
    std::vector<Item> items;
};

struct Menus {
    std::map<HMENU, Menu> menus;
    std::map<HACCEL, std::vector<ACCEL>> accels;
    // Menus and accelerator tables share the counter, so a handle of one kind is not found among
    // the other. The first is 0x20010.
    uintptr_t next = 0x20000;
};

Menus &M() {
    static Menus m;
    return m;
}

// The pointer stays good while other menus come and go, since map nodes do not move, but not after
// this menu is destroyed.
Menu *Find(HMENU h) {
    auto it = M().menus.find(h);
    return it == M().menus.end() ? nullptr : &it->second;
}

// Finds an item by position or (searching popups depth first, as Windows
// does) by command.
bool Locate(HMENU h, UINT item, UINT flags, HMENU *owner, int *index, int depth = 0) {
    Menu *m = Find(h);
    // The depth limit bounds the recursion; the menu asked for is depth 0, so items down to depth
    // 16 are reached.
    if (!m || depth > 16) return false;
    // A position counts only in the menu given and is not carried into its popups.
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size()) return false;
        *owner = h;
        *index = (int)item;
        return true;
    }
    for (size_t i = 0; i < m->items.size(); ++i) {
        const Item &it = m->items[i];
        if (it.flags & MF_POPUP) {
            // A popup item itself does not match a command, only the items below it do. owner then
            // names the submenu that holds the item, which can differ from the menu the caller
            // passed.
            if (Locate(it.popup, item, flags, owner, index, depth + 1)) return true;
        } else if (!(it.flags & MF_SEPARATOR) && it.id == item) {
            *owner = h;
            *index = (int)i;
            return true;
        }
    }
    return false;
}

bool Contains(HMENU root, HMENU sub, int depth = 0) {
    // A menu counts as containing itself, so AppendMenuA also refuses to append a menu to itself.
    if (root == sub) return true;
    Menu *m = Find(root);
    if (!m || depth > 16) return false;
    for (const auto &it : m->items)
        if ((it.flags & MF_POPUP) && Contains(it.popup, sub, depth + 1)) return true;
    return false;
}

// The bits of mask in the flags of the item that item and flags name, set
// to those of flags; false when there is no such item.
bool ChangeItemFlags(HMENU menu, UINT item, UINT flags, UINT mask, UINT *before) {
    HMENU owner;
    int index;
    if (!Locate(menu, item, flags, &owner, &index)) return false;
    Item &it = Find(owner)->items[(size_t)index];
    *before = it.flags & mask;
    // With mask MF_CHECKED (8) and flags 0, an item at 9 (checked and grayed) becomes 1 and before
    // is 8. The mask also keeps lookup bits such as MF_BYPOSITION out of the item.
    it.flags = (it.flags & ~mask) | (flags & mask);
    // The second argument is false here, where only an item's state changed, and true where items
    // were added or removed.
    PlatformMenuChanged(owner, false);
    return true;
}

HMENU NewMenu(bool popup) {
    HMENU h = (HMENU)(M().next += 0x10);
    M().menus[h] = Menu{popup, {}};
    return h;
}

}  // namespace

namespace plat {

bool MenuExists(HMENU menu) { return Find(menu) != nullptr; }

bool MenuContains(HMENU root, HMENU sub) { return Contains(root, sub); }

// Points at the live items, not a copy, so adding or deleting items or destroying the menu can
// invalidate what the caller reads.
const std::vector<PlatformMenuItem> *MenuItems(HMENU menu) {
    Menu *m = Find(menu);
    return m ? &m->items : nullptr;
}

void ResetMenus() {
    // The handle counter keeps running, so handles from before the reset are not given out again.
    M().menus.clear();
    M().accels.clear();
}

}  // namespace plat

HMENU CreateMenu(void) {
    if (PlatformCallFails("CreateMenu", nullptr)) return NULL;
    return NewMenu(false);
}

HMENU CreatePopupMenu(void) {
    if (PlatformCallFails("CreatePopupMenu", nullptr)) return NULL;
    return NewMenu(true);
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
    Menu *m = Find(menu);
    if (!m || PlatformCallFails("AppendMenuA", nullptr)) return FALSE;
    Item it;
    // Keeps only the bits that describe the item; the rest of flags is dropped.
    it.flags = flags & (MF_POPUP | MF_SEPARATOR | MF_CHECKED | MF_GRAYED | MF_DISABLED);
    it.id = 0;
    it.popup = nullptr;
    if (flags & MF_POPUP) {
        it.popup = (HMENU)idOrPopup;
        // A popup may not contain the menu it is appended to.
        if (!Find(it.popup) || Contains(it.popup, menu)) return FALSE;
    } else if (!(flags & MF_SEPARATOR)) {
        // WM_COMMAND carries the command in a 16-bit word, so 0x12345 is stored as 0x2345 and
        // still matches what arrives.
        it.id = (UINT)(idOrPopup & 0xFFFF);
    }
    if (!(flags & MF_SEPARATOR)) it.text = text ? text : "";
    m->items.push_back(it);
    PlatformMenuChanged(menu, true);
    return TRUE;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    UINT before;
    // All ones means no such item, which keeps it apart from 0, an item that was unchecked.
    if (!ChangeItemFlags(menu, item, flags, MF_CHECKED, &before)) return (DWORD)-1;
    return before;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    UINT before;
    if (!ChangeItemFlags(menu, item, flags, MF_GRAYED | MF_DISABLED, &before)) return -1;
    return (BOOL)before;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    HMENU owner;
    int index;
    if (!Locate(menu, item, flags, &owner, &index)) return (UINT)-1;
    return Find(owner)->items[(size_t)index].flags;
}

int GetMenuItemCount(HMENU menu) {
    Menu *m = Find(menu);
    return m ? (int)m->items.size() : -1;
}

int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int max, UINT flags) {
    HMENU owner;
    int index;
    if (!Locate(menu, item, flags, &owner, &index)) return 0;
    const std::string &text = Find(owner)->items[(size_t)index].text;
    if (!buffer) return (int)text.size();
    if (max <= 0) return 0;
    // Leaves room for the closing zero: "Options" with max 5 gives n = 4 and "Opti". The count
    // returned leaves the zero out.
    int n = (int)text.size() < max - 1 ? (int)text.size() : max - 1;
    memcpy(buffer, text.data(), (size_t)n);
    buffer[n] = 0;
    return n;
}

UINT GetMenuItemID(HMENU menu, int position) {
    Menu *m = Find(menu);
    if (!m || position < 0 || position >= (int)m->items.size()) return (UINT)-1;
    const Item &it = m->items[(size_t)position];
    return (it.flags & MF_POPUP) ? (UINT)-1 : it.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    Menu *m = Find(menu);
    if (!m || position < 0 || position >= (int)m->items.size()) return NULL;
    const Item &it = m->items[(size_t)position];
    return (it.flags & MF_POPUP) ? it.popup : NULL;
}

BOOL DeleteMenu(HMENU menu, UINT item, UINT flags) {
    HMENU owner;
    int index;
    if (!Locate(menu, item, flags, &owner, &index)) return FALSE;
    Menu *m = Find(owner);
    // A copy, because the erase below destroys the original and its popup handle is still needed
    // afterwards.
    const Item it = m->items[(size_t)index];
    m->items.erase(m->items.begin() + index);
    // Comes after the erase, so the backend finds the item gone when it reads the menu.
    PlatformMenuChanged(owner, true);
    if (it.flags & MF_POPUP) DestroyMenu(it.popup);
    return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
    Menu *m = Find(menu);
    if (!m) return FALSE;
    std::vector<HMENU> popups;
    for (const auto &it : m->items)
        if (it.flags & MF_POPUP) popups.push_back(it.popup);
    // The submenu handles were collected first because this frees the items. With the record gone
    // before the recursion, a menu met a second time is not found and ends it.
    M().menus.erase(menu);
    PlatformMenuDestroyed(menu);
    for (HMENU p : popups) DestroyMenu(p);
    return TRUE;
}

// --- accelerators -------------------------------------------------------------------

HACCEL CreateAcceleratorTableA(LPACCEL entries, int count) {
    if (!entries || count <= 0 || PlatformCallFails("CreateAcceleratorTableA", nullptr)) return NULL;
    HACCEL h = (HACCEL)(M().next += 0x10);
    M().accels[h] = std::vector<ACCEL>(entries, entries + count);
    return h;
}

int CopyAcceleratorTableA(HACCEL table, LPACCEL entries, int count) {
    auto it = M().accels.find(table);
    if (it == M().accels.end()) return 0;
    int n = (int)it->second.size();
    if (!entries) return n;
    // A short buffer gets the first entries only, and a negative count copies none. A null buffer
    // has already returned the full size.
    if (count < n) n = count < 0 ? 0 : count;
    for (int i = 0; i < n; ++i) entries[i] = it->second[(size_t)i];
    return n;
}

BOOL DestroyAcceleratorTable(HACCEL table) { return M().accels.erase(table) ? TRUE : FALSE; }

int TranslateAcceleratorA(HWND hwnd, HACCEL table, LPMSG msg) {
    if (!msg || !IsWindow(hwnd)) return 0;
    auto found = M().accels.find(table);
    if (found == M().accels.end()) return 0;
    UINT m = msg->message;
    bool key = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
    bool chr = m == WM_CHAR || m == WM_SYSCHAR;
    if (!key && !chr) return 0;
    // Bit 29 of a key message's lParam is set while Alt is held.
    bool alt = (msg->lParam & (1 << 29)) != 0;
    unsigned mods = plat::KeyModifiers();
    bool shift = (mods & 1) != 0, ctrl = (mods & 2) != 0;
    for (const ACCEL &a : found->second) {
        bool virt = (a.fVirt & FVIRTKEY) != 0;
        // Virtual-key entries match only key-down messages and character entries only character
        // messages, so one key press does not fire the wrong sort of entry.
        if (virt != key || a.key != (WORD)msg->wParam) continue;
        if (((a.fVirt & FALT) != 0) != alt) continue;
        // Ctrl+S as a virtual key needs Ctrl down and Shift up, an exact match. Character entries
        // skip this test, as the character already reflects Shift and Ctrl.
        if (virt && (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != ctrl)) continue;
        // The 1 in the high word marks the command as coming from an accelerator. The handler may
        // destroy the table, so neither a nor the table is touched after this call.
        plat::Send(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}
