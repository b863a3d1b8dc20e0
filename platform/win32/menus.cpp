// Menus and accelerator tables. An HMENU is our own model; the menu bar of a
// window is realised as a QMenuBar and kept in step with the model. No Qt
// shortcut is ever set: keys act only through TranslateAcceleratorA.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <map>

#include "platform/harness/harness.h"
#include "platform/qt/state.h"

namespace {

struct Item {
    UINT flags;  // MF_POPUP, MF_SEPARATOR, MF_CHECKED, MF_GRAYED, MF_DISABLED
    UINT id;
    HMENU popup;
    std::string text;
};

struct Menu {
    bool popup;
    std::vector<Item> items;
};

struct Menus {
    std::map<HMENU, Menu> menus;
    std::map<HACCEL, std::vector<ACCEL>> accels;
    uintptr_t next = 0x20000;
};

Menus &M() {
    static Menus m;
    return m;
}

Menu *Find(HMENU h) {
    auto it = M().menus.find(h);
    return it == M().menus.end() ? nullptr : &it->second;
}

// Finds an item by position or (searching popups depth first, as Windows
// does) by command.
bool Locate(HMENU h, UINT item, UINT flags, HMENU *owner, int *index, int depth = 0) {
    Menu *m = Find(h);
    if (!m || depth > 16) return false;
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size()) return false;
        *owner = h;
        *index = (int)item;
        return true;
    }
    for (size_t i = 0; i < m->items.size(); ++i) {
        const Item &it = m->items[i];
        if (it.flags & MF_POPUP) {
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
    if (root == sub) return true;
    Menu *m = Find(root);
    if (!m || depth > 16) return false;
    for (const auto &it : m->items)
        if ((it.flags & MF_POPUP) && Contains(it.popup, sub, depth + 1)) return true;
    return false;
}

// Updates every bar that shows `menu`.
void Changed(HMENU menu, bool structure) {
    for (HWND h : plat::AllWindows()) {
        plat::Window *w = plat::FindWindowRec(h);
        if (!w || !w->menu || !Contains(w->menu, menu)) continue;
        if (structure)
            plat::RebuildMenuBar(*w);
        else
            plat::SyncMenuBar(*w);
    }
}

void ApplyState(QAction *a, const Item &it) {
    bool checked = (it.flags & MF_CHECKED) != 0;
    a->setCheckable(checked);  // an unchecked Windows item shows no box at all
    a->setChecked(checked);
    a->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
}

void MenuLoopStarts(HWND hwnd) {
    plat::Window *w = plat::FindWindowRec(hwnd);
    if (!w || w->menuLoopOpen) return;
    w->menuLoopOpen = true;
    plat::QueuePosted(hwnd, WM_ENTERMENULOOP, FALSE, 0);
}

void MenuLoopEnds(HWND hwnd) {
    plat::Window *w = plat::FindWindowRec(hwnd);
    if (!w || !w->menuLoopOpen) return;
    w->menuLoopOpen = false;
    plat::QueuePosted(hwnd, WM_EXITMENULOOP, FALSE, 0);
}

void Fill(plat::Window &w, QWidget *target, HMENU h, int depth);

QAction *AddItem(plat::Window &w, QWidget *target, HMENU h, int index, int depth) {
    const Item &it = Find(h)->items[(size_t)index];
    HWND hwnd = w.handle;
    QString text = QString::fromLatin1(it.text.c_str());
    QAction *a = nullptr;
    if (it.flags & MF_POPUP) {
        QMenu *sub = new QMenu(text, target);
        if (depth == 0) {
            QObject::connect(sub, &QMenu::aboutToShow, [hwnd] { MenuLoopStarts(hwnd); });
            QObject::connect(sub, &QMenu::aboutToHide, [hwnd] {
                // Moving from one popup of the bar to the next hides one before
                // showing the other: the loop ends only when none is open.
                QTimer::singleShot(0, [hwnd] {
                    if (!QApplication::activePopupWidget()) MenuLoopEnds(hwnd);
                });
            });
        }
        Fill(w, sub, it.popup, depth + 1);
        a = sub->menuAction();
        if (auto *bar = qobject_cast<QMenuBar *>(target))
            bar->addMenu(sub);
        else
            static_cast<QMenu *>(target)->addMenu(sub);
    } else if (it.flags & MF_SEPARATOR) {
        if (auto *menu = qobject_cast<QMenu *>(target)) menu->addSeparator();
        return nullptr;
    } else {
        a = new QAction(text, target);
        a->setShortcutContext(Qt::WidgetShortcut);
        UINT id = it.id;
        QObject::connect(a, &QAction::triggered, [hwnd, id] {
            // Windows closes the menu loop before the command arrives.
            MenuLoopEnds(hwnd);
            plat::QueuePosted(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
            // Qt toggled the check box; the model decides.
            if (plat::Window *win = plat::FindWindowRec(hwnd)) plat::SyncMenuBar(*win);
        });
        target->addAction(a);
    }
    ApplyState(a, it);
    w.actions.push_back(plat::ActionRef{a, h, index});
    return a;
}

void Fill(plat::Window &w, QWidget *target, HMENU h, int depth) {
    Menu *m = Find(h);
    if (!m || depth > 16) return;
    for (size_t i = 0; i < m->items.size(); ++i) AddItem(w, target, h, (int)i, depth);
}

HMENU NewMenu(bool popup) {
    HMENU h = (HMENU)(M().next += 0x10);
    M().menus[h] = Menu{popup, {}};
    return h;
}

}  // namespace

namespace plat {

void RebuildMenuBar(Window &w) {
    if (!w.bar) return;
    // The old realisation goes: command items of the bar itself, and the
    // popups (which own their items).
    for (auto &ref : w.actions)
        if (ref.action && ref.action->parent() == w.bar && !ref.action->menu()) ref.action->deleteLater();
    w.actions.clear();
    w.bar->clear();
    for (QObject *child : w.bar->children())
        if (qobject_cast<QMenu *>(child)) child->deleteLater();
    if (w.menu) Fill(w, w.bar, w.menu, 0);
    w.bar->setVisible(w.menu != nullptr && !Harness());
}

void SyncMenuBar(Window &w) {
    for (auto &ref : w.actions) {
        Menu *m = Find(ref.menu);
        if (!ref.action || !m || ref.index >= (int)m->items.size()) continue;
        ApplyState(ref.action, m->items[(size_t)ref.index]);
    }
}

bool MenuExists(HMENU menu) { return Find(menu) != nullptr; }

void ResetMenus() {
    M().menus.clear();
    M().accels.clear();
}

}  // namespace plat

HMENU CreateMenu(void) {
    if (HarnessShouldFail("CreateMenu", nullptr)) return NULL;
    return NewMenu(false);
}

HMENU CreatePopupMenu(void) {
    if (HarnessShouldFail("CreatePopupMenu", nullptr)) return NULL;
    return NewMenu(true);
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
    Menu *m = Find(menu);
    if (!m || HarnessShouldFail("AppendMenuA", nullptr)) return FALSE;
    Item it;
    it.flags = flags & (MF_POPUP | MF_SEPARATOR | MF_CHECKED | MF_GRAYED | MF_DISABLED);
    it.id = 0;
    it.popup = nullptr;
    if (flags & MF_POPUP) {
        it.popup = (HMENU)idOrPopup;
        // A popup may not contain the menu it is appended to.
        if (!Find(it.popup) || Contains(it.popup, menu)) return FALSE;
    } else if (!(flags & MF_SEPARATOR)) {
        it.id = (UINT)(idOrPopup & 0xFFFF);
    }
    if (!(flags & MF_SEPARATOR)) it.text = text ? text : "";
    m->items.push_back(it);
    Changed(menu, true);
    return TRUE;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    plat::Window *w = plat::FindWindowRec(hwnd);
    if (!w || (menu && !Find(menu))) return FALSE;
    if (HarnessShouldFail("SetMenu", nullptr)) return FALSE;
    // The frame stays; the client area gives room to the bar (or takes it back).
    RECT before = plat::ClientScreenRect(*w);
    w->menu = menu;
    plat::RebuildMenuBar(*w);
    plat::Relayout(hwnd, before);
    return TRUE;
}

HMENU GetMenu(HWND hwnd) {
    plat::Window *w = plat::FindWindowRec(hwnd);
    return w ? w->menu : NULL;
}

BOOL DrawMenuBar(HWND hwnd) {
    plat::Window *w = plat::FindWindowRec(hwnd);
    if (!w) return FALSE;
    plat::SyncMenuBar(*w);
    if (w->bar && !plat::Harness()) w->bar->update();
    return TRUE;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    HMENU owner;
    int index;
    if (!Locate(menu, item, flags, &owner, &index)) return (DWORD)-1;
    Item &it = Find(owner)->items[(size_t)index];
    DWORD before = it.flags & MF_CHECKED;
    it.flags = (it.flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    Changed(owner, false);
    return before;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    HMENU owner;
    int index;
    if (!Locate(menu, item, flags, &owner, &index)) return -1;
    Item &it = Find(owner)->items[(size_t)index];
    BOOL before = (BOOL)(it.flags & (MF_GRAYED | MF_DISABLED));
    it.flags = (it.flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    Changed(owner, false);
    return before;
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

BOOL DestroyMenu(HMENU menu) {
    Menu *m = Find(menu);
    if (!m) return FALSE;
    std::vector<HMENU> popups;
    for (const auto &it : m->items)
        if (it.flags & MF_POPUP) popups.push_back(it.popup);
    M().menus.erase(menu);
    // Bars showing it lose it; their windows keep a bar without this menu.
    for (HWND h : plat::AllWindows()) {
        plat::Window *w = plat::FindWindowRec(h);
        if (w && w->menu == menu) w->menu = nullptr;
        if (w && w->menu) plat::RebuildMenuBar(*w);
    }
    for (HMENU p : popups) DestroyMenu(p);
    return TRUE;
}

// --- accelerators -------------------------------------------------------------------

HACCEL CreateAcceleratorTableA(LPACCEL entries, int count) {
    if (!entries || count <= 0 || HarnessShouldFail("CreateAcceleratorTableA", nullptr)) return NULL;
    HACCEL h = (HACCEL)(M().next += 0x10);
    M().accels[h] = std::vector<ACCEL>(entries, entries + count);
    return h;
}

int CopyAcceleratorTableA(HACCEL table, LPACCEL entries, int count) {
    auto it = M().accels.find(table);
    if (it == M().accels.end()) return 0;
    int n = (int)it->second.size();
    if (!entries) return n;
    if (count < n) n = count < 0 ? 0 : count;
    for (int i = 0; i < n; ++i) entries[i] = it->second[(size_t)i];
    return n;
}

BOOL DestroyAcceleratorTable(HACCEL table) { return M().accels.erase(table) ? TRUE : FALSE; }

int TranslateAcceleratorA(HWND hwnd, HACCEL table, LPMSG msg) {
    if (!msg || !plat::FindWindowRec(hwnd)) return 0;
    auto found = M().accels.find(table);
    if (found == M().accels.end()) return 0;
    UINT m = msg->message;
    bool key = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
    bool chr = m == WM_CHAR || m == WM_SYSCHAR;
    if (!key && !chr) return 0;
    bool alt = (msg->lParam & (1 << 29)) != 0;
    unsigned mods = plat::KeyModifiers();
    bool shift = (mods & 1) != 0, ctrl = (mods & 2) != 0;
    for (const ACCEL &a : found->second) {
        bool virt = (a.fVirt & FVIRTKEY) != 0;
        if (virt != key || a.key != (WORD)msg->wParam) continue;
        if (((a.fVirt & FALT) != 0) != alt) continue;
        if (virt && (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != ctrl)) continue;
        plat::Send(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}

// --- harness ---------------------------------------------------------------------------

namespace {

QAction *BarAction(HWND hwnd, UINT id) {
    plat::Window *w = plat::FindWindowRec(hwnd);
    if (!w) return nullptr;
    for (auto &ref : w->actions) {
        Menu *m = Find(ref.menu);
        if (!ref.action || !m || ref.index >= (int)m->items.size()) continue;
        const Item &it = m->items[(size_t)ref.index];
        if (!(it.flags & (MF_POPUP | MF_SEPARATOR)) && it.id == id) return ref.action;
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> HarnessMenuBarTexts(HWND hwnd) {
    std::vector<std::string> texts;
    plat::Window *w = plat::FindWindowRec(hwnd);
    if (!w || !w->bar || !w->menu) return texts;
    for (QAction *a : w->bar->actions()) texts.push_back(a->text().toStdString());
    return texts;
}

int HarnessMenuItemChecked(HWND hwnd, UINT id) {
    QAction *a = BarAction(hwnd, id);
    return a ? (a->isChecked() ? 1 : 0) : -1;
}

int HarnessMenuItemGrayed(HWND hwnd, UINT id) {
    QAction *a = BarAction(hwnd, id);
    return a ? (a->isEnabled() ? 0 : 1) : -1;
}

bool HarnessChooseMenuItem(HWND hwnd, UINT id) {
    QAction *a = BarAction(hwnd, id);
    if (!a || !a->isEnabled()) return false;
    plat::QueuePosted(hwnd, WM_ENTERMENULOOP, FALSE, 0);
    plat::QueuePosted(hwnd, WM_EXITMENULOOP, FALSE, 0);
    plat::QueuePosted(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    return true;
}
