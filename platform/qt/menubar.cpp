// The menu bar of a window, realised as a QMenuBar and kept in step with
// the menu model (win32/menus.cpp). No Qt shortcut is ever set: keys act
// only through TranslateAcceleratorA.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "platform/backend.h"
#include "platform/qt/state.h"

namespace {

using Item = PlatformMenuItem;

const Item *ItemAt(HMENU menu, int index) {
    const std::vector<Item> *items = plat::MenuItems(menu);
    return items && index >= 0 && index < (int)items->size() ? &(*items)[(size_t)index] : nullptr;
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
    plat::MenuLoopClosed(hwnd);
    plat::ReturnFocusFromBar(*w);
}

void Fill(plat::Window &w, QWidget *target, HMENU h, int depth);

QAction *AddItem(plat::Window &w, QWidget *target, HMENU h, int index, int depth) {
    const Item &it = *ItemAt(h, index);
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
    const std::vector<Item> *items = plat::MenuItems(h);
    if (!items || depth > 16) return;
    for (size_t i = 0; i < items->size(); ++i) AddItem(w, target, h, (int)i, depth);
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
    w.bar->setVisible(w.menu != nullptr && OnScreen());
}

void SyncMenuBar(Window &w) {
    for (auto &ref : w.actions) {
        const Item *it = ItemAt(ref.menu, ref.index);
        if (!ref.action || !it) continue;
        ApplyState(ref.action, *it);
    }
}

}  // namespace plat

// Updates every bar that shows `menu`.
void PlatformMenuChanged(HMENU menu, bool structure) {
    for (HWND h : plat::AllWindows()) {
        plat::Window *w = plat::FindWindowRec(h);
        if (!w || !w->menu || !plat::MenuContains(w->menu, menu)) continue;
        if (structure)
            plat::RebuildMenuBar(*w);
        else
            plat::SyncMenuBar(*w);
    }
}

void PlatformMenuDestroyed(HMENU menu) {
    // Bars showing it lose it; their windows keep a bar without this menu.
    for (HWND h : plat::AllWindows()) {
        plat::Window *w = plat::FindWindowRec(h);
        if (w && w->menu == menu) w->menu = nullptr;
        if (w && w->menu) plat::RebuildMenuBar(*w);
    }
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    plat::Window *w = plat::FindWindowRec(hwnd);
    if (!w || (menu && !plat::MenuExists(menu))) return FALSE;
    if (PlatformCallFails("SetMenu", nullptr)) return FALSE;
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
    if (w->bar && plat::OnScreen()) w->bar->update();
    return TRUE;
}

QAction *plat::BarAction(HWND hwnd, UINT id) {
    plat::Window *w = plat::FindWindowRec(hwnd);
    if (!w) return nullptr;
    for (auto &ref : w->actions) {
        const Item *it = ItemAt(ref.menu, ref.index);
        if (!ref.action || !it) continue;
        if (!(it->flags & (MF_POPUP | MF_SEPARATOR)) && it->id == id) return ref.action;
    }
    return nullptr;
}
