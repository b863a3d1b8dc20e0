// The message queue: Win32's order, the messages sent before a call
// returns, timers on the harness clock, accelerators, and Qt's own events
// turned into messages.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "platform/backend.h"
#include "platform/harness/picture.h"
#include "support.h"

namespace {

// The list outlives a single test, so a test that counts calls has to clear it first. It is shared
// state because a timer procedure is a plain function and cannot capture a test's variables.
std::vector<std::pair<UINT_PTR, HWND>> &TimerCalls() {
    static std::vector<std::pair<UINT_PTR, HWND>> calls;
    return calls;
}

void RecordTimer(HWND hwnd, UINT message, UINT_PTR id, DWORD) {
    EXPECT_EQ(message, (UINT)WM_TIMER);
    TimerCalls().push_back({id, hwnd});
}

using MessagesTest = PlatformTest;

TEST_F(MessagesTest, QueueOrderIsPostedThenInputThenQuitThenPaintThenTimer) {
    HWND h = MakeWindow();
    SetTimer(h, 7, 100, NULL);
    // Makes the 100 ms timer due. All five kinds of message are then ready before the first
    // PeekMessageA, so the order taken is the queue's choice and not that of the calls.
    HarnessAdvanceClock(100);
    InvalidateRect(h, NULL, FALSE);
    PostQuitMessage(3);
    HarnessPostMessage(h, WM_USER + 2, 0, 0);  // input
    PostMessageA(h, WM_USER + 1, 0, 0);        // posted after the input, taken before it

    std::vector<UINT> taken;
    MSG msg;
    // The loop goes on after WM_QUIT, since paint and timer come behind it. WM_QUIT belongs to no
    // window and is not dispatched. The others must be: a WM_PAINT that is never handled would
    // come again each time and the timer would never be reached.
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        taken.push_back(msg.message);
        if (msg.message == WM_QUIT)
            EXPECT_EQ(msg.wParam, 3u);
        else
            DispatchMessageA(&msg);
    }
    EXPECT_EQ(taken, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_QUIT, WM_PAINT, WM_TIMER}));
}

TEST_F(MessagesTest, PaintStaysUntilValidatedAndPeekWithoutRemoveLeavesMessages) {
    HWND h = MakeWindow();
    Pump();  // the first paint after showing
    InvalidateRect(h, NULL, FALSE);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_PAINT);
    // Not dispatched, so not validated: it comes again.
    ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_PAINT);
    PAINTSTRUCT ps;
    // BeginPaint validates the window, which is what ends the WM_PAINT; taking it with PM_REMOVE
    // did not.
    BeginPaint(h, &ps);
    EndPaint(h, &ps);
    EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));

    PostMessageA(h, WM_USER, 1, 2);
    // PM_NOREMOVE only looks: the next call gets the same message, and the one after that finds
    // nothing.
    ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_USER);
    EXPECT_EQ(msg.lParam, 2);
    EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
}

TEST_F(MessagesTest, CallsThatSendReachTheProcedureBeforeTheyReturn) {
    HWND h = MakeWindow(100, 50, 646, 525);
    // SetWindowPos: the client area moves and shrinks.
    ASSERT_TRUE(SetWindowPos(h, NULL, 10, 20, 406, 325, SWP_NOZORDER));
    // The log is read without a Pump, so both messages must have been sent during the call and not
    // queued.
    ASSERT_EQ(SeenMessages(), (std::vector<UINT>{WM_MOVE, WM_SIZE}));
    EXPECT_EQ(SeenLog()[0].lParam, MAKELPARAM(13, 42));  // border 3, caption 19
    // Width 406 less two borders of 3 is 400; height 325 less two borders and the caption of 19 is
    // 300.
    EXPECT_EQ(SeenLog()[1].lParam, MAKELPARAM(400, 300));

    // Attaching a bar keeps the frame and gives the bar 19 pixels of the client.
    SeenLog().clear();
    HMENU bar = CreateMenu();
    AppendMenuA(bar, MF_STRING, 1, "&Item");
    ASSERT_TRUE(SetMenu(h, bar));
    // The bar pushes the top of the client area down as well as making it shorter, so WM_MOVE
    // comes along with WM_SIZE.
    ASSERT_EQ(SeenMessages(), (std::vector<UINT>{WM_MOVE, WM_SIZE}));
    // 300 less the bar's 19 is 281; the width stays 400.
    EXPECT_EQ(SeenLog()[1].lParam, MAKELPARAM(400, 281));
    RECT frame;
    GetWindowRect(h, &frame);
    EXPECT_EQ(frame.bottom - frame.top, 325);

    // Moving to the same place sends nothing.
    SeenLog().clear();
    SetWindowPos(h, NULL, 10, 20, 406, 325, SWP_NOZORDER);
    EXPECT_TRUE(SeenLog().empty());

    SeenLog().clear();
    ASSERT_TRUE(DestroyWindow(h));
    // Both messages reach the procedure before DestroyWindow returns; from then on the handle is
    // no window, and destroying it again fails.
    EXPECT_EQ(SeenMessages(), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(DestroyWindow(h));
}

TEST_F(MessagesTest, MessagesOfADestroyedWindowAreDropped) {
    HWND h = MakeWindow();
    // Takes the first paint, so that anything found at the end could only come from the message or
    // the timer set up next.
    Pump();
    PostMessageA(h, WM_USER, 0, 0);
    SetTimer(h, 1, 10, NULL);
    DestroyWindow(h);
    // Enough for the 10 ms timer to have fired, had it outlived its window.
    HarnessAdvanceClock(50);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
    // A post to a destroyed window is refused at once and not queued and dropped later.
    EXPECT_FALSE(PostMessageA(h, WM_USER, 0, 0));
}

TEST_F(MessagesTest, TimersFollowTheHarnessClockCoalesceAndCallTheirProcedure) {
    HWND h = MakeWindow();
    Pump();
    SeenLog().clear();
    TimerCalls().clear();
    ASSERT_EQ(SetTimer(h, 99, 3000, RecordTimer), 99u);
    // One millisecond short of the period: nothing may come yet, and the single step that follows
    // makes the timer due.
    HarnessAdvanceClock(2999);
    EXPECT_TRUE(Pump().empty());
    HarnessAdvanceClock(1);
    EXPECT_EQ(Pump(), (std::vector<UINT>{WM_TIMER}));
    ASSERT_EQ(TimerCalls().size(), 1u);
    EXPECT_EQ(TimerCalls()[0], std::make_pair((UINT_PTR)99, h));
    // The procedure took the message, not the window.
    EXPECT_TRUE(SeenLog().empty());

    // Three periods missed give one message, as on Windows.
    HarnessAdvanceClock(9000);
    EXPECT_EQ(Pump(), (std::vector<UINT>{WM_TIMER}));
    // One call from the first period and one for the three missed together, not four.
    EXPECT_EQ(TimerCalls().size(), 2u);

    // KillTimer succeeds once; the second call finds no timer. Two more periods pass in between
    // without a message.
    EXPECT_TRUE(KillTimer(h, 99));
    HarnessAdvanceClock(6000);
    EXPECT_TRUE(Pump().empty());
    EXPECT_FALSE(KillTimer(h, 99));
}

TEST_F(MessagesTest, ATimerMessageWithAForeignProcedureIsNotCalled) {
    HWND h = MakeWindow();
    TimerCalls().clear();
    // WM_TIMER carries its procedure in lParam, but no SetTimer registered this one for the
    // window, so DispatchMessageA must not call it.
    MSG forged = {h, WM_TIMER, 5, (LPARAM)(intptr_t)RecordTimer, 0, {0, 0}};
    DispatchMessageA(&forged);
    EXPECT_TRUE(TimerCalls().empty());
}

TEST_F(MessagesTest, AcceleratorsBecomeCommandsSentToTheWindow) {
    HWND h = MakeWindow();
    ACCEL table[] = {
        {FVIRTKEY | FALT, VK_RETURN, 49809},
        {FVIRTKEY, VK_ESCAPE, 19804},
        {FVIRTKEY, VK_TAB, 19803},
        {FVIRTKEY, VK_F12, 19802},
    };
    HACCEL accel = CreateAcceleratorTableA(table, 4);
    ASSERT_NE(accel, nullptr);
    // With a null buffer the call copies nothing and returns the number of entries. Once the table
    // is destroyed the same call gives 0.
    EXPECT_EQ(CopyAcceleratorTableA(accel, NULL, 0), 4);

    // Alt has to match in both directions: Return is a command only with Alt, Escape only without
    // it.
    struct Case {
        int vk;
        bool alt;
        int command;  // 0: not an accelerator
    } cases[] = {
        {VK_RETURN, true, 49809}, {VK_RETURN, false, 0},  {VK_ESCAPE, false, 19804}, {VK_ESCAPE, true, 0},
        {VK_TAB, false, 19803},   {VK_F12, false, 19802}, {VK_UP, false, 0},
    };
    for (const Case &c : cases) {
        SeenLog().clear();
        HarnessPostKey(c.vk, c.alt);
        MSG msg;
        // No Pump is needed before the loop: a paint still waiting from the showing comes after
        // input, so the key is taken first.
        ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, (UINT)(c.alt ? WM_SYSKEYDOWN : WM_KEYDOWN));
        int handled = TranslateAcceleratorA(h, accel, &msg);
        EXPECT_EQ(handled != 0, c.command != 0) << c.vk;
        if (c.command) {
            // The command is sent from inside TranslateAcceleratorA, so it is in the log without
            // pumping. A menu choice is posted instead.
            ASSERT_EQ(SeenLog().size(), 1u);
            EXPECT_EQ(SeenLog()[0].message, (UINT)WM_COMMAND);
            // The high word 1 marks an accelerator; a menu command has 0 there.
            EXPECT_EQ(SeenLog()[0].wParam, MAKEWPARAM(c.command, 1));
        } else {
            EXPECT_TRUE(SeenLog().empty());
        }
    }
    EXPECT_TRUE(DestroyAcceleratorTable(accel));
    EXPECT_EQ(CopyAcceleratorTableA(accel, NULL, 0), 0);
}

TEST_F(MessagesTest, TheDefaultProcedureClosesAndMinimisesAsWindowsDoes) {
    HWND h = MakeWindow();
    HarnessPostMessage(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    Pump();
    EXPECT_TRUE(HarnessWindowMinimised(h));
    // Minimising logs other messages too, so the WM_SIZE ones are picked out: there must be
    // exactly one.
    std::vector<Seen> sizes;
    for (const auto &s : SeenLog())
        if (s.message == WM_SIZE) sizes.push_back(s);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].wParam, (WPARAM)SIZE_MINIMIZED);

    SeenLog().clear();
    HarnessPostMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    // Pump lists what was taken from the queue, the log what the procedure received. Only
    // WM_SYSCOMMAND was queued; the default procedure sent WM_CLOSE from inside it, and the
    // destruction followed in the same way.
    EXPECT_EQ(Pump(), (std::vector<UINT>{WM_SYSCOMMAND}));
    EXPECT_EQ(SeenMessages(), (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(MessagesTest, CreationSendsCreateSizeAndMoveAndARefusedCreateFails) {
    SeenLog().clear();
    // Not made with MakeWindow, which shows the window and empties the log that is examined here.
    HWND h = CreateWindowExA(0, "PlatformTestClass", "x", kStyle, 0, 0, 326, 225, NULL, NULL, NULL, NULL);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(SeenMessages(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
    // Entry 2 is the WM_SIZE: 326 less 6 gives 320, and 225 less 6 and the caption of 19 gives
    // 200.
    EXPECT_EQ(SeenLog()[2].lParam, MAKELPARAM(320, 200));
    EXPECT_FALSE(HarnessWindowShown(h));

    // Answering -1 to WM_CREATE refuses the window. Other messages return false and go on to
    // DefWindowProcA, so creation gets as far as WM_CREATE.
    OnMessage() = [](HWND, UINT m, WPARAM, LPARAM, LRESULT *r) {
        if (m != WM_CREATE) return false;
        *r = -1;
        return true;
    };
    EXPECT_EQ(CreateWindowExA(0, "PlatformTestClass", "x", kStyle, 0, 0, 100, 100, NULL, NULL, NULL, NULL), nullptr);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "x", kStyle, 0, 0, 100, 100, NULL, NULL, NULL, NULL), nullptr);
}

TEST_F(MessagesTest, InjectedFailuresHitTheNamedCallOnItsNthUse) {
    // The count picks the second call from here: "a" is created, "b" fails and "c" is created
    // again, so the failure is used up after one hit.
    HarnessFailCall("CreateWindowExA", 2, 0);
    OnMessage() = nullptr;
    EXPECT_NE(CreateWindowExA(0, "PlatformTestClass", "a", kStyle, 0, 0, 100, 100, NULL, NULL, NULL, NULL), nullptr);
    EXPECT_EQ(CreateWindowExA(0, "PlatformTestClass", "b", kStyle, 0, 0, 100, 100, NULL, NULL, NULL, NULL), nullptr);
    EXPECT_NE(CreateWindowExA(0, "PlatformTestClass", "c", kStyle, 0, 0, 100, 100, NULL, NULL, NULL, NULL), nullptr);

    HWND h = MakeWindow();
    HarnessFailCall("SetWindowPos", 0, 0);
    EXPECT_FALSE(SetWindowPos(h, NULL, 1, 1, 200, 200, SWP_NOZORDER));
    // 100 is MakeWindow's default x: the failed call must not have moved the frame.
    RECT r = HarnessWindowFrame(h);
    EXPECT_EQ(r.left, 100);  // unchanged
    HarnessFailCall("RegisterClassA", 1, 0);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "Another";
    EXPECT_EQ(RegisterClassA(&wc), 0);
    // The same class registers on the next try, so the failed call left no half-registered class
    // behind.
    EXPECT_NE(RegisterClassA(&wc), 0);
}

// Qt's events, as the window system delivers them, become Win32's key messages.
TEST_F(MessagesTest, QtKeyEventsBecomeKeyMessagesWithWindowsBits) {
    HWND h = MakeWindow();
    // Clears the paint of the showing; otherwise the last check, that no message is left, would
    // find it.
    Pump();
    QWidget *top = PlatformWindowWidget(h)->window();
    // message and altBit are separate because they can differ: F10 alone is a system key,
    // WM_SYSKEYDOWN, though Alt is not held.
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool repeat;
        UINT message;
        WPARAM vk;
        bool altBit;
    } cases[] = {
        {Qt::Key_Up, Qt::NoModifier, false, WM_KEYDOWN, VK_UP, false},
        {Qt::Key_Up, Qt::NoModifier, true, WM_KEYDOWN, VK_UP, false},
        {Qt::Key_Tab, Qt::NoModifier, false, WM_KEYDOWN, VK_TAB, false},
        {Qt::Key_Return, Qt::AltModifier, false, WM_SYSKEYDOWN, VK_RETURN, true},
        {Qt::Key_F10, Qt::NoModifier, false, WM_SYSKEYDOWN, VK_F10, false},
        {Qt::Key_F3, Qt::NoModifier, false, WM_KEYDOWN, VK_F3, false},
        {Qt::Key_A, Qt::NoModifier, false, WM_KEYDOWN, 'A', false},
        {Qt::Key_Escape, Qt::NoModifier, false, WM_KEYDOWN, VK_ESCAPE, false},
    };
    for (const Case &c : cases) {
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods, QString(), c.repeat);
        QApplication::sendEvent(top, &press);
        MSG msg;
        ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) << c.key;
        EXPECT_EQ(msg.hwnd, h);
        EXPECT_EQ(msg.message, c.message) << c.key;
        EXPECT_EQ(msg.wParam, c.vk);
        // Bit 29 tells that Alt is held, bit 30 that the key was down before, as in a repeat. The
        // low 16 bits hold the repeat count, which stays 1 since each Qt event gives its own
        // message.
        EXPECT_EQ((msg.lParam >> 29) & 1, c.altBit ? 1 : 0);
        EXPECT_EQ((msg.lParam >> 30) & 1, c.repeat ? 1 : 0);
        EXPECT_EQ(msg.lParam & 0xFFFF, 1);
    }
    // Release: key-up with the transition bits; a repeated release is dropped.
    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier, QString(), true);
    // Qt can report a held key as pairs of release and press, while Windows sends a single key-up
    // at the end. Were this one passed on, the last check would find a second message.
    QApplication::sendEvent(top, &repeatRelease);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(top, &release);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_KEYUP);
    // Bits 30 and 31 together: the key was down and is now being released. A key-up always has
    // both set.
    EXPECT_EQ(((uint64_t)msg.lParam >> 30) & 3, 3u);
    EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
}

TEST_F(MessagesTest, TheCloseButtonAsksTheProgramInsteadOfClosing) {
    HWND h = MakeWindow();
    Pump();
    QWidget *top = PlatformWindowWidget(h)->window();
    QCloseEvent close;
    QApplication::sendEvent(top, &close);
    // Qt would close the widget if the event came back accepted, before the program had a say.
    EXPECT_FALSE(close.isAccepted());
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_SYSCOMMAND);
    // Windows uses the low four bits of a WM_SYSCOMMAND wParam itself, so they are masked off
    // before comparing.
    EXPECT_EQ(msg.wParam & 0xFFF0, (WPARAM)SC_CLOSE);
    // The request is only queued, and this test never dispatches it, so the window is still there.
    EXPECT_TRUE(IsWindow(h));
}

TEST_F(MessagesTest, TheScreenSaverIsHeldOffWhileAWindowShows) {
    EXPECT_FALSE(HarnessScreenSaverHeld());
    HWND h = MakeWindow();
    Pump();
    EXPECT_TRUE(HarnessScreenSaverHeld());
    // A minimised window does not count as showing: the hold ends here and comes back with
    // SW_RESTORE.
    ShowWindow(h, SW_MINIMIZE);
    Pump();
    EXPECT_FALSE(HarnessScreenSaverHeld());
    ShowWindow(h, SW_RESTORE);
    Pump();
    EXPECT_TRUE(HarnessScreenSaverHeld());

    // Should the saver start all the same, the window is asked: passing
    // SC_SCREENSAVE on to DefWindowProcA lets it run, swallowing it refuses.
    EXPECT_TRUE(HarnessScreenSaverStarts());
    ASSERT_FALSE(SeenLog().empty());
    // The last entry is looked at because the log still holds the messages of minimising and
    // restoring.
    EXPECT_EQ(SeenLog().back().message, (UINT)WM_SYSCOMMAND);
    EXPECT_EQ(SeenLog().back().wParam, (WPARAM)SC_SCREENSAVE);
    OnMessage() = [](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT *result) {
        *result = 0;
        return message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_SCREENSAVE;
    };
    EXPECT_FALSE(HarnessScreenSaverStarts());

    DestroyWindow(h);
    Pump();
    EXPECT_FALSE(HarnessScreenSaverHeld());
    // The refusing hook is still set, but with the window gone nobody is asked, and the saver
    // starts.
    EXPECT_TRUE(HarnessScreenSaverStarts());
}

}  // namespace
