// Linked only into the fault-injection builds of Korvane.exe: the shell's
// notification call, the window's creation and the C runtime's thread start
// pass through here, fail or wait as KORVANE_FAULTS asks, and every tray
// request, every opening of the tray menu (how it was asked for, its items as
// shown), every posted message and a refused poll-thread start (with the
// stack size and flags it asked for) is logged to KORVANE_TRAY_LOG; on request
// so are the start-up's single-instance calls, its timer settings, the
// message loop's first and last call, the hand-over's foreground calls and
// show request, and each destruction of a menu. On request one process's
// windows run as administrator: the integrity levels read from tokens say so,
// and what SendInput is given while one of them is in front is dropped.
#include <windows.h>
#include <winternl.h>
#include <mmsystem.h>
#include <shellapi.h>
#include <process.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "fake_import.h"
#include "icon_look.h"
#include "loader_lookup.h"
#include "optional_calls.h"
#include "poll_loop.h"
#include "resource.h"

namespace {

typedef BOOL(WINAPI* NotifyIconFn)(DWORD, PNOTIFYICONDATAW);
typedef uintptr_t(__cdecl* BeginThreadFn)(void*, unsigned, unsigned(__stdcall*)(void*), void*,
                                          unsigned, unsigned*);
typedef BOOL(WINAPI* TrackPopupMenuFn)(HMENU, UINT, int, int, int, HWND, const RECT*);
typedef BOOL(WINAPI* DestroyMenuFn)(HMENU);
typedef BOOL(WINAPI* PostMessageFn)(HWND, UINT, WPARAM, LPARAM);
typedef HWND(WINAPI* CreateWindowFn)(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND,
                                     HMENU, HINSTANCE, LPVOID);
typedef HANDLE(WINAPI* CreateMutexFn)(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR);
typedef HWND(WINAPI* FindWindowFn)(LPCWSTR, LPCWSTR);
typedef DWORD(WINAPI* WaitForSingleObjectFn)(HANDLE, DWORD);
typedef MMRESULT(WINAPI* TimePeriodFn)(UINT);
typedef BOOL(WINAPI* GetMessageFn)(LPMSG, HWND, UINT, UINT);
typedef BOOL(WINAPI* SetProcessInformationFn)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
typedef BOOL(WINAPI* AllowSetForegroundFn)(DWORD);
typedef BOOL(WINAPI* SetForegroundFn)(HWND);
typedef LRESULT(WINAPI* SendMessageTimeoutFn)(HWND, UINT, WPARAM, LPARAM, UINT, UINT, PDWORD_PTR);

// KORVANE_FAULTS holds comma-separated faults: "add-timeouts=N" (the first N
// adds time out), "readd-timeouts=N" (so do the N adds after the first one
// that lands), "shell-absent=E" (every other tray request is refused with
// last error E, as while the shell's notification area is not there yet,
// until the event SHELL_UP_EVENT exists; E 1460 is a shell that times out),
// "thread-fail" (the poll
// thread cannot be started), "create-delay=MS" (the window's creation waits
// MS first), "create-hold" (it waits until the event CREATE_GO_EVENT
// exists, at most HOLD_MS), "add-hold" (the first add waits so, until
// ADD_GO_EVENT exists, as a busy shell's answer does), "delete-delay=MS" (the
// icon's delete waits MS first), "stall" (the window's thread stops taking
// messages, in its message loop, while the event STALL_EVENT exists, at most
// HOLD_MS), "lookups-missing" (none of the calls that the program looks up at
// run time is there, as on Windows 7); "log-start"
// (log the mutex's creation, each wait for it, each window search, the timer resolution's
// begin and end, the power-throttling setting, and the message loop's first
// and last GetMessageW), "log-handover" (log AllowSetForegroundWindow,
// SetForegroundWindow and the show request sent to a running instance) and
// "log-menu" (log each DestroyMenu); "elevated=PID" (the process PID runs as
// administrator: a token's integrity level reads high for it and medium for
// every other process, Korvane's own included, each logged as "LEVEL pid
// level", and while a window of PID is in front SendInput drops its records,
// still reporting them inserted; each record it is given is logged as "INPUT
// qpc dropped type flags-or-vk"), "elevated-nameless" (with it, that
// process's image name cannot be read), "elevated-tokenless" (with it, that
// process's token cannot be opened, as an administrator's of another account
// cannot without the debug privilege; each refusal logged as "TOKEN pid"),
// "notify-state=N" (the user's
// notification state reads N, a QUERY_USER_NOTIFICATION_STATE, until the
// event NOTIFY_OPEN_EVENT exists, and then accepts notifications; each query
// is logged as "QUNS state"), "balloons-refused=N" (the shell refuses the
// first N balloons, the NIF_INFO modifies, with ERROR_TIMEOUT) and
// "taskbar-dpi=N" and "window-dpi=N" (once the event SCALE_CHANGED_EVENT
// exists, the taskbar window "Shell_TrayWnd", or Korvane's own window, is
// at N DPI: the scale changed, and the system DPI stayed as it was; Wine
// sends no WM_DPICHANGED for it).
// Unknown words are ignored. After a timed-out add there is no icon to modify
// until an add lands.
constexpr wchar_t SHELL_UP_EVENT[] = L"KorvaneFaultsShellUp";
constexpr wchar_t CREATE_GO_EVENT[] = L"KorvaneFaultsCreateGo";
constexpr wchar_t ADD_GO_EVENT[] = L"KorvaneFaultsAddGo";
constexpr wchar_t STALL_EVENT[] = L"KorvaneFaultsStall";
constexpr wchar_t NOTIFY_OPEN_EVENT[] = L"KorvaneFaultsNotifyOpen";
constexpr wchar_t SCALE_CHANGED_EVENT[] = L"KorvaneFaultsScaleChanged";
constexpr DWORD HOLD_MS = 60000;

struct Faults {
  long absentError = -1;  // -1: the shell is there
  bool logStart = false;
  long addTimeouts = 0;
  long readdTimeouts = 0;
  bool threadFails = false;
  long createDelayMs = 0;
  bool createHeld = false;
  bool addHeld = false;
  bool stalls = false;
  bool logHandover = false;
  bool logMenu = false;
  bool lookupsMissing = false;
  long deleteDelayMs = 0;
  DWORD elevatedPid = 0;  // 0: none
  bool elevatedNameless = false;
  long notifyState = 0;  // 0: what the system says
  long balloonsRefused = 0;
  long taskbarDpi = 0;  // 0: what the system says
  long windowDpi = 0;
  bool elevatedTokenless = false;
  HANDLE log = INVALID_HANDLE_VALUE;
};

// The number after `name=` in `word`, or `otherwise`.
long Number(const std::wstring& word, const std::wstring& name, long otherwise) {
  const std::wstring prefix = name + L"=";
  return word.rfind(prefix, 0) == 0 ? wcstol(word.c_str() + prefix.size(), nullptr, 10) : otherwise;
}

std::wstring Environment(const wchar_t* name) {
  wchar_t value[MAX_PATH] = L"";
  const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(value) : std::wstring();
}

const Faults& Config() {
  static const Faults faults = [] {
    Faults f;
    const std::wstring list = Environment(L"KORVANE_FAULTS") + L",";
    for (size_t at = 0, comma; (comma = list.find(L',', at)) != std::wstring::npos;
         at = comma + 1) {
      const std::wstring word = list.substr(at, comma - at);
      if (word == L"thread-fail") f.threadFails = true;
      if (word == L"log-start") f.logStart = true;
      if (word == L"create-hold") f.createHeld = true;
      if (word == L"add-hold") f.addHeld = true;
      if (word == L"stall") f.stalls = true;
      if (word == L"log-handover") f.logHandover = true;
      if (word == L"log-menu") f.logMenu = true;
      if (word == L"lookups-missing") f.lookupsMissing = true;
      if (word == L"elevated-nameless") f.elevatedNameless = true;
      if (word == L"elevated-tokenless") f.elevatedTokenless = true;
      f.elevatedPid =
          static_cast<DWORD>(Number(word, L"elevated", static_cast<long>(f.elevatedPid)));
      f.absentError = Number(word, L"shell-absent", f.absentError);
      f.addTimeouts = Number(word, L"add-timeouts", f.addTimeouts);
      f.readdTimeouts = Number(word, L"readd-timeouts", f.readdTimeouts);
      f.createDelayMs = Number(word, L"create-delay", f.createDelayMs);
      f.deleteDelayMs = Number(word, L"delete-delay", f.deleteDelayMs);
      f.notifyState = Number(word, L"notify-state", f.notifyState);
      f.balloonsRefused = Number(word, L"balloons-refused", f.balloonsRefused);
      f.taskbarDpi = Number(word, L"taskbar-dpi", f.taskbarDpi);
      f.windowDpi = Number(word, L"window-dpi", f.windowDpi);
    }
    const std::wstring path = Environment(L"KORVANE_TRAY_LOG");
    if (!path.empty()) {
      f.log = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return f;
  }();
  return faults;
}

std::string Utf8(const wchar_t* text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(bytes > 0 ? bytes - 1 : 0, '\0');
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], bytes, nullptr, nullptr);
  return out;
}

// Bounded copy of a fixed record field, so that a missing terminator shows as
// a full field rather than reading past it.
std::string Field(const wchar_t* field, size_t capacity) {
  return Utf8(std::wstring(field, wcsnlen(field, capacity)).c_str());
}

// Told by the pixels, at the icon's own size: the program's icons are loaded
// not shared, each load a handle of its own.
const char* IconName(const IconLook& look) {
  if (look.size == 0) return "none";
  if (look.id == IDI_APP) return "enabled";
  if (look.id == IDI_DISABLED) return "disabled";
  return "other";
}

const char* OperationName(DWORD operation) {
  switch (operation) {
    case NIM_ADD:
      return "ADD";
    case NIM_MODIFY:
      return "MODIFY";
    case NIM_DELETE:
      return "DELETE";
    default:
      return "OTHER";
  }
}

// One write per line, so that the lines of two instances never interleave.
void LogLine(const std::string& line) {
  const HANDLE log = Config().log;
  if (log == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string Hex(const void* pointer) {
  char text[32];
  snprintf(text, sizeof(text), "%llx",
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
  return text;
}

// The platform's own function behind a fake, looked up once by its caller.
template <typename Fn>
Fn RealFunction(const wchar_t* library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(library), name)));
}

// The handle that CreateMutexW gave the program, for its waits.
std::atomic<HANDLE> g_createdMutex{nullptr};

std::string LineStart(const char* what) {
  return std::to_string(GetTickCount()) + "\t" + std::to_string(GetCurrentProcessId()) + "\t" +
         what;
}

// One tab-separated line: tick when asked, process, operation, hWnd, uID,
// cbSize, uFlags, uCallbackMessage, icon, szTip, szInfo, szInfoTitle,
// dwInfoFlags, uTimeout, result, last error, the icon's size in pixels.
void LogRequest(DWORD tick, DWORD operation, const NOTIFYICONDATAW& r, const IconLook& icon,
                BOOL result, DWORD error) {
  char head[256];
  snprintf(head, sizeof(head), "%lu\t%lu\t%s\t%llx\t%u\t%lu\t%x\t%x\t%s\t",
           static_cast<unsigned long>(tick), static_cast<unsigned long>(GetCurrentProcessId()),
           OperationName(operation),
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(r.hWnd)), r.uID,
           static_cast<unsigned long>(r.cbSize), r.uFlags, r.uCallbackMessage, IconName(icon));
  char tail[64];
  snprintf(tail, sizeof(tail), "\t%lx\t%u\t%d\t%lu\t%d\n",
           static_cast<unsigned long>(r.dwInfoFlags), r.uTimeout, result ? 1 : 0,
           static_cast<unsigned long>(error), icon.size);
  LogLine(head + Field(r.szTip, ARRAYSIZE(r.szTip)) + "\t" + Field(r.szInfo, ARRAYSIZE(r.szInfo)) +
          "\t" + Field(r.szInfoTitle, ARRAYSIZE(r.szInfoTitle)) + tail);
}

// The test brings the absent shell up by making the event.
bool EventExists(const wchar_t* name) {
  const HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name);
  if (event != nullptr) CloseHandle(event);
  return event != nullptr;
}

bool ShellUp() { return EventExists(SHELL_UP_EVENT); }

// Waits while the event's existence is `whileExists`, at most HOLD_MS.
void HoldWhile(const wchar_t* event, bool whileExists) {
  const DWORD start = GetTickCount();
  while (EventExists(event) == whileExists && GetTickCount() - start < HOLD_MS) Sleep(10);
}

BOOL WINAPI Fake_Shell_NotifyIconW(DWORD operation, PNOTIFYICONDATAW record) {
  static const auto real = RealFunction<NotifyIconFn>(L"shell32.dll", "Shell_NotifyIconW");
  static long timeoutsLeft = Config().addTimeouts;
  static bool landedOnce = false;
  static bool pending = false;  // an add timed out and none has landed since
  static bool held = false;     // the first add has been held
  static long refusalsLeft = Config().balloonsRefused;
  if (operation == NIM_ADD && Config().addHeld && !held) {
    held = true;
    LogLine(LineStart("DELAY") + "\tadd\n");
    HoldWhile(ADD_GO_EVENT, false);
  }
  if (operation == NIM_DELETE && Config().deleteDelayMs > 0) {
    LogLine(LineStart("DELAY") + "\tdelete\n");
    Sleep(Config().deleteDelayMs);
  }
  const DWORD tick = GetTickCount();
  // Before the call: once the shell has its copy, the program may destroy it.
  const IconLook icon = LookOfIcon(record->hIcon, GetModuleHandleW(nullptr));
  BOOL result = FALSE;
  DWORD error = 0;
  if (operation == NIM_ADD && timeoutsLeft > 0) {
    --timeoutsLeft;
    pending = true;
    error = ERROR_TIMEOUT;
  } else if (Config().absentError >= 0 && !ShellUp()) {
    error = static_cast<DWORD>(Config().absentError);
  } else if (operation == NIM_MODIFY && pending) {
    error = ERROR_TIMEOUT;
  } else if (operation == NIM_MODIFY && (record->uFlags & NIF_INFO) != 0 && refusalsLeft > 0) {
    --refusalsLeft;
    error = ERROR_TIMEOUT;
  } else {
    SetLastError(0);
    result = real(operation, record);
    error = GetLastError();
    if (operation == NIM_ADD && result) {
      pending = false;
      if (!landedOnce) timeoutsLeft = Config().readdTimeouts;
      landedOnce = true;
    }
  }
  LogRequest(tick, operation, *record, icon, result, error);
  SetLastError(error);
  return result;
}

// Written once the menu has closed: the flags, position and owner it was
// asked for, whether the owner was the foreground window then, whether an
// exclusion rectangle was given, and the items in order, each as text and its
// check and separator marks.
// TrackPopupMenu is showing a menu (its own message loop runs).
bool g_menuTracked = false;

BOOL WINAPI Fake_TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                                const RECT* rect) {
  static const auto real = RealFunction<TrackPopupMenuFn>(L"user32.dll", "TrackPopupMenu");
  char asked[128];
  snprintf(asked, sizeof(asked), "\t%x\t%d\t%d\t%s\t%d\t%d", flags, x, y, Hex(owner).c_str(),
           GetForegroundWindow() == owner ? 1 : 0, rect != nullptr ? 1 : 0);
  std::string line = asked;
  const int items = GetMenuItemCount(menu);
  for (int i = 0; i < items; ++i) {
    wchar_t text[64] = L"";
    GetMenuStringW(menu, i, text, ARRAYSIZE(text), MF_BYPOSITION);
    const UINT state = GetMenuState(menu, i, MF_BYPOSITION);
    line += "\t" + Utf8(text) + ((state & MF_SEPARATOR) ? "|separator" : "") +
            ((state & MF_CHECKED) ? "|checked" : "");
  }
  g_menuTracked = true;
  const BOOL result = real(menu, flags, x, y, reserved, owner, rect);
  g_menuTracked = false;
  LogLine(LineStart("MENU") + line + "\n");
  return result;
}

// With "log-menu", logged before the destroy: the menu, and 1 when
// TrackPopupMenu is showing a menu then, so that it may be in use.
BOOL WINAPI Fake_DestroyMenu(HMENU menu) {
  static const auto real = RealFunction<DestroyMenuFn>(L"user32.dll", "DestroyMenu");
  if (Config().logMenu) {
    LogLine(LineStart("DESTROYMENU") + "\t" + Hex(menu) + "\t" + (g_menuTracked ? "1" : "0") +
            "\n");
  }
  return real(menu);
}

// Logged after the post: window and message.
BOOL WINAPI Fake_PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  static const auto real = RealFunction<PostMessageFn>(L"user32.dll", "PostMessageW");
  const BOOL result = real(window, message, wParam, lParam);
  LogLine(LineStart("POST") + "\t" + Hex(window) + "\t" + std::to_string(message) + "\n");
  return result;
}

HWND WINAPI Fake_CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style,
                                 int x, int y, int width, int height, HWND parent, HMENU menu,
                                 HINSTANCE instance, LPVOID parameter) {
  static const auto real = RealFunction<CreateWindowFn>(L"user32.dll", "CreateWindowExW");
  if (Config().createDelayMs > 0 || Config().createHeld) {
    LogLine(LineStart("DELAY") + "\tcreate\n");
    Sleep(Config().createDelayMs);
    if (Config().createHeld) HoldWhile(CREATE_GO_EVENT, false);
  }
  return real(exStyle, className, title, style, x, y, width, height, parent, menu, instance,
              parameter);
}

uintptr_t __cdecl Fake_beginthreadex(void* security, unsigned stackSize,
                                     unsigned(__stdcall* start)(void*), void* argument,
                                     unsigned flags, unsigned* threadId) {
  static const BeginThreadFn real = reinterpret_cast<BeginThreadFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), "_beginthreadex")));
  const bool poll = start == &PollThreadProc;
  if (poll && Config().threadFails) {
    // With what the start asked for: on Windows a stack size of its own is
    // committed, not only reserved, unless a flag says otherwise.
    LogLine(LineStart("THREAD") + "\tfailed\t" + std::to_string(stackSize) + "\t" +
            std::to_string(flags) + "\n");
    errno = EAGAIN;
    return 0;
  }
  return real(security, stackSize, start, argument, flags, threadId);
}

// The start-up's own records, with "log-start" only. Each is logged after
// the call: "MUTEX handle error" (handle 1 when one was given), "WAIT
// result" (a wait for that mutex), "FIND found",
// "TIMER begin|end period result", "THROTTLE pid class size version control
// state result" (pid of the process named; the record's fields when it holds
// them), "LOOP first" (before the first GetMessageW) and "LOOP end result"
// (the GetMessageW that ends the loop).
void LogStart(const std::string& line) {
  if (Config().logStart) LogLine(line + "\n");
}

HANDLE WINAPI Fake_CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCWSTR name) {
  static const auto real = RealFunction<CreateMutexFn>(L"kernel32.dll", "CreateMutexW");
  const HANDLE mutex = real(security, owned, name);
  const DWORD error = GetLastError();
  g_createdMutex.store(mutex);
  LogStart(LineStart("MUTEX") + "\t" + (mutex != nullptr ? "1" : "0") + "\t" +
           std::to_string(error));
  SetLastError(error);
  return mutex;
}

// The program's one wait for its mutex is a second start's wait for the
// running instance to finish setting up; its result says whether it ran out.
// No guarded function-local static here: the C++ runtime's guard waits for
// another thread's initialisation through this very function, which then
// recursed until the stack overflowed. Both threads find the same address.
DWORD WINAPI Fake_WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  static std::atomic<WaitForSingleObjectFn> real{nullptr};
  WaitForSingleObjectFn wait = real.load();
  if (wait == nullptr) {
    wait = RealFunction<WaitForSingleObjectFn>(L"kernel32.dll", "WaitForSingleObject");
    real.store(wait);
  }
  const DWORD result = wait(object, milliseconds);
  const DWORD error = GetLastError();
  if (object != nullptr && object == g_createdMutex.load()) {
    LogStart(LineStart("WAIT") + "\t" + std::to_string(result));
  }
  SetLastError(error);
  return result;
}

HWND WINAPI Fake_FindWindowW(LPCWSTR className, LPCWSTR title) {
  static const auto real = RealFunction<FindWindowFn>(L"user32.dll", "FindWindowW");
  const HWND found = real(className, title);
  // The start-up's searches for the running instance; the tray's for the
  // taskbar are not among them.
  const bool taskbar = className != nullptr &&
                       HIWORD(reinterpret_cast<ULONG_PTR>(className)) != 0 &&
                       wcscmp(className, L"Shell_TrayWnd") == 0;
  if (!taskbar) LogStart(LineStart("FIND") + "\t" + (found != nullptr ? "1" : "0"));
  return found;
}

MMRESULT WINAPI Fake_timeBeginPeriod(UINT period) {
  static const auto real = RealFunction<TimePeriodFn>(L"winmm.dll", "timeBeginPeriod");
  const MMRESULT result = real(period);
  LogStart(LineStart("TIMER") + "\tbegin\t" + std::to_string(period) + "\t" +
           std::to_string(result));
  return result;
}

MMRESULT WINAPI Fake_timeEndPeriod(UINT period) {
  static const auto real = RealFunction<TimePeriodFn>(L"winmm.dll", "timeEndPeriod");
  const MMRESULT result = real(period);
  LogStart(LineStart("TIMER") + "\tend\t" + std::to_string(period) + "\t" + std::to_string(result));
  return result;
}

BOOL WINAPI Fake_GetMessageW(LPMSG message, HWND window, UINT first, UINT last) {
  static const auto real = RealFunction<GetMessageFn>(L"user32.dll", "GetMessageW");
  static bool looping = false;
  if (!looping) LogStart(LineStart("LOOP") + "\tfirst");
  looping = true;
  if (Config().stalls && EventExists(STALL_EVENT)) {
    LogLine(LineStart("STALL") + "\tbegin\n");
    HoldWhile(STALL_EVENT, true);
    LogLine(LineStart("STALL") + "\tend\n");
  }
  const BOOL result = real(message, window, first, last);
  if (result <= 0) LogStart(LineStart("LOOP") + "\tend\t" + std::to_string(result));
  return result;
}

// Windows 8 and later have it; the record is logged whatever Wine does with it.
BOOL WINAPI Fake_SetProcessInformation(HANDLE process, PROCESS_INFORMATION_CLASS kind, LPVOID info,
                                       DWORD size) {
  static const SetProcessInformationFn real =
      reinterpret_cast<SetProcessInformationFn>(reinterpret_cast<void*>(
          LoaderLookup(LoadLibraryW(L"kernel32.dll"), "SetProcessInformation")));
  BOOL result = FALSE;
  if (real != nullptr) {
    result = real(process, kind, info, size);
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
  }
  const DWORD error = GetLastError();
  std::string line = LineStart("THROTTLE") + "\t" + std::to_string(GetProcessId(process)) + "\t" +
                     std::to_string(static_cast<int>(kind)) + "\t" + std::to_string(size);
  const auto* fields = static_cast<const ULONG*>(info);
  for (DWORD i = 0; info != nullptr && i < 3 && (i + 1) * sizeof(ULONG) <= size; ++i) {
    line += "\t" + std::to_string(fields[i]);
  }
  LogStart(line + "\t" + (result ? "1" : "0"));
  SetLastError(error);
  return result;
}

// The hand-over's records, with "log-handover" only, each logged after the
// call: "ALLOW pid result", "FOREGROUND window result", and around the show
// request "SEND window message wParam lParam flags timeout" before it and
// "SENT result" after it.
void LogHandover(const std::string& line) {
  if (Config().logHandover) LogLine(line + "\n");
}

BOOL WINAPI Fake_AllowSetForegroundWindow(DWORD process) {
  static const auto real =
      RealFunction<AllowSetForegroundFn>(L"user32.dll", "AllowSetForegroundWindow");
  const BOOL result = real(process);
  const DWORD error = GetLastError();
  LogHandover(LineStart("ALLOW") + "\t" + std::to_string(process) + "\t" + (result ? "1" : "0"));
  SetLastError(error);
  return result;
}

BOOL WINAPI Fake_SetForegroundWindow(HWND window) {
  static const auto real = RealFunction<SetForegroundFn>(L"user32.dll", "SetForegroundWindow");
  const BOOL result = real(window);
  LogHandover(LineStart("FOREGROUND") + "\t" + Hex(window) + "\t" + (result ? "1" : "0"));
  return result;
}

LRESULT WINAPI Fake_SendMessageTimeoutW(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT flags, UINT timeout, PDWORD_PTR answer) {
  static const auto real = RealFunction<SendMessageTimeoutFn>(L"user32.dll", "SendMessageTimeoutW");
  LogHandover(LineStart("SEND") + "\t" + Hex(window) + "\t" + std::to_string(message) + "\t" +
              std::to_string(wParam) + "\t" + std::to_string(lParam) + "\t" +
              std::to_string(flags) + "\t" + std::to_string(timeout));
  const LRESULT result = real(window, message, wParam, lParam, flags, timeout, answer);
  const DWORD error = GetLastError();
  LogHandover(LineStart("SENT") + "\t" + (result != 0 ? "1" : "0"));
  SetLastError(error);
  return result;
}

// What "lookups-missing" takes away: every call of the program's table of
// optional calls, as Windows 7 lacks them all.
const char* const LOOKED_UP[] = {
#define KORVANE_OPTIONAL_CALL_NAME(module, name, result, parameters, since) #name,
    KORVANE_OPTIONAL_CALLS(KORVANE_OPTIONAL_CALL_NAME)
#undef KORVANE_OPTIONAL_CALL_NAME
};

// The process of each token the program opened, for its level: the poll
// thread alone opens tokens, one at a time.
struct TokenOwner {
  HANDLE token;
  DWORD pid;
};
TokenOwner g_tokenOwners[8] = {};
size_t g_nextTokenOwner = 0;

BOOL WINAPI Fake_OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
  static const auto real =
      RealFunction<decltype(&Fake_OpenProcessToken)>(L"advapi32.dll", "OpenProcessToken");
  const DWORD pid = GetProcessId(process);
  if (Config().elevatedTokenless && Config().elevatedPid != 0 && pid == Config().elevatedPid) {
    LogLine(LineStart("TOKEN") + "\t" + std::to_string(pid) + "\n");
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const BOOL opened = real(process, access, token);
  if (opened) {
    g_tokenOwners[g_nextTokenOwner] = TokenOwner{*token, pid};
    g_nextTokenOwner = (g_nextTokenOwner + 1) % ARRAYSIZE(g_tokenOwners);
  }
  return opened;
}

// Wine gives every process the same high level: with "elevated", the label's
// level is rewritten to high for that process and to medium for the others.
BOOL WINAPI Fake_GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID info,
                                     DWORD length, PDWORD returned) {
  static const auto real =
      RealFunction<decltype(&Fake_GetTokenInformation)>(L"advapi32.dll", "GetTokenInformation");
  const BOOL read = real(token, kind, info, length, returned);
  if (!read || kind != TokenIntegrityLevel || Config().elevatedPid == 0) return read;
  DWORD pid = 0;
  for (const TokenOwner& owner : g_tokenOwners) {
    if (owner.token == token) pid = owner.pid;
  }
  const PSID sid = static_cast<TOKEN_MANDATORY_LABEL*>(info)->Label.Sid;
  const DWORD level =
      pid == Config().elevatedPid ? SECURITY_MANDATORY_HIGH_RID : SECURITY_MANDATORY_MEDIUM_RID;
  *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1u) = level;
  LogLine(LineStart("LEVEL") + "\t" + std::to_string(pid) + "\t" + std::to_string(level) + "\n");
  return read;
}

bool ElevatedInFront() {
  DWORD pid = 0;
  GetWindowThreadProcessId(GetForegroundWindow(), &pid);
  return Config().elevatedPid != 0 && pid == Config().elevatedPid;
}

UINT WINAPI Fake_SendInput(UINT count, LPINPUT inputs, int size) {
  static const auto real = RealFunction<decltype(&Fake_SendInput)>(L"user32.dll", "SendInput");
  if (Config().elevatedPid == 0) return real(count, inputs, size);
  const bool drop = ElevatedInFront();
  for (UINT i = 0; i < count; ++i) {
    const INPUT& in = inputs[i];
    const unsigned detail = in.type == INPUT_KEYBOARD ? in.ki.wVk : in.mi.dwFlags;
    const unsigned flags = in.type == INPUT_KEYBOARD ? in.ki.dwFlags : 0;
    LARGE_INTEGER now = {};
    QueryPerformanceCounter(&now);
    char line[96];
    snprintf(line, sizeof(line), "\t%lld\t%d\t%lu\t%x\t%x\n", now.QuadPart, drop ? 1 : 0,
             static_cast<unsigned long>(in.type), detail, flags);
    LogLine(LineStart("INPUT") + line);
  }
  return drop ? count : real(count, inputs, size);
}

BOOL WINAPI Fake_QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR name, PDWORD size) {
  static const auto real = RealFunction<decltype(&Fake_QueryFullProcessImageNameW)>(
      L"kernel32.dll", "QueryFullProcessImageNameW");
  if (Config().elevatedNameless && Config().elevatedPid != 0 &&
      GetProcessId(process) == Config().elevatedPid) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return real(process, flags, name, size);
}

HRESULT WINAPI Fake_SHQueryUserNotificationState(QUERY_USER_NOTIFICATION_STATE* state) {
  static const auto real = RealFunction<decltype(&Fake_SHQueryUserNotificationState)>(
      L"shell32.dll", "SHQueryUserNotificationState");
  HRESULT result = S_OK;
  if (Config().notifyState != 0) {
    *state = EventExists(NOTIFY_OPEN_EVENT)
                 ? QUNS_ACCEPTS_NOTIFICATIONS
                 : static_cast<QUERY_USER_NOTIFICATION_STATE>(Config().notifyState);
  } else {
    result = real(state);
  }
  LogLine(LineStart("QUNS") + "\t" +
          std::to_string(SUCCEEDED(result) ? static_cast<int>(*state) : -1) + "\n");
  return result;
}

UINT WINAPI Fake_GetDpiForWindow(HWND window) {
  static const auto real = reinterpret_cast<UINT(WINAPI*)(HWND)>(
      reinterpret_cast<void*>(LoaderLookup(LoadLibraryW(L"user32.dll"), "GetDpiForWindow")));
  wchar_t name[32] = L"";
  GetClassNameW(window, name, ARRAYSIZE(name));
  const long changed = wcscmp(name, L"Shell_TrayWnd") == 0      ? Config().taskbarDpi
                       : wcscmp(name, L"" CLASS_NAME_TEXT) == 0 ? Config().windowDpi
                                                                : 0;
  if (changed != 0 && EventExists(SCALE_CHANGED_EVENT)) return static_cast<UINT>(changed);
  return real != nullptr ? real(window) : 0;
}

// The one function that the program looks up at run time and the injector
// records, and those that "lookups-missing" takes away; every other lookup
// is the loader's.
FARPROC WINAPI Fake_GetProcAddress(HMODULE module, LPCSTR name) {
  const bool byName = HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0;
  for (const char* missing : LOOKED_UP) {
    if (byName && Config().lookupsMissing && strcmp(name, missing) == 0) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
  }
  if (byName && (Config().taskbarDpi != 0 || Config().windowDpi != 0) &&
      strcmp(name, "GetDpiForWindow") == 0) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&Fake_GetDpiForWindow));
  }
  if (byName && strcmp(name, "SetProcessInformation") == 0) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&Fake_SetProcessInformation));
  }
  return LoaderLookup(module, name);
}

}  // namespace

FAKE_IMPORT(CreateMutexW, 12)
FAKE_IMPORT(FindWindowW, 8)
FAKE_IMPORT(WaitForSingleObject, 8)
FAKE_IMPORT(timeBeginPeriod, 4)
FAKE_IMPORT(timeEndPeriod, 4)
FAKE_IMPORT(GetMessageW, 16)
FAKE_IMPORT(GetProcAddress, 8)
FAKE_IMPORT(Shell_NotifyIconW, 8)
FAKE_IMPORT(TrackPopupMenu, 28)
FAKE_IMPORT(DestroyMenu, 4)
FAKE_IMPORT(PostMessageW, 16)
FAKE_IMPORT(CreateWindowExW, 48)
FAKE_IMPORT(AllowSetForegroundWindow, 4)
FAKE_IMPORT(SetForegroundWindow, 4)
FAKE_IMPORT(SendMessageTimeoutW, 28)
FAKE_IMPORT(OpenProcessToken, 12)
FAKE_IMPORT(GetTokenInformation, 20)
FAKE_IMPORT(SendInput, 12)
FAKE_IMPORT(QueryFullProcessImageNameW, 16)
FAKE_IMPORT(SHQueryUserNotificationState, 4)

// A C runtime function, cdecl: its 32-bit import name has no argument size.
extern "C" {
#ifdef __i386__
extern decltype(&Fake_beginthreadex) ImportOf_beginthreadex __asm__("__imp___beginthreadex");
#else
extern decltype(&Fake_beginthreadex) ImportOf_beginthreadex __asm__("__imp__beginthreadex");
#endif
decltype(&Fake_beginthreadex) ImportOf_beginthreadex = &Fake_beginthreadex;
}
