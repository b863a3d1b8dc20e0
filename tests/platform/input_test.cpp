// Qt's mouse, wheel and drop events turned into Win32's messages, the
// resizable window, and the keyboard handed back after a menu closes.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>

#include "platform/backend.h"
#include "platform/harness/picture.h"
#include "platform/platform.h"
#include "support.h"

namespace {

// Sends hand-made Qt events to a platform window's widgets and checks the Win32 messages, accept
// flags, sizes and keyboard focus that result. MakeStyled creates the window and drains its
// start-up messages, the tests then send events, and Taken empties the queue for comparison.
// Events are sent synchronously, so a message they post is already waiting when Taken runs. Mouse
// events go to the client widget, but drags go to the top-level widget around it, so drop points
// have to be mapped between the two.
class InputTest : public PlatformTest {
protected:
    // A window of a class with the given style; its client widget.
    HWND MakeStyled(UINT classStyle, DWORD style = kStyle) {
        WNDCLASSA wc = {};
        wc.style = classStyle;
        wc.lpfnWndProc = RecordingProc;
        // The name follows the CS_DBLCLKS bit so that the two kinds of class used here never share
        // one. RegisterClassA's result can then be ignored: a repeated name always stands for the
        // same double-click behaviour.
        wc.lpszClassName = classStyle & CS_DBLCLKS ? "InputDbl" : "InputPlain";
        RegisterClassA(&wc);
        // The outer size includes the frame: with a 3-pixel border and a 19-pixel caption, 646 x
        // 525 leaves a client area of 640 x 500.
        HWND h = CreateWindowExA(0, wc.lpszClassName, "Input", style, 100, 50, 646, 525, NULL, NULL, NULL, NULL);
        EXPECT_NE(h, nullptr);
        ShowWindow(h, SW_SHOW);
        Pump();
        // Showing the window produces messages of its own. They are dispatched by Pump and then
        // dropped from the log, so a test sees only what it causes itself.
        SeenLog().clear();
        return h;
    }
    // `buttons` is the state after the event, as Qt defines it, so a release passes the set
    // without the released button. The global position is derived from `at` through the widget,
    // which keeps the two points consistent.
    static void Mouse(QWidget *client, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint at,
                      Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent e(type, QPointF(at), client->mapToGlobal(QPointF(at)), button, buttons, mods);
        QApplication::sendEvent(client, &e);
    }
    // Removes messages without dispatching them, so the window procedure does not see them and
    // tests compare the raw queue. WM_PAINT is the exception: left undispatched it would be
    // offered again and the loop would not end.
    static std::vector<MSG> Taken() {
        std::vector<MSG> out;
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_PAINT)
                DispatchMessageA(&msg);  // stays until validated
            else
                out.push_back(msg);
        }
        return out;
    }
};

TEST_F(InputTest, MouseButtonsBecomeButtonMessagesWithKeyStateAndClientPoint) {
    HWND h = MakeStyled(CS_DBLCLKS);
    QWidget *client = PlatformWindowWidget(h);
    struct Case {
        QEvent::Type type;
        Qt::MouseButton button;
        Qt::MouseButtons held;  // after the event
        Qt::KeyboardModifiers mods;
        UINT message;
        WPARAM keys;
    } cases[] = {
        {QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, WM_LBUTTONDOWN, MK_LBUTTON},
        {QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, Qt::NoModifier, WM_LBUTTONUP, 0},
        {QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, Qt::ShiftModifier, WM_RBUTTONDOWN,
         MK_RBUTTON | MK_SHIFT},
        {QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, Qt::ControlModifier, WM_RBUTTONUP, MK_CONTROL},
        {QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton | Qt::LeftButton, Qt::NoModifier, WM_MBUTTONDOWN,
         MK_MBUTTON | MK_LBUTTON},
        {QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::LeftButton, Qt::NoModifier, WM_MBUTTONUP, MK_LBUTTON},
        {QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Qt::NoModifier, WM_MOUSEMOVE, MK_LBUTTON},
    };
    // The point moves by 7 for each case, so a stale position cannot pass. With y = x - 20 the
    // first three cases lie above the client area, at y = -17, -10 and -3, and the remaining four
    // inside it.
    int x = 3;
    for (const Case &c : cases) {
        // Points outside the client area (a drag that left it) keep their sign.
        QPoint at(x, x - 20);
        Mouse(client, c.type, c.button, c.held, at, c.mods);
        std::vector<MSG> got = Taken();
        // Taken runs after each event, so the queue holds this case's message alone and nothing is
        // left for a later one to merge with.
        ASSERT_EQ(got.size(), 1u) << c.message;
        EXPECT_EQ(got[0].hwnd, h);
        EXPECT_EQ(got[0].message, c.message);
        EXPECT_EQ(got[0].wParam, c.keys) << c.message;
        EXPECT_EQ(GET_X_LPARAM(got[0].lParam), x);
        // The macro sign-extends the high word. Read as an unsigned word, -17 would come out as
        // 65519.
        EXPECT_EQ(GET_Y_LPARAM(got[0].lParam), x - 20);
        x += 7;
    }
    // Buttons Win32 has no message for here are dropped.
    Mouse(client, QEvent::MouseButtonPress, Qt::BackButton, Qt::BackButton, QPoint(1, 1));
    EXPECT_TRUE(Taken().empty());
    // The values are Win32's.
    EXPECT_EQ(WM_MOUSEMOVE, 0x200);
    EXPECT_EQ(WM_LBUTTONDBLCLK, 0x203);
    EXPECT_EQ(WM_MBUTTONUP, 0x208);
    EXPECT_EQ(WM_MOUSEWHEEL, 0x20A);
    EXPECT_EQ(MK_MBUTTON, 0x10);
    EXPECT_EQ(CS_DBLCLKS, 8);
}

TEST_F(InputTest, TheSecondPressIsADoubleClickOnlyForClassesThatAsk) {
    // Runs the same event sequence against both kinds of class, each with its own window; only the
    // second press may differ.
    for (UINT style : {(UINT)CS_DBLCLKS, 0u}) {
        HWND h = MakeStyled(style);
        QWidget *client = PlatformWindowWidget(h);
        // What Qt delivers for a double click: press, release, press, double click, release.
        Mouse(client, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(5, 6));
        Mouse(client, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(5, 6));
        Mouse(client, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(5, 6));
        Mouse(client, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, QPoint(5, 6));
        Mouse(client, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(5, 6));
        std::vector<UINT> messages;
        for (const MSG &m : Taken()) messages.push_back(m.message);
        // Five Qt events give four messages: Qt's second press and its double click count as one.
        // That one is WM_LBUTTONDBLCLK for a CS_DBLCLKS class and a plain WM_LBUTTONDOWN
        // otherwise.
        UINT second = style ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
        EXPECT_EQ(messages, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, second, WM_LBUTTONUP})) << style;
        DestroyWindow(h);
    }
}

TEST_F(InputTest, MovesWaitingInTheQueueAreMergedIntoTheNewest) {
    HWND h = MakeStyled(0);
    QWidget *client = PlatformWindowWidget(h);
    // Nothing is taken from the queue between these events, which is what allows merging. Five
    // moves collapse into one carrying the last point (4, 4); the press then separates them from
    // the move to (9, 9), so seven events leave three messages.
    for (int i = 0; i < 5; ++i) Mouse(client, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPoint(i, i));
    Mouse(client, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(4, 4));
    Mouse(client, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(9, 9));
    std::vector<MSG> got = Taken();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, (UINT)WM_MOUSEMOVE);
    EXPECT_EQ(GET_X_LPARAM(got[0].lParam), 4);
    EXPECT_EQ(got[1].message, (UINT)WM_LBUTTONDOWN);
    EXPECT_EQ(GET_X_LPARAM(got[2].lParam), 9) << "a move after a press is not merged into one before it";
}

TEST_F(InputTest, TheWheelGivesSignedNotchesAndScreenCoordinates) {
    HWND h = MakeStyled(0);
    QWidget *client = PlatformWindowWidget(h);
    struct Case {
        int angle;
        Qt::MouseButtons held;
        // 120 is one notch in both Qt and Win32. -240 is two notches the other way, and -30 is a
        // quarter notch that must arrive as it is, neither rounded to zero nor held back.
        WPARAM keys;
    } cases[] = {{120, Qt::NoButton, 0}, {-240, Qt::RightButton, MK_RBUTTON}, {-30, Qt::NoButton, 0}};
    for (const Case &c : cases) {
        QPointF at(20, 30);
        QWheelEvent e(at, client->mapToGlobal(at), QPoint(), QPoint(0, c.angle), c.held, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(client, &e);
        std::vector<MSG> got = Taken();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, (UINT)WM_MOUSEWHEEL);
        EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[0].wParam), c.angle);
        EXPECT_EQ(GET_KEYSTATE_WPARAM(got[0].wParam), c.keys);
        // Unlike the button messages, WM_MOUSEWHEEL carries screen coordinates, so the point is
        // converted back before it is compared with the client point (20, 30).
        POINT p = {GET_X_LPARAM(got[0].lParam), GET_Y_LPARAM(got[0].lParam)};
        ScreenToClient(h, &p);
        EXPECT_EQ(p.x, 20);
        EXPECT_EQ(p.y, 30);
    }
}

// Drops go through Qt's own drag events on the real window.
TEST_F(InputTest, QtDropsOfOneModelBecomeDropFilesAndOthersAreRefused) {
    HWND h = MakeStyled(0);
    QWidget *top = PlatformWindowWidget(h)->window();
    // The returned object belongs to the caller, and the unique_ptrs below hold it. The drag
    // events only borrow it, so it must outlive them.
    auto mime = [](const QList<QUrl> &urls) {
        auto *m = new QMimeData;
        m->setUrls(urls);
        return m;
    };
    auto enter = [&](QMimeData *m) {
        QDragEnterEvent e(QPoint(50, 60), Qt::CopyAction, m, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(top, &e);
        return e.isAccepted();
    };
    // The upper-case ending is deliberate: it must match the lower-case ".3ds" filter set below.
    QUrl model = QUrl::fromLocalFile("/models/Ship.3DS"), text = QUrl::fromLocalFile("/models/notes.txt");
    std::unique_ptr<QMimeData> one(mime({model})), two(mime({model, model})), other(mime({text})),
        remote(mime({QUrl("https://example.org/ship.3ds")}));
    EXPECT_FALSE(enter(one.get())) << "a window that takes no files refuses every drop";

    DragAcceptFiles(h, TRUE);
    EXPECT_TRUE(enter(other.get())) << "any local files without a type";
    PlatformDragAcceptExtension(h, ".3ds");
    EXPECT_TRUE(enter(one.get()));
    // With an extension set, exactly one file is wanted, so two are refused even though both
    // match.
    EXPECT_FALSE(enter(two.get()));
    EXPECT_FALSE(enter(other.get()));
    // The ending matches, but the URL is not a local file, so there is no path to hand over.
    EXPECT_FALSE(enter(remote.get()));
    // A list of extensions: any one of them.
    std::unique_ptr<QMimeData> obj(mime({QUrl::fromLocalFile("/models/house.OBJ")}));
    PlatformDragAcceptExtension(h, ".glb;.obj");
    EXPECT_TRUE(enter(obj.get()));
    // The new list replaced the earlier one, so .3ds is no longer taken until it is set again
    // below.
    EXPECT_FALSE(enter(one.get()));
    PlatformDragAcceptExtension(h, ".3ds");
    // Entering only asks for acceptance; it must not post a message, accepted or not.
    EXPECT_TRUE(Taken().empty());

    QDropEvent drop(QPointF(50, 60), Qt::CopyAction, one.get(), Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(top, &drop);
    EXPECT_TRUE(drop.isAccepted());
    std::vector<MSG> got = Taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, (UINT)WM_DROPFILES);
    HDROP d = (HDROP)got[0].wParam;
    // The index 0xFFFFFFFF asks for the number of files rather than a name.
    ASSERT_EQ(DragQueryFileA(d, 0xFFFFFFFFu, nullptr, 0), 1u);
    // Without a buffer the call returns the length needed, not counting the terminator:
    // "/models/Ship.3DS" has 16 characters.
    EXPECT_EQ(DragQueryFileA(d, 0, nullptr, 0), 16u);
    char name[8];
    EXPECT_EQ(DragQueryFileA(d, 0, name, sizeof name), 7u) << "cut to the buffer";
    EXPECT_STREQ(name, "/models");
    char full[64];
    DragQueryFileA(d, 0, full, sizeof full);
    EXPECT_STREQ(full, "/models/Ship.3DS");
    POINT at;
    DragQueryPoint(d, &at);
    // The event's point is relative to the top-level widget, while DragQueryPoint answers in
    // client coordinates.
    QPoint expected = PlatformWindowWidget(h)->mapFrom(top, QPoint(50, 60));
    EXPECT_EQ(at.x, expected.x());
    EXPECT_EQ(at.y, expected.y());
    DragFinish(d);
    EXPECT_EQ(DragQueryFileA(d, 0xFFFFFFFFu, nullptr, 0), 0u) << "a finished drop is no drop";

    // No drag-enter goes before this drop, so the drop handler has to apply the extension rule
    // itself.
    QDropEvent refused(QPointF(50, 60), Qt::CopyAction, other.get(), Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(top, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_TRUE(Taken().empty());
}

TEST_F(InputTest, AThickFrameAsksTheLimitsAndAResizeSendsTheNewClientSize) {
    // Installed before MakeStyled because the limits are asked for while the window is being made.
    OnMessage() = [](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT *result) {
        if (message != WM_GETMINMAXINFO) return false;
        auto *info = (MINMAXINFO *)lParam;
        // These are outer sizes. Less 6 for the two borders and 19 for the caption, 326 x 225
        // becomes 320 x 200 and 1006 x 825 becomes 1000 x 800.
        info->ptMinTrackSize = POINT{326, 225};
        info->ptMaxTrackSize = POINT{1006, 825};
        *result = 0;
        return true;
    };
    HWND h = MakeStyled(0, kStyle | WS_THICKFRAME | WS_MAXIMIZEBOX);
    QWidget *top = PlatformWindowWidget(h)->window();
    // Frame sizes less the border (3) and caption (19): the widget's, bar included.
    EXPECT_EQ(top->minimumSize(), QSize(320, 200));
    EXPECT_EQ(top->maximumSize(), QSize(1000, 800));

    HarnessResizeWindow(h, 800, 500);
    // The first WM_SIZE has not been taken yet, so this one replaces it; the last argument makes
    // it report SIZE_MAXIMIZED.
    HarnessResizeWindow(h, 900, 700, true);
    std::vector<MSG> got = Taken();
    ASSERT_EQ(got.size(), 1u) << "a size still queued is replaced";
    EXPECT_EQ(got[0].message, (UINT)WM_SIZE);
    EXPECT_EQ(got[0].wParam, (WPARAM)SIZE_MAXIMIZED);
    EXPECT_EQ(LOWORD(got[0].lParam), 900);
    EXPECT_EQ(HIWORD(got[0].lParam), 700);
    RECT client, frame;
    // The WM_SIZE was removed but not dispatched, yet both rectangles already show the new size:
    // they do not depend on the program handling the message.
    GetClientRect(h, &client);
    GetWindowRect(h, &frame);
    EXPECT_EQ(client.right, 900);
    EXPECT_EQ(client.bottom, 700);
    EXPECT_EQ(frame.left, 100);
    EXPECT_EQ(frame.right - frame.left, 906);
    EXPECT_EQ(frame.bottom - frame.top, 700 + 6 + 19);
    // A size the program sets ends the maximised state: the widget takes it.
    SetWindowPos(h, NULL, 0, 0, 506, 425, SWP_NOMOVE | SWP_NOZORDER);
    // 506 x 425 is again an outer size, which leaves 500 x 400 inside the frame. SWP_NOMOVE makes
    // the zero position count for nothing.
    EXPECT_EQ(top->size(), QSize(500, 400));
}

TEST_F(InputTest, AClosedMenuHandsTheKeyboardBackToTheWindow) {
    HWND h = MakeStyled(0);
    HMENU bar = CreateMenu(), popup = CreatePopupMenu();
    AppendMenuA(popup, MF_STRING, 40001, "&Load");
    AppendMenuA(bar, MF_POPUP, (UINT_PTR)popup, "&Files");
    SetMenu(h, bar);
    QWidget *top = PlatformWindowWidget(h)->window();
    QMenuBar *menuBar = top->findChild<QMenuBar *>();
    QMenu *menu = menuBar->actions()[0]->menu();
    top->activateWindow();
    QApplication::processEvents();
    // The bar takes the keyboard while its menu is open, as Alt+F does.
    menuBar->setFocus();
    // Confirms that the bar really holds the focus; otherwise the final check could pass without
    // anything being handed back.
    ASSERT_EQ(top->focusWidget(), menuBar);
    // The two signals stand in for a popup opening and closing, in the order Qt emits them, so no
    // real popup has to grab the input.
    emit menu->aboutToShow();
    emit menu->aboutToHide();
    Pump();
    // The focus returns to the top-level widget, not to the menu bar or the client widget.
    EXPECT_EQ(top->focusWidget(), top);
}

}  // namespace
