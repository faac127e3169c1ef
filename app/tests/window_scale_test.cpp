// The main window at the display's scale: created at its display's DPI, moved
// to another scale, and shown again after a change of scale while hidden,
// each time the picture of that DPI, compared with the generator's pictures,
// in the frame of that DPI.
#include <vector>

#include "program_window.h"
#include "reference_picture.h"

#include "shell_fixture.h"

using namespace shell_tests;

namespace {

// Pixels of 32 bits, 0x00RRGGBB, row by row from the top.
BITMAPINFO TopDownFormat(int width, int height) {
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof(format.bmiHeader);
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  return format;
}

// The picture as the window shows it, row by row from the top.
ReferencePicture ShownPicture() {
  ReferencePicture shown;
  BITMAP bitmap = {};
  if (GetObjectW(g_pictureBitmap, sizeof(bitmap), &bitmap) == 0) return shown;
  BITMAPINFO format = TopDownFormat(bitmap.bmWidth, bitmap.bmHeight);
  std::vector<DWORD> rows(static_cast<size_t>(bitmap.bmWidth) * bitmap.bmHeight);
  const HDC screen = GetDC(nullptr);
  // Not while it is selected into the window's memory context.
  const HBITMAP placeholder = CreateBitmap(1, 1, 1, 1, nullptr);
  const HGDIOBJ selected = SelectObject(g_pictureDC, placeholder);
  GetDIBits(screen, g_pictureBitmap, 0, bitmap.bmHeight, rows.data(), &format, DIB_RGB_COLORS);
  SelectObject(g_pictureDC, selected);
  DeleteObject(placeholder);
  ReleaseDC(nullptr, screen);
  shown.width = bitmap.bmWidth;
  shown.height = bitmap.bmHeight;
  for (DWORD p : rows) shown.pixels.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
  return shown;
}

// The picture drawn for the nearest larger scale, scaled to `size` with
// HALFTONE, as Windows scales a picture between the drawn ones.
ReferencePicture ScaledFrom(const ReferencePicture& drawn, SIZE size) {
  const BITMAPINFO format = TopDownFormat(drawn.width, drawn.height);
  std::vector<DWORD> source;
  for (COLORREF c : drawn.pixels)
    source.push_back((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
  const HDC screen = GetDC(nullptr);
  const HDC target = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, size.cx, size.cy);
  const HGDIOBJ old = SelectObject(target, bitmap);
  SetStretchBltMode(target, HALFTONE);
  SetBrushOrgEx(target, 0, 0, nullptr);
  StretchDIBits(target, 0, 0, size.cx, size.cy, 0, 0, drawn.width, drawn.height, source.data(),
                &format, DIB_RGB_COLORS, SRCCOPY);
  ReferencePicture scaled;
  scaled.width = size.cx;
  scaled.height = size.cy;
  for (int y = 0; y < size.cy; ++y) {
    for (int x = 0; x < size.cx; ++x) scaled.pixels.push_back(GetPixel(target, x, y));
  }
  SelectObject(target, old);
  DeleteObject(bitmap);
  DeleteDC(target);
  ReleaseDC(nullptr, screen);
  return scaled;
}

// What the window must show at `dpi`: the picture drawn for it, else the
// nearest larger drawn one scaled; the drawn one as the generator drew it.
ReferencePicture ExpectedPicture(UINT dpi) {
  UINT drawn = 288;
  for (UINT scale = 96; scale < 288; scale += 24) {
    if (scale >= dpi && DrawnPictureResource(scale) != 0) {
      drawn = scale;
      break;
    }
  }
  const ReferencePicture picture = DrawnPicture(GetModuleHandleW(nullptr), drawn);
  EXPECT_EQ(PixelDigest(picture), GeneratorDigest(drawn))
      << "the picture drawn for " << drawn << " DPI";
  if (drawn == dpi) return picture;
  return ScaledFrom(picture, SIZE{MulDiv(400, dpi, 96), MulDiv(240, dpi, 96)});
}

int DifferingPixels(const ReferencePicture& a, const ReferencePicture& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return -1;
  int differing = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) differing += a.pixels[i] != b.pixels[i];
  return differing;
}

// The window is created at the DPI of its display: what Windows 10 tells of
// the window, else what Windows 8.1 tells of its display, else the system DPI
// of Windows 7 and 8 (the display's here); its window is the picture at that
// DPI in the frame of that DPI, and the picture is the one drawn for it (as the generator drew
// it), or between the drawn ones the nearest larger scaled.
TEST_F(ShellTest, CreationTakesThePictureOfItsDisplaysDpi) {
  struct Case {
    const char* name;
    UINT windowDpi, monitorDpi;
    UINT dpi;
    // GetDpiForWindow there but answering 0 (windowDpi then unused).
    bool windowDpiUnknown = false;
  };
  const Case cases[] = {
      {.name = "Windows 10 at 150 %", .windowDpi = 144, .monitorDpi = 0, .dpi = 144},
      {.name = "Windows 10 at 125 %", .windowDpi = 120, .monitorDpi = 96, .dpi = 120},
      {.name = "Windows 10 at 200 %", .windowDpi = 192, .monitorDpi = 0, .dpi = 192},
      {.name = "Windows 10 at 300 %", .windowDpi = 288, .monitorDpi = 0, .dpi = 288},
      {.name = "Windows 10 at 100 %", .windowDpi = 96, .monitorDpi = 0, .dpi = 96},
      {.name = "Windows 10 at 225 %", .windowDpi = 216, .monitorDpi = 0, .dpi = 216},
      {.name = "Windows 10 at 250 %", .windowDpi = 240, .monitorDpi = 0, .dpi = 240},
      {.name = "Windows 10 at 137.5 %, between drawn scales",
       .windowDpi = 132,
       .monitorDpi = 0,
       .dpi = 132},
      {.name = "Windows 10 at 350 %, beyond the drawn scales",
       .windowDpi = 336,
       .monitorDpi = 0,
       .dpi = 336},
      {.name = "Windows 8.1 at 175 %", .windowDpi = 0, .monitorDpi = 168, .dpi = 168},
      {.name = "Windows 10 not telling the window's DPI, its display at 175 %",
       .windowDpi = 0,
       .monitorDpi = 168,
       .dpi = 168,
       .windowDpiUnknown = true},
      {.name = "Windows 7 and 8: the system DPI",
       .windowDpi = 0,
       .monitorDpi = 0,
       .dpi = e2e::DisplayDpi()},
  };
  const auto frameForDpi =
      reinterpret_cast<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  ASSERT_NE(frameForDpi, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shellfake::Reset();
    if (c.windowDpiUnknown) {
      shellfake::SetWindowDpiUnknown(c.monitorDpi);
    } else {
      shellfake::SetDpiLookups(c.windowDpi, c.monitorDpi);
    }
    const HWND window = Create();
    ASSERT_NE(window, nullptr);
    // Wine keeps its frame at this display's DPI, whatever the lookups say:
    // the window asked for is the picture in the frame of its DPI.
    RECT frame = {0, 0, MulDiv(400, c.dpi, 96), MulDiv(240, c.dpi, 96)};
    frameForDpi(&frame, MAIN_WINDOW_STYLE, FALSE, 0, c.dpi);
    RECT now;
    GetWindowRect(window, &now);
    if (frame.right - frame.left <= GetSystemMetrics(SM_CXSCREEN)) {  // Wine clips it to the screen
      EXPECT_EQ(now.right - now.left, frame.right - frame.left);
      EXPECT_EQ(now.bottom - now.top, frame.bottom - frame.top);
    }
    EXPECT_EQ(DifferingPixels(ShownPicture(), ExpectedPicture(c.dpi)), 0);
    DestroyWindow(window);
    CloseHandle(g_pollThread);
    g_pollThread = nullptr;
  }
}

// Moved to a display of another scale: asked first, the window gives the size
// that holds the picture at the new DPI exactly; it then takes the rectangle
// that Windows suggests and shows the picture of the new DPI.
TEST_F(ShellTest, DpiChangeShowsThePictureOfTheNewDpi) {
  const HWND window = Create();
  ASSERT_NE(window, nullptr);
  const auto frameForDpi =
      reinterpret_cast<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  ASSERT_NE(frameForDpi, nullptr);
  constexpr UINT GET_DPI_SCALED_SIZE = 0x02E4;
  for (const UINT dpi : {144u, 120u, 192u, 132u, 96u}) {
    SCOPED_TRACE("to " + std::to_string(dpi) + " DPI");
    RECT frame = {0, 0, MulDiv(400, dpi, 96), MulDiv(240, dpi, 96)};
    frameForDpi(&frame, MAIN_WINDOW_STYLE, FALSE, 0, dpi);
    SIZE size = {};
    EXPECT_EQ(SendMessageW(window, GET_DPI_SCALED_SIZE, dpi, reinterpret_cast<LPARAM>(&size)),
              TRUE);
    EXPECT_EQ(size.cx, frame.right - frame.left);
    EXPECT_EQ(size.cy, frame.bottom - frame.top);
    RECT suggested = {60 + static_cast<LONG>(dpi), 40, 60 + static_cast<LONG>(dpi) + size.cx,
                      40 + size.cy};
    EXPECT_EQ(SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                           reinterpret_cast<LPARAM>(&suggested)),
              0);
    RECT now;
    GetWindowRect(window, &now);
    EXPECT_TRUE(EqualRect(&now, &suggested))
        << "at " << now.left << "," << now.top << " " << now.right - now.left << " x "
        << now.bottom - now.top;
    EXPECT_EQ(DifferingPixels(ShownPicture(), ExpectedPicture(dpi)), 0);
  }
}

// Hidden while the scale changed, the window may never hear of it: shown
// again, it has the picture and the size of its DPI now, whichever way it
// is shown; shown at an unchanged DPI it keeps its picture.
TEST_F(ShellTest, AWindowShownAfterAChangeOfScaleHasTheNewPicture) {
  const auto frameForDpi =
      reinterpret_cast<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  ASSERT_NE(frameForDpi, nullptr);
  shellfake::SetDpiLookups(96, 0);
  const HWND window = Create();
  ASSERT_NE(window, nullptr);
  const struct {
    const char* name;
    UINT dpi;
    UINT message;
    LPARAM lParam;
    bool unchanged;
  } cases[] = {
      {.name = "a click on the tray icon at 150 %",
       .dpi = 144,
       .message = WMU_TRAY_CALLBACK,
       .lParam = WM_LBUTTONDOWN,
       .unchanged = false},
      {.name = "a second start at 175 %",
       .dpi = 168,
       .message = WMU_SHOW_WINDOW,
       .lParam = 0,
       .unchanged = false},
      {.name = "a second start, the scale unchanged",
       .dpi = 168,
       .message = WMU_SHOW_WINDOW,
       .lParam = 0,
       .unchanged = true},
      {.name = "a click on the tray icon at 100 %",
       .dpi = 96,
       .message = WMU_TRAY_CALLBACK,
       .lParam = WM_LBUTTONDOWN,
       .unchanged = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShowWindow(window, SW_HIDE);
    const HBITMAP before = g_pictureBitmap;
    shellfake::SetDpiLookups(c.dpi, 0);
    SendMessageW(window, c.message, 0, c.lParam);
    ASSERT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(g_pictureBitmap == before, c.unchanged) << "the picture was loaded again, or not";
    EXPECT_EQ(DifferingPixels(ShownPicture(), ExpectedPicture(c.dpi)), 0);
    RECT frame = {0, 0, MulDiv(400, c.dpi, 96), MulDiv(240, c.dpi, 96)};
    frameForDpi(&frame, MAIN_WINDOW_STYLE, FALSE, 0, c.dpi);
    RECT now;
    GetWindowRect(window, &now);
    EXPECT_EQ(now.right - now.left, frame.right - frame.left);
    EXPECT_EQ(now.bottom - now.top, frame.bottom - frame.top);
  }
}

// Without its picture (the resource missing) the window asks for no size of
// its own, and Windows scales the window it has.
TEST_F(ShellTest, WithoutThePictureTheSizeAtANewDpiIsLeftToWindows) {
  const HWND window = Create();
  ASSERT_NE(window, nullptr);
  constexpr UINT GET_DPI_SCALED_SIZE = 0x02E4;
  const HBITMAP picture = g_pictureBitmap;
  g_pictureBitmap = nullptr;
  SIZE size = {123, 45};
  const LRESULT answer =
      SendMessageW(window, GET_DPI_SCALED_SIZE, 144, reinterpret_cast<LPARAM>(&size));
  g_pictureBitmap = picture;
  EXPECT_EQ(answer, FALSE);
  EXPECT_EQ(size.cx, 123);
  EXPECT_EQ(size.cy, 45);
}

}  // namespace
