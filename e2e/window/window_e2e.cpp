// End-to-end tests of the real Korvane.exe under Wine: started as a user would
// start it, watched and driven only through its window, its process and the
// system state it changes.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "main_window.h"
#include "program_window.h"
#include "reference_picture.h"
#include "resource.h"
#include "standalone.h"
#include "tray.h"

namespace {

using namespace e2e;

std::wstring g_korvane;  // the executable under test, as a Windows path
// Without a Wine virtual desktop, a shown window's destruction and the tray
// delete of the teardown wait 2 s each for a window manager that is not there.
constexpr DWORD BARE_X_TEARDOWN_WAITS_MS = 4000;
DWORD g_exitBudgetMs = EXIT_WITHIN_MS;

struct Started {
  HANDLE process = nullptr;
  DWORD id = 0;
};

Started Start(WORD showCommand) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  if (showCommand != SW_SHOWDEFAULT) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = showCommand;
  }
  PROCESS_INFORMATION info = {};
  DWORD error = 0;
  if (!StartProcess(g_korvane, startup, &info, &error)) {
    ADD_FAILURE() << "cannot start the program, error " << error;
    return {};
  }
  CloseHandle(info.hThread);
  return {info.hProcess, info.dwProcessId};
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ProgramWindows().empty()) << "an instance is still running"; }

  void TearDown() override { EndAndClose(&processes_); }

  HANDLE Launch(WORD showCommand = SW_SHOWDEFAULT) {
    const Started started = Start(showCommand);
    if (started.process != nullptr) processes_.push_back(started.process);
    return started.process;
  }

  // Starts the program and waits for its window to show; null if either fails.
  HWND LaunchShown(HANDLE* process = nullptr, WORD showCommand = SW_SHOWDEFAULT) {
    const HANDLE started = Launch(showCommand);
    if (process != nullptr) *process = started;
    return started == nullptr ? nullptr : WaitForWindow();
  }

  std::vector<HANDLE> processes_;
};

// The picture's size at the display's DPI: 400 x 240 at 96 (100 %), 600 x
// 360 at 144 (150 %).
SIZE PictureSizeOnThisDisplay() {
  return SIZE{MulDiv(400, DisplayDpi(), 96), MulDiv(240, DisplayDpi(), 96)};
}

TEST_F(Program, WindowFitsThePictureAndCannotBeResized) {
  HANDLE process = nullptr;
  const HWND window = LaunchShown(&process);
  ASSERT_NE(window, nullptr);

  RECT client;
  GetClientRect(window, &client);
  const SIZE picture = PictureSizeOnThisDisplay();
  EXPECT_EQ(client.right - client.left, picture.cx) << "at " << DisplayDpi() << " DPI";
  EXPECT_EQ(client.bottom - client.top, picture.cy) << "at " << DisplayDpi() << " DPI";
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
            WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
  // No extended style of its own (the edge that a captioned window always
  // gets aside): a modal frame would drop the icon from its title bar.
  EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE, 0);

  // The sizing border's hit test is what a drag to resize would need.
  RECT frame;
  GetWindowRect(window, &frame);
  const LPARAM corner = MAKELPARAM(frame.right - 1, frame.bottom - 1);
  EXPECT_NE(SendMessageW(window, WM_NCHITTEST, 0, corner), HTBOTTOMRIGHT);

  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(process, g_exitBudgetMs), 0u);
}

// Closing ends the program with exit code 0 within the teardown's budget, also
// when the close arrives while the tray menu is open, where the menu's own
// message loop runs: a close sent as the restart manager and installers send
// it, or taskkill without /f.
TEST_F(Program, EveryCloseEndsTheProgram) {
  enum class How { Post, Send, Taskkill };
  struct Case {
    const char* name;
    bool menuOpen;
    How how;
    UINT message;
    WPARAM wParam;
  };
  const Case cases[] = {
      {"close button", false, How::Post, WM_SYSCOMMAND, SC_CLOSE},
      {"close posted while the tray menu is open", true, How::Post, WM_CLOSE, 0},
      {"close sent while the tray menu is open", true, How::Send, WM_CLOSE, 0},
      {"taskkill while the tray menu is open", true, How::Taskkill, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE process = nullptr;
    const HWND window = LaunchShown(&process);
    ASSERT_NE(window, nullptr);
    if (c.menuOpen) {
      // Posted: the program stays in the menu until it closes.
      PostMessageW(window, WMU_TRAY_CALLBACK, 0, WM_RBUTTONDOWN);
      ASSERT_NE(WaitForTrayMenu(window), nullptr) << "the menu did not open";
    }
    switch (c.how) {
      case How::Post:
        PostMessageW(window, c.message, c.wParam, 0);
        break;
      case How::Send:
        // Answered once the teardown has run.
        EXPECT_TRUE(Answered(window, c.message, c.wParam, 0, g_exitBudgetMs));
        break;
      case How::Taskkill:
        // Without /f, taskkill asks the process to close its windows.
        EXPECT_EQ(RunToEnd(L"taskkill.exe /pid " + std::to_wstring(GetProcessId(process))), 0u);
        break;
    }
    EXPECT_EQ(ExitCodeWithin(process, g_exitBudgetMs), 0u);
    EXPECT_TRUE(ProgramWindows().empty());
    EndAndClose(&processes_);
  }
}

// The first state follows the show command, and the window comes back at its
// size and in front from wherever it went, by each way of asking: the show
// request that a second start sends, a left click on the tray icon, and a
// second start, which then ends with exit code 0 and leaves the one window.
// The probe in front passes its right to the foreground on to the program,
// as the shell does for a click on the icon; a second start that it starts
// has the right already. Where the probe cannot get in front, whether the
// window comes to the front is not judged.
TEST_F(Program, HiddenOrMinimisedWindowComesBack) {
  enum class From { StartedMinimised, MinimiseButton, Behind };
  enum class Path { ShowRequest, TrayClick, SecondStart };
  struct Case {
    const char* name;
    From from;
    Path path;
  };
  const Case cases[] = {
      {"started minimised, show request", From::StartedMinimised, Path::ShowRequest},
      {"started minimised, tray click", From::StartedMinimised, Path::TrayClick},
      {"started minimised, second start", From::StartedMinimised, Path::SecondStart},
      {"minimise button, show request", From::MinimiseButton, Path::ShowRequest},
      {"minimise button, tray click", From::MinimiseButton, Path::TrayClick},
      {"minimise button, second start", From::MinimiseButton, Path::SecondStart},
      {"behind another window, tray click", From::Behind, Path::TrayClick},
      {"behind another window, second start", From::Behind, Path::SecondStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE first = nullptr;
    // As a shortcut set to "Run: Minimised" starts it.
    const WORD show = c.from == From::StartedMinimised ? SW_SHOWMINNOACTIVE : SW_SHOWDEFAULT;
    const HWND window = LaunchShown(&first, show);
    ASSERT_NE(window, nullptr);
    if (c.from == From::StartedMinimised) {
      EXPECT_TRUE(IsIconic(window)) << "the first state follows the show command";
    }
    if (c.from == From::MinimiseButton) {
      PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
      ASSERT_TRUE(WaitForVisibility(window, false));
      EXPECT_FALSE(IsIconic(window)) << "hidden instead of minimised";
    }
    const bool inFront = PutProbeInFront() && AllowSetForegroundWindow(GetProcessId(first));

    switch (c.path) {
      case Path::ShowRequest:
        EXPECT_TRUE(Answered(window, WMU_SHOW_WINDOW));
        break;
      case Path::TrayClick:
        EXPECT_TRUE(Answered(window, WMU_TRAY_CALLBACK, 0, WM_LBUTTONDOWN));
        break;
      case Path::SecondStart: {
        const HANDLE second = Launch();
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(ExitCodeWithin(second, APPEAR_WITHIN_MS), 0u);
        EXPECT_EQ(ProgramWindows(), std::vector<HWND>{window});
        EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        break;
      }
    }
    EXPECT_TRUE(WaitForVisibility(window, true));
    EXPECT_FALSE(IsIconic(window));
    if (inFront) {
      EXPECT_TRUE(WaitForForeground(window));
    } else {
      SkipCheck(std::string(c.name) + ": " + FOREGROUND_LOCKED);
    }
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right - client.left, PictureSizeOnThisDisplay().cx);
    EXPECT_EQ(client.bottom - client.top, PictureSizeOnThisDisplay().cy);
    EndAndClose(&processes_);
  }
}

// While it runs, synthetic input resets the screen-saver timer as real input
// does (a system parameter that is not set back, and set for the session
// only, never in the user's profile) and the process runs at above-normal
// priority.
TEST_F(Program, StartUpPutsItsSettingsInForce) {
  const ResetsBlockedKept kept;
  // In the profile too, so that a write of the program's value there shows.
  SystemParametersInfoW(SPI_SETBLOCKSENDINPUTRESETS, TRUE, nullptr, SPIF_UPDATEINIFILE);
  ASSERT_EQ(ResetsBlockedAsANewProcessSees(), static_cast<DWORD>(TRUE));
  const ProfileValue profile = ProfileResetsBlocked();
  ASSERT_TRUE(profile.present);
  HANDLE process = nullptr;
  const HWND window = LaunchShown(&process);
  ASSERT_NE(window, nullptr);
  // Answered by the message loop, which starts after the settings.
  ASSERT_TRUE(Answered(window, WM_NULL));
  EXPECT_EQ(GetPriorityClass(process), static_cast<DWORD>(ABOVE_NORMAL_PRIORITY_CLASS));
  EXPECT_EQ(ResetsBlockedAsANewProcessSees(), static_cast<DWORD>(FALSE));

  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(process, g_exitBudgetMs), 0u);
  EXPECT_EQ(ResetsBlockedAsANewProcessSees(), static_cast<DWORD>(FALSE));
  EXPECT_TRUE(ProfileResetsBlocked() == profile) << "the user's profile was written";
}

// The help picture that the executable holds for the display's DPI, read
// without the program's own code (the larger scales by Windows' imaging
// component), and found to be what the generator drew.
ReferencePicture PictureOf(const std::wstring& executable) {
  const HMODULE module = LoadLibraryExW(executable.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  const ReferencePicture picture = DrawnPicture(module, DisplayDpi());
  if (!picture.pixels.empty()) {
    EXPECT_EQ(PixelDigest(picture), GeneratorDigest(DisplayDpi()))
        << "the picture of " << DisplayDpi() << " DPI";
  }
  return picture;
}

// Where the window's picture was read from, for a test that compares it.
struct Capture {
  std::vector<COLORREF> pixels;  // the client area, row by row; empty if unread
  std::string unreadBecause;
};

constexpr UINT RENDER_FULL_CONTENT = 0x2;  // PW_RENDERFULLCONTENT, Windows 8.1 on
constexpr DWORD UNDRAWN = 0x00FF00FF;      // magenta, as a 32-bit bitmap holds it: 0x00RRGGBB

// A DPI-aware thread sees the window's size on the screen; the window sees
// its own. They differ where Windows stretches a window that is not DPI aware
// on a display scaled above 100 %, and only there.
bool StretchedOnScreen(HWND window) {
  using SetContext = HANDLE(WINAPI*)(HANDLE);
  const auto setContext = reinterpret_cast<SetContext>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext")));
  if (setContext == nullptr) {
    // Before Windows 10 a thread cannot ask: the screen is not trusted there.
    return true;
  }
  RECT own, seen;
  GetWindowRect(window, &own);
  const HANDLE before = setContext(reinterpret_cast<HANDLE>(-3));  // per-monitor aware
  GetWindowRect(window, &seen);
  setContext(before);
  return seen.right - seen.left != own.right - own.left ||
         seen.bottom - seen.top != own.bottom - own.top;
}

// Wine's PrintWindow sends the window a device context of this process, which
// means nothing (or another object) in the window's.
bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The window's client area as Windows draws it for the window itself, at the
// window's own size whatever the display scale (PrintWindow, which Windows
// 8.1 on takes from the desktop's composition). Where that is not to be had,
// the screen, only while the window is in front and not stretched there; else
// nothing, with the reason.
Capture CaptureClient(HWND window, int width, int height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  DWORD* const pixels = static_cast<DWORD*>(bits);
  std::fill(pixels, pixels + width * height, UNDRAWN);
  Capture capture;
  bool drawn = false;
  if (!UnderWine()) {
    if (!PrintWindow(window, memory, PW_CLIENTONLY | RENDER_FULL_CONTENT)) {
      PrintWindow(window, memory, PW_CLIENTONLY);  // before Windows 8.1
    }
    GdiFlush();
    drawn = std::any_of(pixels, pixels + width * height, [](DWORD p) { return p != UNDRAWN; });
  }
  if (!drawn) {
    if (StretchedOnScreen(window)) {
      capture.unreadBecause =
          "the display's scale stretches Korvane's window on the screen, and Windows "
          "did not draw it for the test";
    } else if (GetForegroundWindow() != window) {
      capture.unreadBecause =
          "Korvane's window is not in front, so the screen may show another over it";
    } else {
      POINT origin = {0, 0};
      ClientToScreen(window, &origin);
      BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
      GdiFlush();
      drawn = true;
    }
  }
  if (drawn) {
    for (int i = 0; i < width * height; ++i) {
      const DWORD p = pixels[i];
      capture.pixels.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    }
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return capture;
}

int DifferingPixels(const Capture& capture, const ReferencePicture& picture, int width,
                    int height) {
  int differing = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) differing += capture.pixels[y * width + x] != picture.At(x, y);
  }
  return differing;
}

// The window shows the picture drawn for the display's scale 1:1, and
// uncovering part of it repaints that part from the same coordinates of the
// picture. Judged from the window's own drawing, which a display scale does
// not stretch; where only the screen shows it, only where the window is not
// stretched there.
TEST_F(Program, RepaintCopiesTheSamePartOfThePicture) {
  const ReferencePicture picture = PictureOf(g_korvane);
  if (picture.pixels.empty()) {
    // A custom scale between the drawn ones: the window shows the nearest
    // larger picture scaled by Windows, which the shell's unit tests judge.
    SkipCheck("the picture: no picture is drawn for this display's " +
              std::to_string(DisplayDpi()) + " DPI");
    return;
  }
  const int width = picture.width, height = picture.height;
  const HWND window = LaunchShown();
  ASSERT_NE(window, nullptr);
  // The controller's right half and its labels.
  const UINT dpi = DisplayDpi();
  const RECT part = {MulDiv(180, dpi, 96), MulDiv(70, dpi, 96), MulDiv(330, dpi, 96),
                     MulDiv(200, dpi, 96)};
  struct Case {
    const char* name;
    const RECT* invalid;
  };
  const Case cases[] = {{"whole window", nullptr}, {"part", &part}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RedrawWindow(window, c.invalid, nullptr, RDW_INVALIDATE);
    ASSERT_TRUE(WaitForRepaint(window)) << "not repainted";
    // Painted; the screen shows it a little later.
    Capture capture;
    int differing = 0;
    WaitUntil(
        [&] {
          capture = CaptureClient(window, width, height);
          if (capture.pixels.empty()) return true;
          differing = DifferingPixels(capture, picture, width, height);
          return differing == 0;
        },
        3000, 50);
    if (capture.pixels.empty()) {
      SkipCheck(std::string("the picture, ") + c.name + ": " + capture.unreadBecause);
      continue;
    }
    EXPECT_EQ(differing, 0) << "pixels of " << width << " x " << height;
  }
}

TEST_F(Program, StartsInQuickSuccessionLeaveOneInstance) {
  constexpr int STARTS = 20;
  for (int i = 0; i < STARTS; ++i) ASSERT_NE(Launch(), nullptr) << "start " << i;

  // Every start but one hands over and ends; each may wait up to 4 s for the
  // mutex, and Wine starts them slowly.
  const DWORD deadline = GetTickCount() + 60000;
  int running = STARTS;
  while (GetTickCount() < deadline) {
    running = 0;
    for (HANDLE process : processes_) running += WaitForSingleObject(process, 0) != WAIT_OBJECT_0;
    if (running <= 1) break;
    Sleep(100);
  }
  EXPECT_EQ(running, 1);
  for (HANDLE process : processes_) {
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    if (code != STILL_ACTIVE) {
      EXPECT_EQ(code, 0u);
    }
  }
  ASSERT_NE(WaitForWindow(), nullptr);
  EXPECT_EQ(ProgramWindows().size(), 1u);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wstring(argv[1]) == e2e::READ_RESETS_BLOCKED)
    return e2e::ReadResetsBlocked();
  ::testing::InitGoogleTest(&argc, argv);
  e2e::BecomeDpiAware();
  // Without a path, the Korvane.exe beside this program (the test bundle).
  // usage: window_e2e [gtest flags] [PATH-OF-Korvane.exe [bare-x | DPI]]
  // With a DPI, the display must have it (the run set it up so).
  g_korvane = argc >= 2 ? e2e::WindowsPath(argv[1]) : e2e::BesideThisProgram(L"Korvane.exe");
  if (argc >= 3 && std::wstring(argv[2]) == L"bare-x") g_exitBudgetMs += BARE_X_TEARDOWN_WAITS_MS;
  if (argc >= 3 && std::wstring(argv[2]) != L"bare-x") {
    const UINT asked = static_cast<UINT>(_wtoi(argv[2]));
    if (e2e::DisplayDpi() != asked) {
      fprintf(stderr, "window_e2e: the display is at %u DPI, not %u\n", e2e::DisplayDpi(), asked);
      return 1;
    }
  }
  if (e2e::KorvaneAlreadyRuns()) {
    return e2e::Skip(
        "Korvane is running on this PC; exit it from its tray icon and run the tests again");
  }
  ::testing::AddGlobalTestEnvironment(new e2e::SessionSettingsKept);
  return RUN_ALL_TESTS();
}
