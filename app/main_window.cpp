// The main window: shows the help picture, hides instead of minimising, and
// owns the poll thread's start and its bounded stop.
#include "main_window.h"

#include <process.h>

#include "display_scale.h"
#include "messages.h"
#include "picture.h"
#include "poll_loop.h"
#include "resource.h"
#include "small_icon.h"
#include "tray.h"

HINSTANCE g_hInstance = nullptr;
wchar_t g_title[NAME_CHARS];
wchar_t g_className[NAME_CHARS];
HANDLE g_instanceMutex = nullptr;
HBITMAP g_pictureBitmap = nullptr;
HDC g_pictureDC = nullptr;
HANDLE g_pollThread = nullptr;

namespace {

// WM_GETDPISCALEDSIZE, of Windows 10 1703 on, which the headers of the
// program's Windows version leave out.
constexpr UINT GET_DPI_SCALED_SIZE = 0x02E4;

// The DPI that the picture shown was loaded for.
UINT g_pictureDpi = 0;

// The picture of `dpi` replaces the one shown; the previous one is no longer
// needed.
void ShowPictureAt(UINT dpi) {
  const HBITMAP previous = g_pictureBitmap;
  g_pictureDpi = dpi;
  g_pictureBitmap = LoadPicture(g_hInstance, dpi);
  SelectObject(g_pictureDC, g_pictureBitmap);
  if (previous != nullptr && previous != g_pictureBitmap) DeleteObject(previous);
}

// The client area takes the picture's size; without a picture the window
// keeps the size it was created with.
void FitWindowToPicture(HWND window, UINT dpi) {
  BITMAP picture = {};
  if (GetObjectW(g_pictureBitmap, sizeof(picture), &picture) == 0) return;
  RECT frame = {0, 0, picture.bmWidth, picture.bmHeight};
  FrameForDpi(&frame, MAIN_WINDOW_STYLE, dpi);
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER);
}

// Moved to a display of another scale (or the scale changed): the picture of
// the new DPI, in the rectangle that Windows suggests.
void OnDpiChanged(HWND window, UINT dpi, const RECT* suggested) {
  ShowPictureAt(dpi);
  SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(window, nullptr, FALSE);
}

// A window hidden while the scale changed may never hear of it: about to be
// shown, it takes the picture and the size of its DPI now.
void OnShowWindow(HWND window, BOOL shown) {
  if (!shown) return;
  const UINT dpi = WindowDpi(window);
  if (dpi == g_pictureDpi) return;
  ShowPictureAt(dpi);
  FitWindowToPicture(window, dpi);
  InvalidateRect(window, nullptr, FALSE);
}

// Asked before the move, so that the rectangle Windows then suggests holds
// the picture at the new DPI exactly, not the old client area scaled and
// rounded. FALSE without a picture: Windows scales the window itself.
BOOL OnGetDpiScaledSize(UINT dpi, SIZE* size) {
  if (g_pictureBitmap == nullptr) return FALSE;
  const SIZE picture = PictureSize(dpi);
  RECT frame = {0, 0, picture.cx, picture.cy};
  FrameForDpi(&frame, MAIN_WINDOW_STYLE, dpi);
  size->cx = frame.right - frame.left;
  size->cy = frame.bottom - frame.top;
  return TRUE;
}

void OnPaint(HWND window) {
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(window, &paint);
  const RECT& dirty = paint.rcPaint;
  if (g_pictureBitmap == nullptr) {
    // Without its picture the window shows the picture's white background.
    FillRect(dc, &dirty, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  } else {
    BitBlt(dc, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top,
           g_pictureDC, dirty.left, dirty.top, SRCCOPY);
  }
  EndPaint(window, &paint);
}

// The Disable command; the poll thread sees the new state at its next cycle.
void ToggleMapping(HWND window) {
  g_disabled.store(g_disabled.load() == 0 ? 1 : 0);
  UpdateTrayState(window, g_disabled.load() == 0);
}

// TRUE when the command was ours; the notification code is not looked at.
BOOL OnCommand(HWND window, WORD command) {
  switch (command) {
    case IDM_EXIT:
      DestroyWindow(window);
      return TRUE;
    case IDM_DISABLE:
      ToggleMapping(window);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void RegisterMainClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = MainWndProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP));
  windowClass.hIconSm = LoadSmallIcon(instance, IDI_APP, SystemDpi());
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = g_className;
  RegisterClassExW(&windowClass);
}

HWND CreateMainWindow() {
  return CreateWindowExW(0, g_className, g_title, MAIN_WINDOW_STYLE, CW_USEDEFAULT, CW_USEDEFAULT,
                         MAIN_WINDOW_WIDTH, MAIN_WINDOW_HEIGHT, nullptr, nullptr, g_hInstance,
                         nullptr);
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      if (OnCreate(window)) return 0;
      // Destroyed here so that the teardown runs however the platform
      // discards a window whose creation is refused.
      DestroyWindow(window);
      return -1;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_PAINT:
      OnPaint(window);
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_COMMAND:
      if (OnCommand(window, LOWORD(wParam))) return 0;
      break;
    case WM_SYSCOMMAND:
      // The whole value, not masked: only a plain minimise hides.
      if (wParam == SC_MINIMIZE) {
        ShowWindow(window, SW_HIDE);
        return 0;
      }
      break;
    case WMU_SHOW_WINDOW:
      BringBackWindow(window);
      return 0;
    case WMU_GESTURE_ENABLE:
      EnableFromGesture(window);
      return 0;
    case WM_SHOWWINDOW:
      OnShowWindow(window, static_cast<BOOL>(wParam));
      break;  // the default handling shows or hides owned windows
    case WM_DPICHANGED:
      OnDpiChanged(window, LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return 0;
    case GET_DPI_SCALED_SIZE:
      return OnGetDpiScaledSize(static_cast<UINT>(wParam), reinterpret_cast<SIZE*>(lParam));
    case WMU_FOREGROUND_BLOCKED:
      ShowBlockedBalloon(window, reinterpret_cast<HWND>(wParam), static_cast<DWORD>(lParam));
      return 0;
    case WM_DEVICECHANGE:
      // Every top-level window hears of devices coming and going, shown or
      // not; one may be the controller.
      RequestControllerCheck();
      return TRUE;
    default:
      if (OnTrayMessage(window, message, wParam, lParam)) return 0;
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

BOOL OnCreate(HWND window) {
  // The DPI of the display the window is created on.
  const UINT dpi = WindowDpi(window);
  g_pictureDC = CreateCompatibleDC(nullptr);
  ShowPictureAt(dpi);
  FitWindowToPicture(window, dpi);
  g_pollThread =
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, PollThreadProc, window, 0, nullptr));
  if (g_pollThread == nullptr) return FALSE;
  LetThroughFromLowerRights(window, WMU_SHOW_WINDOW);
  SetUpTray(window, g_hInstance);
  return TRUE;
}

void ResetShell() {
  // The context first: a bitmap selected into one is not deleted.
  if (g_pictureDC != nullptr) DeleteDC(g_pictureDC);
  if (g_pictureBitmap != nullptr) DeleteObject(g_pictureBitmap);
  g_hInstance = nullptr;
  g_title[0] = L'\0';
  g_className[0] = L'\0';
  g_instanceMutex = nullptr;
  g_pictureBitmap = nullptr;
  g_pictureDC = nullptr;
  g_pollThread = nullptr;
  g_pictureDpi = 0;
  ResetTray();
}

void OnDestroy() {
  CloseHandle(g_instanceMutex);
  if (g_pollThread != nullptr) {
    RequestPollStop();
    WaitForSingleObject(g_pollThread, STOP_WAIT_MS);
  }
  RemoveTray();
  PostQuitMessage(0);
}
