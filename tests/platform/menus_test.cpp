// Menus as our own model realised in a QMenuBar, accelerator tables, and
// menus loaded from the program's registered resources.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QToolButton>
#include <QWidget>

#include "platform/backend.h"
#include "platform/harness/picture.h"
#include "platform/platform.h"
#include "platform/win32/resources.h"
#include "support.h"

namespace {

using MenusTest = PlatformTest;

// The viewer's layout in small: an app menu whose popup is shared with the bar.
struct SharedMenus {
    // `options` hangs under both `app` and `bar` as one handle, while `system` is only under
    // `bar`.
    HMENU app, options, bar, system;
};

// Builds the app menu first, then fills the bar with its own &System popup followed by the popups
// found in the app menu. The bar therefore reads &System, &Options. In `options` the separator
// counts as an item, so &Gouraud is at position 2.
SharedMenus BuildShared() {
    SharedMenus m;
    m.app = CreateMenu();
    m.options = CreatePopupMenu();
    AppendMenuA(m.options, MF_STRING, 40005, "&Textured");
    AppendMenuA(m.options, MF_SEPARATOR, 0, NULL);
    AppendMenuA(m.options, MF_STRING | MF_CHECKED, 40006, "&Gouraud");
    AppendMenuA(m.app, MF_POPUP, (UINT_PTR)m.options, "&Options");
    m.bar = CreateMenu();
    m.system = CreatePopupMenu();
    AppendMenuA(m.system, MF_STRING, 19803, "&Display Info\tTAB");
    AppendMenuA(m.bar, MF_POPUP, (UINT_PTR)m.system, "&System");
    char text[100];
    for (int i = 0; i < GetMenuItemCount(m.app); ++i) {
        GetMenuStringA(m.app, (UINT)i, text, sizeof text, MF_BYPOSITION);
        // GetSubMenu returns the existing handle, so the popup is shared and not copied; a change
        // made through either menu is a change to both.
        AppendMenuA(m.bar, MF_POPUP, (UINT_PTR)GetSubMenu(m.app, i), text);
    }
    return m;
}

TEST_F(MenusTest, ASharedPopupIsOneObjectAndItsMarksShowInTheBar) {
    HWND h = MakeWindow();
    SharedMenus m = BuildShared();
    ASSERT_TRUE(SetMenu(h, m.bar));
    EXPECT_EQ(HarnessMenuBarTexts(h), (std::vector<std::string>{"&System", "&Options"}));
    EXPECT_EQ(HarnessMenuItemChecked(h, 40006), 1);
    EXPECT_EQ(HarnessMenuItemChecked(h, 40005), 0);

    // Checked through the application's handle, seen in the bar's QAction.
    EXPECT_EQ(CheckMenuItem(m.app, 40005, MF_BYCOMMAND | MF_CHECKED), (DWORD)MF_UNCHECKED);
    // CheckMenuItem returns the state before the call. The mark was set through the app menu, so
    // finding it already checked through the bar proves that both reach the same item.
    EXPECT_EQ(CheckMenuItem(m.bar, 40005, MF_BYCOMMAND | MF_CHECKED), (DWORD)MF_CHECKED);
    EXPECT_EQ(HarnessMenuItemChecked(h, 40005), 1);
    // The state word carries other flags as well, so the bit in question is masked out.
    EXPECT_EQ(GetMenuState(m.options, 40005, MF_BYCOMMAND) & MF_CHECKED, (UINT)MF_CHECKED);

    EXPECT_EQ(EnableMenuItem(m.bar, 19803, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    // The harness answers 1 or 0 for an item it finds and -1 for one it does not, so these checks
    // also prove that the item is in the bar.
    EXPECT_EQ(HarnessMenuItemGrayed(h, 19803), 1);
    EXPECT_EQ(EnableMenuItem(m.bar, 19803, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(HarnessMenuItemGrayed(h, 19803), 0);

    // Items that do not exist.
    EXPECT_EQ(CheckMenuItem(m.bar, 12345, MF_BYCOMMAND | MF_CHECKED), (DWORD)-1);
    EXPECT_EQ(EnableMenuItem(m.bar, 12345, MF_BYCOMMAND | MF_GRAYED), -1);
    EXPECT_EQ(HarnessMenuItemChecked(h, 12345), -1);

    // The bar's QAction keeps Win32's texts: mnemonic and tab shortcut text.
    QMenuBar *bar = PlatformWindowWidget(h)->window()->findChild<QMenuBar *>();
    ASSERT_NE(bar, nullptr);
    QMenu *system = bar->actions()[0]->menu();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->actions()[0]->text().toStdString(), "&Display Info\tTAB");
    // The text after the tab is for display only. Were it made a Qt shortcut, Qt could take the
    // key before the program saw it.
    EXPECT_TRUE(system->actions()[0]->shortcut().isEmpty());
}

TEST_F(MenusTest, TheBarsOverflowButtonDrawsTheStylesOwnIcon) {
    // The icon is read only when first drawn; it is then the style's.
    HWND h = MakeWindow();
    SharedMenus m = BuildShared();
    ASSERT_TRUE(SetMenu(h, m.bar));
    QMenuBar *bar = PlatformWindowWidget(h)->window()->findChild<QMenuBar *>();
    ASSERT_NE(bar, nullptr);
    QToolButton *overflow = bar->findChild<QToolButton *>();
    ASSERT_NE(overflow, nullptr);
    // The application's style is a proxy, so the expected icon is taken from the base style
    // beneath it.
    auto *style = qobject_cast<QProxyStyle *>(QApplication::style());
    ASSERT_NE(style, nullptr);
    for (int size : {8, 16, 32}) {
        const QImage want =
            style->baseStyle()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(size).toImage();
        const QImage got = overflow->icon().pixmap(size).toImage();
        // Two null images compare equal, so without this check a missing icon would pass.
        ASSERT_FALSE(want.isNull()) << size;
        EXPECT_EQ(got, want) << size;
    }
    EXPECT_FALSE(overflow->icon().isNull());
}

TEST_F(MenusTest, ChoosingAnItemPostsItsCommandAndKeepsTheModelsMark) {
    HWND h = MakeWindow();
    SharedMenus m = BuildShared();
    SetMenu(h, m.bar);
    Pump();
    // Attaching the menu can cause messages of its own; they are dropped so that the log starts
    // with the choice made below.
    SeenLog().clear();
    QMenuBar *bar = PlatformWindowWidget(h)->window()->findChild<QMenuBar *>();
    QAction *gouraud = nullptr;
    for (QAction *a : bar->actions()[1]->menu()->actions())
        if (a->text() == "&Gouraud") gouraud = a;
    ASSERT_NE(gouraud, nullptr);
    // Triggers the QAction directly, without opening a menu, so WM_COMMAND arrives with no
    // menu-loop messages around it.
    gouraud->trigger();
    // Qt would toggle the check box itself; the program decides.
    EXPECT_EQ(HarnessMenuItemChecked(h, 40006), 1);
    // The command is posted, not sent, so the log stays empty until the queue is pumped.
    Pump();
    ASSERT_EQ(SeenMessages(), (std::vector<UINT>{WM_COMMAND}));
    // The high word is 0, which marks a command from a menu; an accelerator would give 1.
    EXPECT_EQ(SeenLog()[0].wParam, MAKEWPARAM(40006, 0));

    SeenLog().clear();
    EXPECT_TRUE(HarnessChooseMenuItem(h, 19803));
    Pump();
    // Choosing through the harness runs the whole menu loop, and the command comes only after the
    // loop has ended.
    EXPECT_EQ(SeenMessages(), (std::vector<UINT>{WM_ENTERMENULOOP, WM_EXITMENULOOP, WM_COMMAND}));
    // MF_BYCOMMAND is 0, so leaving it out still means that 19803 is a command and not a position.
    EnableMenuItem(m.bar, 19803, MF_GRAYED);
    EXPECT_FALSE(HarnessChooseMenuItem(h, 19803));
}

TEST_F(MenusTest, ItemsAddedAfterAttachingShowInTheBar) {
    HWND h = MakeWindow();
    SharedMenus m = BuildShared();
    SetMenu(h, m.bar);
    HMENU modes = CreatePopupMenu();
    // The popup is attached while still empty and filled afterwards, so the bar has to follow
    // changes inside a popup as well as to its own items.
    AppendMenuA(m.bar, MF_POPUP, (UINT_PTR)modes, "&Modes");
    AppendMenuA(modes, MF_STRING, 49810, "640x480x16");
    EXPECT_EQ(HarnessMenuBarTexts(h), (std::vector<std::string>{"&System", "&Options", "&Modes"}));
    EXPECT_EQ(HarnessMenuItemChecked(h, 49810), 0);
}

TEST_F(MenusTest, DeletedItemsLeaveTheModelAndTheBar) {
    HWND h = MakeWindow();
    SharedMenus m = BuildShared();
    SetMenu(h, m.bar);
    // By command, found in a popup the bar shares: the bar follows.
    EXPECT_TRUE(DeleteMenu(m.bar, 40006, MF_BYCOMMAND));
    // Three items less &Gouraud leaves &Textured and the separator, although the deletion went
    // through the bar.
    EXPECT_EQ(GetMenuItemCount(m.options), 2);
    EXPECT_EQ(GetMenuState(m.options, 40006, MF_BYCOMMAND), (UINT)-1);
    EXPECT_FALSE(DeleteMenu(m.bar, 40006, MF_BYCOMMAND));
    // By position; a popup goes with its menu.
    EXPECT_TRUE(DeleteMenu(m.options, 1, MF_BYPOSITION));
    // The separator at position 1 has just gone and only &Textured is left, so the same position
    // is now out of range.
    EXPECT_FALSE(DeleteMenu(m.options, 1, MF_BYPOSITION));
    EXPECT_TRUE(DeleteMenu(m.bar, 0, MF_BYPOSITION));
    // Deleting the entry destroyed the popup itself, so the handle kept in `m.system` no longer
    // names a menu.
    EXPECT_EQ(GetMenuItemCount(m.system), -1);
    EXPECT_EQ(HarnessMenuBarTexts(h), (std::vector<std::string>{"&Options"}));
}

TEST_F(MenusTest, ReadingItemsByPositionAndTheirLimits) {
    SharedMenus m = BuildShared();
    EXPECT_EQ(GetMenuItemCount(m.bar), 2);
    EXPECT_EQ(GetMenuItemCount(NULL), -1);
    char text[100];
    // The result is the length without the terminator, and the mnemonic's ampersand counts:
    // "&Options" is 8.
    EXPECT_EQ(GetMenuStringA(m.bar, 1, text, sizeof text, MF_BYPOSITION), 8);
    EXPECT_STREQ(text, "&Options");
    char small[4];
    // Four bytes hold three characters and the terminator, so the text is cut and the shorter
    // length returned.
    EXPECT_EQ(GetMenuStringA(m.bar, 1, small, sizeof small, MF_BYPOSITION), 3);
    EXPECT_STREQ(small, "&Op");
    EXPECT_EQ(GetMenuStringA(m.bar, 40006, text, sizeof text, MF_BYCOMMAND), 8);  // found inside the popup
    EXPECT_EQ(GetSubMenu(m.bar, 1), m.options);
    // Item 0 is a plain command, which has no popup, so this gives null just as a position past
    // the end does.
    EXPECT_EQ(GetSubMenu(m.options, 0), nullptr);
    EXPECT_EQ(GetSubMenu(m.bar, 7), nullptr);
    EXPECT_EQ(GetMenuItemID(m.options, 2), 40006u);
    // A popup cannot go inside itself.
    EXPECT_FALSE(AppendMenuA(m.options, MF_POPUP, (UINT_PTR)m.options, "loop"));
    // Destroying the app menu takes the shared popup with it, even though the bar still lists that
    // popup.
    EXPECT_TRUE(DestroyMenu(m.app));
    EXPECT_EQ(GetMenuItemCount(m.options), -1);  // its popups go with it
}

TEST_F(MenusTest, LoadMenuBuildsAFreshMenuFromTheRegisteredTemplate) {
    // The first number is the nesting depth: an item belongs to the latest popup one level up.
    // &Deep at depth 2 goes under &More, and E&xit at depth 1 returns to &Files.
    const MenuTemplateItem items[] = {
        {0, "&Files", 0, MENU_TEMPLATE_POPUP},
        {1, "&Open...", 40001, 0},
        {1, nullptr, 0, MENU_TEMPLATE_SEPARATOR},
        {1, "&More", 0, MENU_TEMPLATE_POPUP},
        {2, "&Deep", 40002, MENU_TEMPLATE_CHECKED},
        {1, "E&xit", 40003, MENU_TEMPLATE_GRAYED},
        {0, "Help", 40012, 0},
        {5, "orphan", 1, 0},  // no parent at that depth: skipped
    };
    PlatformRegisterMenuResource(103, items, 8);
    // The program's own instance and NULL both find the resource, and each call builds a new menu.
    HMENU a = LoadMenuA(PlatformInstance(), MAKEINTRESOURCEA(103));
    HMENU b = LoadMenuA(NULL, MAKEINTRESOURCEA(103));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Only &Files and Help are at the top. The orphan at depth 5 is dropped without making the
    // load fail.
    ASSERT_EQ(GetMenuItemCount(a), 2);
    HMENU files = GetSubMenu(a, 0);
    // &Open..., the separator, &More and E&xit; &Deep is counted in &More only.
    ASSERT_EQ(GetMenuItemCount(files), 4);
    EXPECT_EQ(GetMenuState(files, 1, MF_BYPOSITION) & MF_SEPARATOR, (UINT)MF_SEPARATOR);
    // The search by command goes down through nested popups, here two levels below the menu asked.
    EXPECT_EQ(GetMenuState(a, 40002, MF_BYCOMMAND) & MF_CHECKED, (UINT)MF_CHECKED);
    EXPECT_EQ(GetMenuState(a, 40003, MF_BYCOMMAND) & MF_GRAYED, (UINT)MF_GRAYED);
    EXPECT_EQ(GetMenuItemID(a, 1), 40012u);
    // Separate copies: a mark on one is not on the other.
    CheckMenuItem(a, 40001, MF_CHECKED);
    EXPECT_EQ(GetMenuState(b, 40001, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(LoadMenuA(NULL, MAKEINTRESOURCEA(104)), nullptr);
}

TEST_F(MenusTest, TheRegisteredIconIsLoadedAndBecomesTheWindowIcon) {
    unsigned char pixels[32 * 32];
    // The pixels are palette indexes that repeat every 16 columns, so the pixel at (1, 0) has
    // index 1 and the colour 0x111111.
    for (int i = 0; i < 32 * 32; ++i) pixels[i] = (unsigned char)(i % 16);
    unsigned int palette[16];
    // Every entry is a grey, from 0 up to 15 * 0x111111 = 0xFFFFFF, so the order of red and blue
    // cannot affect the result.
    for (int i = 0; i < 16; ++i) palette[i] = 0x111111u * (unsigned)i;
    PlatformIconImage image = {32, 32, pixels, palette, 16, nullptr};
    PlatformRegisterIconResource(101, &image, 1);
    HICON icon = LoadIconA(NULL, MAKEINTRESOURCEA(101));
    ASSERT_NE(icon, nullptr);
    // Unlike menus, an icon is shared: a second load returns the same handle.
    EXPECT_EQ(LoadIconA(NULL, MAKEINTRESOURCEA(101)), icon);
    EXPECT_EQ(LoadIconA(NULL, MAKEINTRESOURCEA(102)), nullptr);

    WNDCLASSA wc = {};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "IconClass";
    wc.hIcon = icon;
    RegisterClassA(&wc);
    HWND h = CreateWindowExA(0, "IconClass", "i", kStyle, 0, 0, 100, 100, NULL, NULL, NULL, NULL);
    QWidget *top = PlatformWindowWidget(h)->window();
    EXPECT_FALSE(top->windowIcon().isNull());
    // The mask removes the alpha byte, leaving the colour from the palette to compare.
    EXPECT_EQ(top->windowIcon().pixmap(32, 32).toImage().pixel(1, 0) & 0xFFFFFF, 0x111111u);
}

TEST_F(MenusTest, AcceleratorTablesCopyAndReject) {
    ACCEL entries[3] = {{FVIRTKEY, VK_F1, 1}, {FVIRTKEY | FCONTROL, 'O', 2}, {0, 'q', 3}};
    HACCEL t = CreateAcceleratorTableA(entries, 3);
    ACCEL out[2] = {};
    // The table has three entries but the buffer takes two; the call fills what fits and returns
    // that number.
    EXPECT_EQ(CopyAcceleratorTableA(t, out, 2), 2);
    EXPECT_EQ(out[1].key, 'O');
    EXPECT_EQ(out[1].cmd, 2);
    // An empty table is refused, not created with nothing in it.
    EXPECT_EQ(CreateAcceleratorTableA(entries, 0), nullptr);
    HarnessFailCall("CreateAcceleratorTableA", 1, 0);
    EXPECT_EQ(CreateAcceleratorTableA(entries, 3), nullptr);

    // Control must match: F1 alone is an accelerator, Ctrl+O needs Control.
    HWND h = MakeWindow();
    // A bare O with Control not held: the entry for it asks for FCONTROL, so nothing matches and 0
    // is returned.
    MSG msg = {h, WM_KEYDOWN, 'O', 1, 0, {0, 0}};
    EXPECT_EQ(TranslateAcceleratorA(h, t, &msg), 0);
    msg.wParam = VK_F1;
    EXPECT_EQ(TranslateAcceleratorA(h, t, &msg), 1);
    // An entry without FVIRTKEY is compared with the character in WM_CHAR and not with a key code,
    // hence the different message.
    MSG chr = {h, WM_CHAR, 'q', 1, 0, {0, 0}};
    EXPECT_EQ(TranslateAcceleratorA(h, t, &chr), 1);
}

}  // namespace

namespace {

// Moves the pointer over the client area as the window system would.
void PointerAt(HWND h, int x, int y) {
    QWidget *client = PlatformWindowWidget(h);
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), client->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // Sent directly and not posted, so the bar's reaction is complete when this returns and the
    // callers need no Pump before checking it.
    QCoreApplication::sendEvent(client, &move);
}

TEST_F(MenusTest, FullScreenHidesTheBarUntilAMenuIsWanted) {
    HWND h = MakeWindow();
    SharedMenus m = BuildShared();
    ASSERT_TRUE(SetMenu(h, m.bar));
    EXPECT_TRUE(HarnessMenuBarShown(h));
    PlatformSetFullScreen(h, true, 640, 480);
    EXPECT_FALSE(HarnessMenuBarShown(h));
    // The picture has the whole screen: no room is kept for the bar.
    RECT client;
    GetClientRect(h, &client);
    // The size passed in is 640 x 480, but the client is as high as the screen, with nothing taken
    // off for the hidden bar.
    EXPECT_EQ(client.bottom, PlatformScreenSize().cy);

    struct Case {
        const char *how;
        // Three ways to bring the bar up: the release of F10, Alt with the mnemonic of &Options,
        // and the pointer at y = 0.
        std::function<void()> open;
    } cases[] = {
        {"F10", [h] { HarnessPostMessage(h, WM_SYSKEYUP, VK_F10, (LPARAM)(3u << 30)); }},
        {"Alt+O", [] { HarnessPostKey('O', true); }},
        {"pointer at the top edge", [h] { PointerAt(h, 300, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        c.open();
        // The two keyboard cases only post their input, so the queue has to run before the bar can
        // appear.
        Pump();
        EXPECT_TRUE(HarnessMenuBarShown(h));
        // The pointer well below the bar, no menu open: hidden again.
        PointerAt(h, 300, 400);
        // This also resets the state: each case starts with a hidden bar, so showing it must be
        // that case's own doing.
        EXPECT_FALSE(HarnessMenuBarShown(h));
    }
    // Alt with a letter no item has leaves it hidden.
    HarnessPostKey('Q', true);
    // The bar's mnemonics are S and O, so Q matches neither and the key must not bring it up.
    Pump();
    EXPECT_FALSE(HarnessMenuBarShown(h));

    PlatformSetFullScreen(h, false, 0, 0);
    // Back in a window the bar is shown at once, with no key or pointer needed.
    EXPECT_TRUE(HarnessMenuBarShown(h));
}

}  // namespace
