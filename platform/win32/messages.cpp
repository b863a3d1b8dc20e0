// The thread's message queue, with Win32's order: posted messages, then
// input, then WM_QUIT (once nothing is posted), then WM_PAINT for windows
// that need it, then WM_TIMER for due timers. The backend's own events are
// turned into queued messages when PeekMessageA lets it run.
#include <stdint.h>

#include <deque>
#include <vector>

#include "platform/backend.h"

namespace {

// Keeps one queue object, reached through Q(), that the message calls, the timers and the harness
// clock share. Input enters through QueueInput and PostMessageA's messages through QueuePosted,
// while PeekMessageA builds the quit, paint and timer messages on demand when neither deque has a
// match. GetMessageA and MsgWaitForMultipleObjects loop over that peek and sleep no longer than
// the next timer allows, and DispatchMessageA hands the result to a window or timer procedure. No
// lock guards the state, so it belongs to one thread.
struct Entry {
    MSG msg;
    unsigned modifiers;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    // Tick at which the timer is next due, on the clock GetTickCount reads.
    DWORD next;
    // Set by MarkDueTimers and kept until the WM_TIMER is removed, so a due timer survives a peek
    // with PM_NOREMOVE.
    bool ready;
};

struct Queue {
    std::deque<Entry> posted;
    std::deque<Entry> input;
    bool quitPending = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    UINT_PTR nextThreadTimer = 0x7FF0;
    unsigned modifiers = 0;
    int modalDepth = 0;
};

Queue &Q() {
    static Queue q;
    return q;
}

MSG Make(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m;
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    m.pt = PlatformCursorPos();
    return m;
}

// A null hwnd accepts messages of all windows and of the thread; lo and hi both 0 switch the range
// test off.
bool Matches(const MSG &m, HWND hwnd, UINT lo, UINT hi) {
    if (hwnd && m.hwnd != hwnd) return false;
    if (lo == 0 && hi == 0) return true;
    return m.message >= lo && m.message <= hi;
}

}  // namespace

// Marks timers whose time has come; a timer that missed several periods
// gives one WM_TIMER, as on Windows.
void plat::MarkDueTimers() {
    DWORD now = GetTickCount();
    for (auto &t : Q().timers) {
        if ((int32_t)(now - t.next) >= 0) {
            t.ready = true;
            t.next = now + t.elapse;
        }
    }
}

namespace {

// Copies the oldest match to msg and leaves earlier entries that do not match in place.
bool TakeFrom(std::deque<Entry> &queue, LPMSG msg, HWND hwnd, UINT lo, UINT hi, bool remove) {
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (!Matches(it->msg, hwnd, lo, hi)) continue;
        *msg = it->msg;
        if (remove) {
            // Only a removed key message changes the modifiers, so a mere peek has no effect on
            // KeyModifiers. This must come before the erase, which invalidates the iterator.
            if (msg->message >= WM_KEYDOWN && msg->message <= WM_SYSCHAR + 1) Q().modifiers = it->modifiers;
            queue.erase(it);
        }
        return true;
    }
    return false;
}

bool InRange(UINT message, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (message >= lo && message <= hi); }

}  // namespace

namespace plat {

LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = PlatformWindowProc(hwnd);
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

void QueueInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, unsigned modifiers) {
    Q().input.push_back(Entry{Make(hwnd, message, wParam, lParam), modifiers});
}

void QueuePosted(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Q().posted.push_back(Entry{Make(hwnd, message, wParam, lParam), 0});
}

// Overwrites the newest input entry of the window if it is the same message, keeping its place in
// the queue, and otherwise appends. Only that one entry is looked at: in move, button down, move,
// the second move is not merged into the first, which would put it ahead of the press.
void QueueInputReplacing(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto &input = Q().input;
    for (auto it = input.rbegin(); it != input.rend(); ++it) {
        if (it->msg.hwnd != hwnd) continue;
        if (it->msg.message == message) {
            it->msg = Make(hwnd, message, wParam, lParam);
            return;
        }
        break;
    }
    QueueInput(hwnd, message, wParam, lParam);
}

// Turns the window's newest input entry from one message into another, keeping its parameters,
// time and place. Returns false if that entry is a different message or the window has none.
bool ChangeLastInput(HWND hwnd, UINT from, UINT to) {
    auto &input = Q().input;
    for (auto it = input.rbegin(); it != input.rend(); ++it) {
        if (it->msg.hwnd != hwnd) continue;
        if (it->msg.message != from) return false;
        it->msg.message = to;
        return true;
    }
    return false;
}

void DropMessagesFor(HWND hwnd) {
    for (auto *queue : {&Q().posted, &Q().input})
        for (auto it = queue->begin(); it != queue->end();) {
            if (it->msg.hwnd != hwnd) {
                ++it;
                continue;
            }
            // A drop no procedure will read is freed here.
            if (it->msg.message == WM_DROPFILES) DragFinish((HDROP)it->msg.wParam);
            it = queue->erase(it);
        }
    auto &timers = Q().timers;
    for (auto it = timers.begin(); it != timers.end();) it = it->hwnd == hwnd ? timers.erase(it) : it + 1;
}

void ResetMessages() {
    Queue &q = Q();
    for (auto *queue : {&q.posted, &q.input})
        for (const auto &entry : *queue)
            if (entry.msg.message == WM_DROPFILES) DragFinish((HDROP)entry.msg.wParam);
    q.posted.clear();
    q.input.clear();
    q.quitPending = false;
    q.quitCode = 0;
    q.timers.clear();
    q.modifiers = 0;
}

// The modifiers stored with the key message last removed from the queue, not the keyboard's state
// at the time of the call.
unsigned KeyModifiers() { return Q().modifiers; }
int &ModalDepth() { return Q().modalDepth; }

}  // namespace plat

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT lo, UINT hi, UINT removeFlags) {
    if (!msg) return FALSE;
    PlatformProcessEvents();
    plat::MarkDueTimers();
    Queue &q = Q();
    bool remove = (removeFlags & PM_REMOVE) != 0;
    if (TakeFrom(q.posted, msg, hwnd, lo, hi, remove)) return TRUE;
    if (TakeFrom(q.input, msg, hwnd, lo, hi, remove)) return TRUE;
    if (q.quitPending && !hwnd && InRange(WM_QUIT, lo, hi)) {
        *msg = Make(nullptr, WM_QUIT, (WPARAM)(intptr_t)q.quitCode, 0);
        if (remove) q.quitPending = false;
        return TRUE;
    }
    if (InRange(WM_PAINT, lo, hi)) {
        // WM_PAINT stays until the window validates itself (BeginPaint).
        if (HWND h = PlatformWindowToPaint(hwnd)) {
            *msg = Make(h, WM_PAINT, 0, 0);
            return TRUE;
        }
    }
    if (InRange(WM_TIMER, lo, hi)) {
        for (auto &t : q.timers) {
            if (!t.ready || (hwnd && t.hwnd != hwnd)) continue;
            *msg = Make(t.hwnd, WM_TIMER, t.id, (LPARAM)(intptr_t)t.proc);
            if (remove) t.ready = false;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT lo, UINT hi) {
    if (!msg) return FALSE;
    for (;;) {
        if (PeekMessageA(msg, hwnd, lo, hi, PM_REMOVE)) return msg->message == WM_QUIT ? FALSE : TRUE;
        // Wake up for the next timer at the latest.
        DWORD now = GetTickCount(), wait = 100;
        for (auto &t : Q().timers) {
            // An overdue timer gives 0 and not a huge unsigned number. With now 1000, a timer due
            // at 1030 gives 30 and one due at 990 gives 0.
            DWORD left = (int32_t)(t.next - now) > 0 ? t.next - now : 0;
            if (left < wait) wait = left;
        }
        if (!PlatformWaitForEvents(wait)) {
            // Nothing can arrive (the harness, no window system): end as WM_QUIT does.
            *msg = Make(nullptr, WM_QUIT, 0, 0);
            return FALSE;
        }
    }
}

BOOL TranslateMessage(const MSG *msg) {
    // No part of the program reads WM_CHAR; report "was a key message".
    return msg && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) ? TRUE : FALSE;
}

LRESULT DispatchMessageA(const MSG *msg) {
    if (!msg) return 0;
    // A timer without a procedure has lParam 0 and goes to the window procedure below.
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only procedures of live timers are called, never an arbitrary lParam.
        for (const auto &t : Q().timers) {
            if ((LPARAM)(intptr_t)t.proc == msg->lParam && t.hwnd == msg->hwnd && t.id == msg->wParam) {
                // The procedure may call SetTimer or KillTimer and so change the vector being
                // walked; t must not be used after the call, and the loop ends here.
                TIMERPROC proc = t.proc;
                proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
                return 0;
            }
        }
        // The timer was killed or changed after its message was taken, so the message is dropped.
        return 0;
    }
    return plat::Send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return plat::Send(hwnd, message, wParam, lParam);
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (PlatformCallFails("PostMessageA", nullptr)) return FALSE;
    if (hwnd && !IsWindow(hwnd)) return FALSE;
    plat::QueuePosted(hwnd, message, wParam, lParam);
    return TRUE;
}

// A second call before WM_QUIT is delivered replaces the exit code and does not add another
// message.
void PostQuitMessage(int exitCode) {
    Q().quitPending = true;
    Q().quitCode = exitCode;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    if (PlatformCallFails("SetTimer", nullptr)) return 0;
    if (hwnd && !IsWindow(hwnd)) return 0;
    if (elapse < 10) elapse = 10;  // Windows' smallest period
    Queue &q = Q();
    if (!hwnd) id = ++q.nextThreadTimer;
    DWORD next = GetTickCount() + elapse;
    for (auto &t : q.timers) {
        if (t.hwnd == hwnd && t.id == id) {
            t.elapse = elapse;
            t.proc = proc;
            t.next = next;
            t.ready = false;
            return id ? id : 1;
        }
    }
    q.timers.push_back(Timer{hwnd, id, elapse, proc, next, false});
    return id ? id : 1;
}

// The ready flag goes with the timer, so a due WM_TIMER that has not been taken is no longer
// delivered.
BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto &timers = Q().timers;
    for (auto it = timers.begin(); it != timers.end(); ++it) {
        if (it->hwnd == hwnd && it->id == id) {
            timers.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

namespace {

// A message PeekMessageA would deliver now.
bool MessageWaiting() {
    MSG m;
    return PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE) != FALSE;
}

}  // namespace

DWORD MsgWaitForMultipleObjects(DWORD count, const void *const *handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
    (void)handles;
    (void)waitAll;
    (void)wakeMask;
    if (MessageWaiting()) return WAIT_OBJECT_0 + count;
    const DWORD start = GetTickCount();
    for (;;) {
        // Wake up for the end of the wait or the next timer, whichever is
        // first; an endless wait still looks again once a second.
        const DWORD now = GetTickCount();
        DWORD wait = 1000;
        if (milliseconds != INFINITE) {
            const DWORD spent = now - start;
            if (spent >= milliseconds) return WAIT_TIMEOUT;
            if (milliseconds - spent < wait) wait = milliseconds - spent;
        }
        for (auto &t : Q().timers) {
            DWORD left = (int32_t)(t.next - now) > 0 ? t.next - now : 0;
            if (left < wait) wait = left;
        }
        if (!PlatformWaitForEvents(wait)) {
            // Nothing can arrive; where the clock moves only when told, the
            // waited time passes at once (an endless wait's up to the next
            // timer).
            if (PlatformCurrentBackend().passTime(milliseconds != INFINITE ? milliseconds : wait)) {
                if (MessageWaiting()) return WAIT_OBJECT_0 + count;
            }
            return WAIT_TIMEOUT;
        }
        plat::MarkDueTimers();
        if (MessageWaiting()) return WAIT_OBJECT_0 + count;
    }
}

// FALSE when PlatformWaitForEvents reports that nothing can arrive, since even the endless wait
// then returns WAIT_TIMEOUT.
BOOL WaitMessage(void) { return MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0; }

// Runs the thread's messages from inside a modal loop. WM_QUIT stays queued
// for the main loop.
void PlatformPumpWhileModal() {
    MSG msg;
    for (int n = 0; n < 64; ++n) {
        Queue &q = Q();
        plat::MarkDueTimers();
        bool got = TakeFrom(q.posted, &msg, nullptr, 0, 0, true) || TakeFrom(q.input, &msg, nullptr, 0, 0, true);
        if (!got) {
            // Paint and timers, but never WM_QUIT.
            bool quit = q.quitPending;
            q.quitPending = false;
            got = PeekMessageA(&msg, nullptr, WM_PAINT, WM_TIMER, PM_REMOVE) != FALSE;
            q.quitPending = quit;
        }
        if (!got) return;
        DispatchMessageA(&msg);
    }
}
