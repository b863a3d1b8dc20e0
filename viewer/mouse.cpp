// The mouse: a left drag turns the model, a right or middle drag moves it
// across the view, the wheel steps the zoom as F1/F2 do, and a left double
// click toggles full screen as Alt+Return does.
#include "viewer/viewer.h"

#include "model/model.h"
#include "render/render.h"
#include "shell/zylfe.h"

namespace {

enum DragKind { DragNone, DragTurn, DragPan };

struct MouseState {
    int nDrag;           // DragKind
    UINT nButton;        // MK_ flag of the button that holds the drag
    int nLastX, nLastY;  // client position of the last message of the drag
    int nWheelRest;      // wheel movement short of a whole notch
};

MouseState Mouse = {DragNone, 0, 0, 0, 0};

int ClientWidth(HWND window) {
    RECT client = {0, 0, 0, 0};
    GetClientRect(window, &client);
    int width = client.right - client.left;
    return width > 0 ? width : 1;
}

void StartDrag(int kind, UINT button, LPARAM lParam) {
    Mouse.nDrag = kind;
    Mouse.nButton = button;
    Mouse.nLastX = GET_X_LPARAM(lParam);
    Mouse.nLastY = GET_Y_LPARAM(lParam);
    if (kind == DragTurn) {
        // The hand takes over from the arrow keys' spin.
        View.fPitchRate = 0.0f;
        View.fYawRate = 0.0f;
    }
}

void EndDrag(UINT button) {
    if (Mouse.nDrag != DragNone && Mouse.nButton == button) Mouse.nDrag = DragNone;
}

void Drag(HWND window, WPARAM wParam, LPARAM lParam) {
    if (Mouse.nDrag == DragNone) return;
    // A release outside the window may never arrive: the button state says.
    if ((GET_KEYSTATE_WPARAM(wParam) & Mouse.nButton) == 0) {
        Mouse.nDrag = DragNone;
        return;
    }
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    float dx = (float)(x - Mouse.nLastX), dy = (float)(y - Mouse.nLastY);
    Mouse.nLastX = x;
    Mouse.nLastY = y;
    float width = (float)ClientWidth(window);
    if (Mouse.nDrag == DragTurn) {
        // Right turns the front to the right, down tips it towards the user.
        float perPixel = VIEWER_DRAG_TURN / width;
        View.fYaw += dx * perPixel;
        View.fPitch -= dy * perPixel;
        View.fPitchRate = 0.0f;
        View.fYawRate = 0.0f;
    } else {
        // The model's centre follows the cursor: client pixels to picture
        // pixels (full screen shows the picture scaled), then to model units
        // at the centre's depth.
        float depth = View.fViewDistance + View.fZoomOffset;
        if (depth < ViewNearestDepth) depth = ViewNearestDepth;
        float picture = View.fViewWidth > 0.0f ? View.fViewWidth / width : 1.0f;
        float perPixel = picture * depth / ViewScale;
        View.fPanX += dx * perPixel;
        View.fPanY -= dy * perPixel;
    }
}

void Wheel(WPARAM wParam) {
    Mouse.nWheelRest += GET_WHEEL_DELTA_WPARAM(wParam);
    // Turned towards the user the model moves away (F1), away from the user nearer (F2).
    while (Mouse.nWheelRest <= -WHEEL_DELTA) {
        Mouse.nWheelRest += WHEEL_DELTA;
        ViewerKey(VK_F1);
    }
    while (Mouse.nWheelRest >= WHEEL_DELTA) {
        Mouse.nWheelRest -= WHEEL_DELTA;
        ViewerKey(VK_F2);
    }
}

}  // namespace

void ViewerMouse(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
        if (Mouse.nDrag == DragNone) StartDrag(DragTurn, MK_LBUTTON, lParam);
        break;
    case WM_RBUTTONDOWN:
        if (Mouse.nDrag == DragNone) StartDrag(DragPan, MK_RBUTTON, lParam);
        break;
    case WM_MBUTTONDOWN:
        if (Mouse.nDrag == DragNone) StartDrag(DragPan, MK_MBUTTON, lParam);
        break;
    case WM_LBUTTONUP: EndDrag(MK_LBUTTON); break;
    case WM_RBUTTONUP: EndDrag(MK_RBUTTON); break;
    case WM_MBUTTONUP: EndDrag(MK_MBUTTON); break;
    case WM_MOUSEMOVE: Drag(window, wParam, lParam); break;
    case WM_MOUSEWHEEL: Wheel(wParam); break;
    case WM_LBUTTONDBLCLK:
        // Posted, so the toggle runs after this message, as a menu command would.
        if (window) PostMessageA(window, WM_COMMAND, ZYLFE_CMD_FULLSCREEN, 0);
        break;
    default: break;
    }
}

void ViewerResetView(void) {
    View.fPitch = 0.0f;
    View.fYaw = 0.0f;
    View.fPitchRate = 0.0f;
    View.fYawRate = 0.0f;
    View.fZoomOffset = 0.0f;
    View.fPanX = 0.0f;
    View.fPanY = 0.0f;
}
