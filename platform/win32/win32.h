// The subset of Win32 (USER, GDI, KERNEL, common dialogs, resources) that
// Kelmar calls, with Win32's names and values. Our own declarations: the
// calls are implemented over Qt 6 in platform/ (console fallbacks where no
// Qt application runs).
#pragma once

#include <stdint.h>

// --- basic types -----------------------------------------------------------
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int32_t HRESULT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef const char *LPCSTR;
typedef char *LPSTR;
typedef void *LPVOID;
typedef DWORD COLORREF;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef WORD ATOM;
typedef unsigned char BOOLEAN;
typedef COLORREF *LPCOLORREF;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Handles are opaque pointers to our own objects.
typedef struct HWND__ *HWND;
typedef struct HINSTANCE__ *HINSTANCE;
typedef struct HMENU__ *HMENU;
typedef struct HICON__ *HICON;
typedef struct HCURSOR__ *HCURSOR;
typedef struct HDC__ *HDC;
typedef struct HGDIOBJ__ *HGDIOBJ;
typedef HGDIOBJ HFONT;
typedef HGDIOBJ HBRUSH;
typedef HGDIOBJ HPEN;
typedef struct HACCEL__ *HACCEL;
typedef struct HMODULE__ *HMODULE;
typedef void (*FARPROC)(void);

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)((c) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))
#define LOWORD(l) ((WORD)((uintptr_t)(l)&0xFFFF))
#define HIWORD(l) ((WORD)(((uintptr_t)(l) >> 16) & 0xFFFF))
#define MAKELONG(a, b) ((LONG)(((WORD)(a)) | ((DWORD)((WORD)(b))) << 16))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))

// Calling-convention markers of Win32 prototypes; nothing on Linux.
#define WINAPI
#define CALLBACK
#define APIENTRY

#ifndef NULL
#define NULL 0
#endif

// Integer resource identifiers travel in the name pointer, as in Win32.
#define MAKEINTRESOURCEA(i) ((LPSTR)(uintptr_t)((WORD)(i)))
#define IS_INTRESOURCE(p) (((uintptr_t)(p) >> 16) == 0)

// --- geometry ----------------------------------------------------------------
typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *LPPOINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *LPSIZE;

// The right and bottom edges lie outside the rectangle.
typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *LPRECT;
typedef const RECT *LPCRECT;

BOOL OffsetRect(LPRECT rect, int dx, int dy);

// --- message boxes -----------------------------------------------------------
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_ICONERROR 0x00000010u
#define MB_ICONHAND MB_ICONERROR
#define MB_ICONSTOP MB_ICONERROR
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONEXCLAMATION MB_ICONWARNING
#define MB_ICONINFORMATION 0x00000040u
#define MB_ICONASTERISK MB_ICONINFORMATION
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Shows a modal box; returns the button pressed. Without a window system it
// prints "caption: text" to standard error and returns the default button.
// While the box is open the thread's messages keep reaching their windows.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// A short sound (the X bell); MB_ICON* values select nothing different.
BOOL MessageBeep(UINT type);

// --- window messages -----------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212
#define WM_SIZING 0x0214
#define WM_MOVING 0x0216
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
#define WM_USER 0x0400

// wParam of WM_SIZE.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// wParam of WM_ACTIVATE (low word).
#define WA_INACTIVE 0
#define WA_ACTIVE 1

// wParam of WM_SYSCOMMAND (compare wParam & 0xFFF0).
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120
#define SC_SCREENSAVE 0xF140
#define SC_MONITORPOWER 0xF170

// Key messages: wParam is the virtual key; lParam bit 29 is Alt held, bit 30
// the previous key state (set for auto-repeat), bit 31 key release.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
// '0'..'9' and 'A'..'Z' are their ASCII codes.
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B

// The window procedure of a class, and the procedure a timer calls.
typedef LRESULT (*WNDPROC)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
typedef void (*TIMERPROC)(HWND hwnd, UINT message, UINT_PTR idEvent, DWORD time);

// One queued message; time in milliseconds since start, pt the cursor.
typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

// --- window classes and windows -----------------------------------------------
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_OWNDC 0x0020
#define CS_BYTEALIGNCLIENT 0x1000

#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_MAXIMIZE 0x01000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_OVERLAPPEDWINDOW 0x00CF0000u
#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_APPWINDOW 0x00040000u

#define CW_USEDEFAULT ((int)0x80000000)

typedef struct tagWNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA, *LPWNDCLASSA;

// What WM_CREATE (and WM_NCCREATE) carry in lParam.
typedef struct tagCREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;

// Registers a class for CreateWindowExA; 0 when it fails or exists already.
ATOM RegisterClassA(const WNDCLASSA *wc);
// Creates a top-level window of a registered class; the size is the whole
// frame. Sends WM_CREATE (and WM_SIZE/WM_MOVE) before it returns.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
#define CreateWindowA(cls, name, style, x, y, w, h, parent, menu, inst, param) \
    CreateWindowExA(0, cls, name, style, x, y, w, h, parent, menu, inst, param)
// The default handling: SC_CLOSE sends WM_CLOSE, which destroys the window;
// SC_MINIMIZE / SC_RESTORE minimise and restore it (WM_SIZE follows);
// Alt+F4 is SC_CLOSE; F10 (key-up) opens the menu bar; WM_PAINT validates;
// everything else gives 0.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Sends WM_DESTROY to the window procedure before it returns.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// Returns whether the window was visible before.
BOOL ShowWindow(HWND hwnd, int cmdShow);
// Sends a pending WM_PAINT straight to the window procedure.
BOOL UpdateWindow(HWND hwnd);
// Marks (part of) the client area for repainting: WM_PAINT comes later.
BOOL InvalidateRect(HWND hwnd, const RECT *rect, BOOL erase);

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)

// Moves and sizes the frame (screen coordinates); WM_MOVE and WM_SIZE reach
// the window procedure before it returns.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// The frame in screen coordinates.
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
// The client area: (0, 0, width, height).
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);
// Grows a client rectangle to the frame around it for the style (and a menu
// bar when hasMenu); the metrics match the real window.
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL hasMenu);
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL hasMenu, DWORD exStyle);
// Sets the caption of a window.
BOOL SetWindowTextA(HWND window, LPCSTR text);
HWND GetActiveWindow(void);
HWND SetFocus(HWND hwnd);
BOOL SetForegroundWindow(HWND hwnd);
BOOL IsIconic(HWND hwnd);

// --- painting -------------------------------------------------------------------
typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

// A device context on the client area; validates it (no WM_PAINT until the
// next exposure).
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *ps);
// A device context on the client area, or with null on the screen (for
// GetDeviceCaps). Release each one with ReleaseDC.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);

// --- the message queue -------------------------------------------------------
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// Lets the window system deliver its events first. Then takes, in Win32's
// order: posted messages, input, WM_QUIT (once the posted ones are gone),
// WM_PAINT, WM_TIMER. Returns FALSE when nothing waits.
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Waits for a message; FALSE for WM_QUIT. In the harness nothing can
// arrive while it waits, so an empty queue ends it as WM_QUIT would.
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
// Would make WM_CHAR from key messages; nothing here needs characters.
BOOL TranslateMessage(const MSG *msg);
// Calls the window procedure of msg->hwnd (or the timer procedure for a
// WM_TIMER with one in lParam); returns its result.
LRESULT DispatchMessageA(const MSG *msg);
// Calls the window procedure at once.
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a message; a null window makes a thread message.
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// WM_QUIT with the exit code comes after the posted messages.
void PostQuitMessage(int exitCode);
// Milliseconds since start (the harness clock in the harness).
DWORD GetTickCount(void);

// Waiting for messages. Only a wait without handles (count 0) is supported;
// the wake mask is ignored: any message PeekMessageA would deliver (a due
// timer too) ends the wait. Returns WAIT_OBJECT_0 when a message waits,
// WAIT_TIMEOUT when `milliseconds` passed first (INFINITE: no limit). In the
// harness nothing can arrive while it waits: the virtual clock moves on by
// `milliseconds` (not for INFINITE) at once, and due timers are marked.
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define QS_ALLINPUT 0x04FFu
DWORD MsgWaitForMultipleObjects(DWORD count, const void *const *handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask);
// Waits until a message is there; in the harness returns at once.
BOOL WaitMessage(void);

// A steady counter: QueryPerformanceFrequency ticks a second (1e9 here); in
// the harness it reads the virtual clock.
typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    int64_t QuadPart;
} LARGE_INTEGER;
BOOL QueryPerformanceCounter(LARGE_INTEGER *count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency);

// --- timers ---------------------------------------------------------------------
// Starts (or, for an existing id, restarts) a timer: WM_TIMER every
// `elapse` ms when the queue is otherwise empty; with `proc` the dispatch
// calls proc(hwnd, WM_TIMER, id, time) instead of the window procedure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// --- screen, cursor, icons ------------------------------------------------------
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
// Screen width or height in pixels.
int GetSystemMetrics(int index);

#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define VREFRESH 116
#define LOGPIXELSX 88
#define LOGPIXELSY 90
// BITSPIXEL: colour bits of the screen (24 for a 24- or 32-bit X visual);
// HORZRES/VERTRES the screen size; PLANES 1; VREFRESH the screen's refresh
// rate in Hz, rounded (0 when the window system does not say; 60 in the
// harness).
int GetDeviceCaps(HDC dc, int index);

#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)

// Changes the show counter; the cursor shows while it is >= 0. Returns it.
int ShowCursor(BOOL show);
// Makes `cursor` the cursor of the program's windows; returns the previous.
HCURSOR SetCursor(HCURSOR cursor);
// System cursors with a null instance (IDC_ARROW, IDC_WAIT).
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
// An icon registered by the program (platform/win32/resources.h) or IDI_APPLICATION.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);

// --- menus ----------------------------------------------------------------------
#define MF_INSERT 0x0000
#define MF_STRING 0x0000
#define MF_ENABLED 0x0000
#define MF_UNCHECKED 0x0000
#define MF_BYCOMMAND 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_CHECKED 0x0008
#define MF_POPUP 0x0010
#define MF_MENUBARBREAK 0x0020
#define MF_MENUBREAK 0x0040
#define MF_BYPOSITION 0x0400
#define MF_SEPARATOR 0x0800

// A menu bar (CreateMenu) or a drop-down (CreatePopupMenu); null on failure.
HMENU CreateMenu(void);
HMENU CreatePopupMenu(void);
// Appends a string item (id), a popup (MF_POPUP, id = the popup's HMENU) or
// a separator. A popup appended to two menus is one shared object.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
// Attaches a menu bar (null removes it); the client area shrinks or grows,
// so WM_SIZE and WM_MOVE reach the window procedure before it returns.
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
BOOL DrawMenuBar(HWND hwnd);
// Returns the previous check state (MF_CHECKED or MF_UNCHECKED), -1 when
// the item does not exist. MF_BYCOMMAND searches popups too.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
// Returns the previous state (MF_ENABLED/MF_GRAYED/MF_DISABLED), -1 when
// the item does not exist.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
// MF_* state bits of an item (MF_CHECKED, MF_GRAYED, MF_POPUP, ...), or
// (UINT)-1 when it does not exist.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
// Copies the item's text (at most max-1 characters and a terminator);
// returns the characters copied. A null buffer returns the length.
int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int max, UINT flags);
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// Removes an item (MF_BYCOMMAND or MF_BYPOSITION); a popup item's menu is
// destroyed with it.
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);
// A fresh menu built from the program's registered template.
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name);
// Destroys the menu and its popups.
BOOL DestroyMenu(HMENU menu);

// --- accelerators ---------------------------------------------------------------
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

typedef struct tagACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
} ACCEL, *LPACCEL;

HACCEL CreateAcceleratorTableA(LPACCEL entries, int count);
// Copies up to `count` entries; with a null destination returns the count.
int CopyAcceleratorTableA(HACCEL table, LPACCEL entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// A WM_KEYDOWN/WM_SYSKEYDOWN matching an entry (Alt from lParam bit 29,
// Shift and Control from the key state) becomes WM_COMMAND (high word 1)
// sent to the window procedure; returns nonzero then, else 0.
int TranslateAcceleratorA(HWND hwnd, HACCEL table, LPMSG msg);

// --- common dialogs -----------------------------------------------------------
#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000

typedef UINT_PTR (*LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR (*LPCCHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;  // pairs "text\0pattern\0" ending in "\0\0"
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // 1-based; 0 means the first pair
    LPSTR lpstrFile;     // in: initial name; out: the chosen path
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;  // out: the name without its folder
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
    void *pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
} OPENFILENAMEA, *LPOPENFILENAMEA;

// Asks for an existing file; TRUE with lpstrFile filled, FALSE on cancel or
// when the path does not fit nMaxFile (CommDlgExtendedError tells which).
BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn);

#define CC_RGBINIT 0x00000001
#define CC_FULLOPEN 0x00000002
#define CC_PREVENTFULLOPEN 0x00000004
#define CC_SHOWHELP 0x00000008
#define CC_SOLIDCOLOR 0x00000080
#define CC_ANYCOLOR 0x00000100

typedef struct tagCHOOSECOLORA {
    DWORD lStructSize;
    HWND hwndOwner;
    HWND hInstance;
    COLORREF rgbResult;      // in with CC_RGBINIT: the initial colour
    COLORREF *lpCustColors;  // 16 custom colours
    DWORD Flags;
    LPARAM lCustData;
    LPCCHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
} CHOOSECOLORA, *LPCHOOSECOLORA;

// Asks for a colour; TRUE with rgbResult set, FALSE on cancel.
BOOL ChooseColorA(LPCHOOSECOLORA cc);

#define FNERR_BUFFERTOOSMALL 0x3003
// 0 after a cancel, FNERR_BUFFERTOOSMALL after a path too long for nMaxFile.
DWORD CommDlgExtendedError(void);

// --- GDI ------------------------------------------------------------------------
#define TRANSPARENT 1
#define OPAQUE 2

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define OUT_TT_PRECIS 4
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30

// Stock pens, brushes and fonts; never deleted.
HGDIOBJ GetStockObject(int index);
// Background mode of text: TRANSPARENT or OPAQUE; returns the previous mode.
int SetBkMode(HDC dc, int mode);
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF SetTextColor(HDC dc, COLORREF colour);
// A positive height is the cell height, a negative one the character (em)
// height, in pixels. "Arial" is drawn with Liberation Sans (same metrics).
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR faceName);
HBRUSH CreateSolidBrush(COLORREF colour);
HPEN CreatePen(int style, int width, COLORREF colour);
#define PS_SOLID 0
#define PS_NULL 5
// Puts a pen, brush or font into the context; returns the one it replaces.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
// Text with its cell's top-left corner at (x, y).
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size);
// Outline with the pen, inside filled with the brush; right and bottom
// are outside the rectangle.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
int FillRect(HDC dc, const RECT *rect, HBRUSH brush);

// --- KERNEL -----------------------------------------------------------------
// One diagnostic line: standard error, and the harness log when one runs.
void OutputDebugStringA(LPCSTR text);
void Sleep(DWORD milliseconds);
BOOL DeleteFileA(LPCSTR path);
// A bare file name is kept in the user's settings folder
// ($XDG_CONFIG_HOME/kelmar, default ~/.config/kelmar). A null key deletes
// the section, a null value the key; other sections and keys stay.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
// Reads an integer value (for the program's own use; default when absent).
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR fileName);

// Libraries are built in: "DDraw.dll" (any case) gives a module whose
// "DirectDrawCreate" is the layer's own DirectDraw (platform/ddraw/ddraw.h);
// any other name fails with NULL.
HMODULE LoadLibraryA(LPCSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);

// --- mouse, dropped files, window size limits ---------------------------------
#define WM_GETMINMAXINFO 0x0024
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_DROPFILES 0x0233

// Button and key state in the low word of wParam of the mouse messages.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// One notch of the wheel, in the high word of WM_MOUSEWHEEL's wParam
// (positive: turned away from the user).
#define WHEEL_DELTA 120
#define GET_WHEEL_DELTA_WPARAM(w) ((short)HIWORD(w))
#define GET_KEYSTATE_WPARAM(w) (LOWORD(w))
// Signed coordinates of mouse messages: client coordinates, except
// WM_MOUSEWHEEL's, which are screen coordinates.
#define GET_X_LPARAM(l) ((int)(short)LOWORD(l))
#define GET_Y_LPARAM(l) ((int)(short)HIWORD(l))

// Class style: the window gets WM_LBUTTONDBLCLK (and the other buttons')
// for the second press of a double click, in place of WM_?BUTTONDOWN.
#define CS_DBLCLKS 0x0008

// Extended style set by DragAcceptFiles.
#define WS_EX_ACCEPTFILES 0x00000010u

// Sent before a resizable window is sized, lParam a MINMAXINFO in frame
// (outer) coordinates: the procedure may change the limits.
typedef struct tagMINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
} MINMAXINFO, *LPMINMAXINFO;

// Files dropped on a window that accepts them: WM_DROPFILES carries an
// HDROP in wParam, which the receiver reads and frees.
typedef struct HDROP__ *HDROP;
// Lets the window take dropped files (WS_EX_ACCEPTFILES), or stops it.
void DragAcceptFiles(HWND hwnd, BOOL accept);
// index 0xFFFFFFFF: the number of files; else copies file `index` (at most
// size - 1 characters and a zero) and returns its length without the zero;
// with a null buffer, the length needed.
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR file, UINT size);
// Client coordinates of the drop point; TRUE when it is in the client area.
BOOL DragQueryPoint(HDROP drop, LPPOINT point);
void DragFinish(HDROP drop);
