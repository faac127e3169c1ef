// Korvane.exe's own code under injected shell and thread faults, started as a
// user would start it and judged by its windows, its exit code and the tray
// requests that its fault injector logs.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <xinput.h>

#include "main_window.h"
#include "messages.h"
#include "program_window.h"
#include "resource.h"
#include "standalone.h"
#include "tray.h"

namespace {

using namespace e2e;

std::wstring g_dir;  // where the three instrumented programs are, as a Windows path

// The user-interface language's texts, for the texts tests; Wine takes the
// language from the locale that the probe was started with, for it and every
// child.
struct Texts {
  const char* language;
  LANGID primary;
  const char* enabledFormat;
  const char* disabledFormat;
  const char* balloon;
  const char* disableItem;
  const char* exitItem;
};
const Texts LANGUAGES[] = {
    {"en", LANG_ENGLISH, "Korvane Ver.%s", "Korvane Ver.%s (Disabled)", "Korvane Enabled",
     "Disable", "Exit"},
    {"ja", LANG_JAPANESE, "Korvane Ver.%s", "Korvane Ver.%s (\u505c\u6b62\u4e2d)",
     "Korvane\u304c\u6709\u52b9\u306b\u306a\u308a\u307e\u3057\u305f",
     "\u4e00\u6642\u505c\u6b62\u3059\u308b", "\u7d42\u4e86"},
};
const Texts* g_texts = nullptr;  // chosen on the command line, for the texts tests
std::string g_run = "all";      // names the logs: runs of two languages may overlap

constexpr UINT ADD_FLAGS = NIF_MESSAGE | NIF_ICON | NIF_TIP;
constexpr DWORD RETRY_SLACK_MS = 500;  // Sleep on a loaded machine
constexpr DWORD TICK_SLACK_MS = 50;    // GetTickCount advances in steps of about 16 ms

// One line of the injector's log: a tray request with the fields it carried,
// an opening of the tray menu as it was asked for, with its items (operation
// "MENU"), a posted message ("POST"), a refused poll-thread start with the
// stack size and flags it asked for ("THREAD"), or a delay that the injector
// is about to make ("DELAY").
struct Request {
  DWORD tick = 0;
  DWORD pid = 0;
  std::string op;
  unsigned long long hwnd = 0;
  unsigned id = 0, size = 0, flags = 0, callback = 0;
  std::string icon, tip, info, title;
  unsigned infoFlags = 0, timeout = 0;
  bool ok = false;
  DWORD error = 0;
  // The menu's: flags, position, whether the owner (hwnd) was in front, and
  // whether an exclusion rectangle was given. A post's: its message (to hwnd).
  unsigned menuFlags = 0;
  int x = 0, y = 0;
  bool ownerInFront = false, excluded = false;
  unsigned message = 0;
  std::vector<std::string> items;
  unsigned long threadStack = 0, threadFlags = 0;
  std::vector<std::string> args;  // every field after the operation
};

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  if (!line.empty() && line.back() == '\t') fields.push_back("");
  return fields;
}

std::vector<Request> ReadLog(const std::wstring& path) {
  std::vector<Request> requests;
  std::ifstream in(path.c_str(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Split(line);
    if (f.size() < 3) continue;
    Request r;
    r.tick = std::stoul(f[0]);
    r.pid = std::stoul(f[1]);
    r.op = f[2];
    r.args.assign(f.begin() + 3, f.end());
    if (r.op == "MENU" && f.size() >= 9) {
      r.menuFlags = std::stoul(f[3], nullptr, 16);
      r.x = std::stoi(f[4]);
      r.y = std::stoi(f[5]);
      r.hwnd = std::stoull(f[6], nullptr, 16);
      r.ownerInFront = f[7] == "1";
      r.excluded = f[8] == "1";
      r.items.assign(f.begin() + 9, f.end());
    }
    if (r.op == "THREAD" && f.size() == 6) {
      r.threadStack = std::stoul(f[4]);
      r.threadFlags = std::stoul(f[5]);
    }
    if (r.op == "POST" && f.size() == 5) {
      r.hwnd = std::stoull(f[3], nullptr, 16);
      r.message = std::stoul(f[4]);
    }
    if (r.op != "MENU" && f.size() == 16) {
      r.hwnd = std::stoull(f[3], nullptr, 16);
      r.id = std::stoul(f[4]);
      r.size = std::stoul(f[5]);
      r.flags = std::stoul(f[6], nullptr, 16);
      r.callback = std::stoul(f[7], nullptr, 16);
      r.icon = f[8];
      r.tip = f[9];
      r.info = f[10];
      r.title = f[11];
      r.infoFlags = std::stoul(f[12], nullptr, 16);
      r.timeout = std::stoul(f[13]);
      r.ok = f[14] == "1";
      r.error = std::stoul(f[15]);
    }
    requests.push_back(r);
  }
  return requests;
}

std::vector<std::string> Operations(const std::vector<Request>& log) {
  std::vector<std::string> ops;
  for (const Request& r : log) ops.push_back(r.op);
  return ops;
}

std::string Narrow(const std::wstring& text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(bytes > 0 ? bytes - 1 : 0, '\0');
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], bytes, nullptr, nullptr);
  return out;
}

unsigned long long Handle(HWND window) {
  return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window));
}

bool AnyProgramWindowVisible() {
  for (HWND window : ProgramWindows()) {
    if (IsWindowVisible(window)) return true;
  }
  return false;
}

// A request about the program's icon that changes nothing else.
BOOL AskShellAboutIcon(DWORD operation, HWND window) {
  NOTIFYICONDATAW record = {};
  record.cbSize = sizeof(record);
  record.hWnd = window;
  record.uID = TRAY_ICON_ID;
  return Shell_NotifyIconW(operation, &record);
}

// A modify succeeds only for an icon that the shell holds.
bool IconInShell(HWND window) { return AskShellAboutIcon(NIM_MODIFY, window) != FALSE; }

// What a restarting shell does to every icon it held.
void ShellForgetsIcon(HWND window) { AskShellAboutIcon(NIM_DELETE, window); }

// Sent and waited for, so that the log holds the requests it caused.
void Send(HWND window, UINT message, WPARAM wParam = 0) {
  EXPECT_TRUE(Answered(window, message, wParam))
      << "message 0x" << std::hex << message << " was not handled within 5 s";
}

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ProgramWindows().empty()) << "an instance is still running";
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test->name();
    const std::string file = g_run + "-" + name + ".log";
    log_ = g_dir + L"\\" + std::wstring(file.begin(), file.end());
    DeleteFileW(log_.c_str());
  }

  void TearDown() override { EndAndClose(&processes_); }

  HANDLE Launch(const wchar_t* program, const wchar_t* faults) {
    const std::wstring path = g_dir + L"\\" + program;
    // The child takes the probe's environment.
    SetEnvironmentVariableW(L"KORVANE_FAULTS", faults);
    SetEnvironmentVariableW(L"KORVANE_TRAY_LOG", log_.c_str());
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    DWORD error = 0;
    if (!StartProcess(path, startup, &info, &error)) {
      ADD_FAILURE() << "cannot start " << Narrow(path) << ", error " << error;
      return nullptr;
    }
    CloseHandle(info.hThread);
    processes_.push_back(info.hProcess);
    pids_.push_back(info.dwProcessId);
    return info.hProcess;
  }

  std::vector<Request> Log() const { return ReadLog(log_); }

  // The log's requests of one kind, in order.
  std::vector<Request> Of(const std::string& op) const {
    std::vector<Request> found;
    for (const Request& r : Log()) {
      if (r.op == op) found.push_back(r);
    }
    return found;
  }

  // Adds that landed so far.
  size_t IconsAdded() const {
    size_t landed = 0;
    for (const Request& add : Of("ADD")) landed += add.ok;
    return landed;
  }

  bool WaitForIconAdded(size_t times = 1) const {
    const DWORD start = GetTickCount();
    while (IconsAdded() < times) {
      if (GetTickCount() - start >= APPEAR_WITHIN_MS) return false;
      Sleep(10);
    }
    return true;
  }

  // Waits for the process to end, watching all the while for a shown window.
  // Returns the exit code, STILL_ACTIVE when it did not end in time.
  DWORD WatchUntilExit(HANDLE process, DWORD timeoutMs, bool* everShown) {
    const DWORD start = GetTickCount();
    *everShown = false;
    while (WaitForSingleObject(process, 5) == WAIT_TIMEOUT) {
      if (AnyProgramWindowVisible()) *everShown = true;
      if (GetTickCount() - start >= timeoutMs) return STILL_ACTIVE;
    }
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    return code;
  }

  std::wstring log_;
  std::vector<HANDLE> processes_;
  std::vector<DWORD> pids_;
};

// A start-up that cannot get its poll thread ends with exit code 0 without
// ever showing the window, and leaves no icon behind. (A refused tray icon
// does not end it: see RefusedAddRunsOnWithoutItsIcon.)
TEST_F(Faults, StartUpFailuresEndQuietly) {
  struct Case {
    const wchar_t* faults;
    std::vector<std::string> ops;
    DWORD lastAddError;  // 0: no add at all
  };
  const Case cases[] = {
      {L"thread-fail", {"THREAD", "DELETE"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.faults));
    DeleteFileW(log_.c_str());
    const HANDLE process = Launch(L"KorvaneFaults.exe", c.faults);
    ASSERT_NE(process, nullptr);
    bool shown = true;
    EXPECT_EQ(WatchUntilExit(process, APPEAR_WITHIN_MS, &shown), 0u);
    EXPECT_FALSE(shown);

    const std::vector<Request> log = Log();
    EXPECT_EQ(Operations(log), c.ops);
    std::vector<Request> adds;
    for (const Request& r : log) {
      if (r.op == "ADD") adds.push_back(r);
    }
    for (const Request& add : adds) EXPECT_FALSE(add.ok);
    if (!adds.empty()) {
      EXPECT_EQ(adds.back().error, c.lastAddError);
      // The delete of the teardown names the icon that the add asked for.
      EXPECT_EQ(log.back().hwnd, adds.front().hwnd);
      EXPECT_EQ(log.back().id, 1u);
    }
  }
}

// The icon as a request names it, its tooltip in the language that Windows
// shows as the fault build's own string table gives it, so that the tests of
// behaviour hold in any language; the texts tests judge the texts themselves.
struct Look {
  std::string icon, tip;
};

Look LookOf(bool enabled) {
  static const HMODULE program =
      LoadLibraryExW((g_dir + L"\\KorvaneFaults.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  wchar_t format[TIP_CHARS] = L"";
  LoadStringW(program, enabled ? IDS_TIP_ENABLED : IDS_TIP_DISABLED, format, TIP_CHARS);
  wchar_t tip[TIP_CHARS] = L"";
  swprintf(tip, TIP_CHARS, format, 1, 1);  // the fault build's version block says 1.1
  return {enabled ? "enabled" : "disabled", Narrow(tip)};
}

// An add that timed out, retried until one lands: each retry a modify at
// once (in case the timed-out add landed after all), then, a second later, an
// add. Every request names the icon as the state showed it at that attempt:
// looks[i] at attempt i, the last look from there on.
void ExpectRetriedAdd(const std::vector<Request>& requests, int timeouts, HWND window,
                      const std::vector<Look>& looks) {
  std::vector<std::string> expected;
  for (int i = 0; i < timeouts; ++i) {
    expected.push_back("ADD");
    expected.push_back("MODIFY");
  }
  expected.push_back("ADD");
  ASSERT_EQ(Operations(requests), expected);
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i) + " " + requests[i].op);
    const Request& r = requests[i];
    const Look& look = i / 2 < looks.size() ? looks[i / 2] : looks.back();
    EXPECT_EQ(r.ok, i + 1 == requests.size());
    EXPECT_EQ(r.hwnd, Handle(window));
    EXPECT_EQ(r.flags, ADD_FLAGS);
    EXPECT_EQ(r.callback, WMU_TRAY_CALLBACK);
    EXPECT_EQ(r.icon, look.icon);
    EXPECT_EQ(r.tip, look.tip);
    if (i == 0) continue;
    const DWORD gap = r.tick - requests[i - 1].tick;
    if (r.op == "ADD") {
      EXPECT_GE(gap, TRAY_RETRY_MS - TICK_SLACK_MS);
      EXPECT_LE(gap, TRAY_RETRY_MS + RETRY_SLACK_MS);
    } else {
      EXPECT_LT(gap, RETRY_SLACK_MS) << "the modify follows the timed-out add at once";
    }
  }
}

// Adds that time out are retried without a limit, at start-up (the window
// shows meanwhile) and when the icon is added again after a shell restart;
// then the program runs as usual.
TEST_F(Faults, TimedOutAddsAreRetriedUntilOneLands) {
  constexpr int TIMEOUTS = 3;
  const HANDLE process = Launch(L"KorvaneFaults.exe", L"add-timeouts=3,readd-timeouts=2");
  ASSERT_NE(process, nullptr);
  const HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForIconAdded());
  ExpectRetriedAdd(Log(), TIMEOUTS, window, {LookOf(true)});

  Send(window, WM_COMMAND, IDM_DISABLE);
  std::vector<Request> log = Log();
  ASSERT_EQ(log.size(), 2u * TIMEOUTS + 2);
  EXPECT_EQ(log.back().op, "MODIFY");
  EXPECT_TRUE(log.back().ok) << "the shell holds the icon that the last add put there";
  EXPECT_EQ(log.back().icon, "disabled");

  ShellForgetsIcon(window);
  Send(window, RegisterWindowMessageW(L"TaskbarCreated"));
  ASSERT_TRUE(WaitForIconAdded(2));
  log = Log();
  ExpectRetriedAdd(std::vector<Request>(log.begin() + 2 * TIMEOUTS + 2, log.end()), 2, window,
                   {LookOf(false)});
  EXPECT_TRUE(IconInShell(window));

  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);
  const std::vector<Request> end = Log();
  ASSERT_FALSE(end.empty());
  EXPECT_EQ(end.back().op, "DELETE");
  EXPECT_TRUE(end.back().ok);
}

// While the shell keeps timing out the re-add after its restart, the window
// goes on handling messages: the controller's gesture message is answered at
// once, and a second start hands over and ends before the icon is back. The
// re-added icon then shows the state that the gesture left.
TEST_F(Faults, MessagesAreHandledWhileTheReAddTimesOut) {
  constexpr int TIMEOUTS = 5;
  // A re-add that blocked the window would hold a sent message until its end,
  // TIMEOUTS seconds later.
  constexpr DWORD ANSWER_WITHIN_MS = 2 * TRAY_RETRY_MS;
  const HANDLE first =
      Launch(L"KorvaneFaults.exe", (L"readd-timeouts=" + std::to_wstring(TIMEOUTS)).c_str());
  ASSERT_NE(first, nullptr);
  const HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  Send(window, WM_COMMAND, IDM_DISABLE);
  const size_t before = Log().size();

  ShellForgetsIcon(window);
  PostMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  const DWORD start = GetTickCount();
  while (Of("ADD").size() < 2 && GetTickCount() - start < APPEAR_WITHIN_MS) Sleep(10);
  ASSERT_EQ(Of("ADD").size(), 2u) << "the re-add did not begin";

  const DWORD sent = GetTickCount();
  EXPECT_TRUE(Answered(window, WMU_GESTURE_ENABLE, 0, 0, 10000));
  EXPECT_LT(GetTickCount() - sent, ANSWER_WITHIN_MS) << "the gesture message waited for the re-add";

  const HANDLE second = Launch(L"KorvaneFaults.exe", L"");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ExitCodeWithin(second, APPEAR_WITHIN_MS), 0u);
  EXPECT_EQ(IconsAdded(), 1u) << "the second start ended only after the re-add";
  EXPECT_EQ(ProgramWindows(), std::vector<HWND>{window});

  ASSERT_TRUE(WaitForIconAdded(2));
  std::vector<Request> readd;
  const std::vector<Request> log = Log();
  for (size_t i = before; i < log.size(); ++i) {
    if (log[i].flags == ADD_FLAGS) readd.push_back(log[i]);
  }
  // Handled after the first attempt, the gesture enabled the mapping.
  ExpectRetriedAdd(readd, TIMEOUTS, window, {LookOf(false), LookOf(true)});
  EXPECT_TRUE(IconInShell(window));

  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(first, EXIT_WITHIN_MS), 0u);
}

// The injector's signs that a held window creation, or a held first add, may
// go on.
constexpr wchar_t CREATE_GO_EVENT[] = L"KorvaneFaultsCreateGo";
constexpr wchar_t ADD_GO_EVENT[] = L"KorvaneFaultsAddGo";

// A second start while the first is still in its start-up (before its window
// exists, in its first add, or in its add retries) waits on the mutex, then
// hands over: one window, one icon, and the second ends with 0. When the first
// takes longer than the wait (its first add held past it), the second still
// finds its window and hands over once the first answers. A held creation goes
// on only once the second has its mutex handle, and a held add only once the
// second's wait has run out, so the second's wait covers the first's whole
// set-up however slow the machine is to start the second. Add retries come
// from a timer once the window is up: the second need not wait for them.
TEST_F(Faults, SecondStartDuringTheFirstsStartHandsOver) {
  struct Case {
    const wchar_t* faults;
    size_t adds;
    bool waitRunsOut;
    const wchar_t* go;   // the event that lets the first go on, if held
    const char* goOnce;  // after this record of the second
  };
  const Case cases[] = {
      {L"create-hold", 1, false, CREATE_GO_EVENT, "MUTEX"},
      {L"add-timeouts=2", 3, false, nullptr, nullptr},
      {L"add-hold", 1, true, ADD_GO_EVENT, "WAIT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.faults));
    DeleteFileW(log_.c_str());
    const HANDLE first = Launch(L"KorvaneFaults.exe", c.faults);
    ASSERT_NE(first, nullptr);
    const DWORD firstPid = pids_.back();
    // The first holds the mutex from before its window's creation until its
    // first attempt at the icon is answered; its held creation or add, or its
    // first timed-out add, shows that it is in between.
    const DWORD start = GetTickCount();
    while (Log().empty() && GetTickCount() - start < APPEAR_WITHIN_MS) Sleep(10);
    ASSERT_FALSE(Log().empty());
    ASSERT_EQ(IconsAdded(), 0u);

    // The second logs its mutex, its wait and its search: the wait's own
    // result says whether it ran out, whatever the machine's load.
    const HANDLE second = Launch(L"KorvaneFaults.exe", (std::wstring(c.faults) + L",log-start").c_str());
    ASSERT_NE(second, nullptr);
    HANDLE go = nullptr;
    if (c.go != nullptr) {
      const DWORD held = GetTickCount();
      while (Of(c.goOnce).empty() && GetTickCount() - held < APPEAR_WITHIN_MS) Sleep(10);
      ASSERT_EQ(Of(c.goOnce).size(), 1u) << "the second start logged no " << c.goOnce;
      go = CreateEventW(nullptr, TRUE, TRUE, c.go);
      ASSERT_NE(go, nullptr);
    }
    EXPECT_EQ(ExitCodeWithin(second, APPEAR_WITHIN_MS), 0u);
    const DWORD secondEnded = GetTickCount();
    // The hand-over may be answered while the first's last add is under way,
    // which the injector logs once the shell has answered.
    ASSERT_TRUE(WaitForIconAdded());

    const std::vector<Request> adds = Of("ADD");
    ASSERT_EQ(adds.size(), c.adds);
    EXPECT_TRUE(adds.back().ok);
    if (c.go != nullptr) {
      EXPECT_GE(secondEnded, adds.back().tick) << "the second ended before the first's add";
    }
    const std::vector<Request> waits = Of("WAIT");
    ASSERT_EQ(waits.size(), 1u) << "the second start's waits for the mutex";
    EXPECT_NE(waits[0].pid, firstPid);
    EXPECT_EQ(waits[0].args, std::vector<std::string>{std::to_string(
                                 c.waitRunsOut ? WAIT_TIMEOUT : WAIT_OBJECT_0)});
    // The second start only looks: it makes no tray request and posts nothing.
    for (const Request& r : Log()) {
      if (r.pid == firstPid) continue;
      EXPECT_TRUE(r.op == "MUTEX" || r.op == "WAIT" || r.op == "FIND") << r.op << " from the second start";
    }

    const std::vector<HWND> windows = ProgramWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(IsWindowVisible(windows[0]));
    EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    PostMessageW(windows[0], WM_COMMAND, IDM_EXIT, 0);
    EXPECT_EQ(ExitCodeWithin(first, EXIT_WITHIN_MS), 0u);
    if (go != nullptr) CloseHandle(go);
  }
}

// The hand-over's calls that the injector logs with "log-handover", in the
// order they were made, each as its process, its kind and its first field
// (the process named, the window, the send's result), a send with all of
// them (window, message, its two parameters, flags and time-out).
std::vector<std::string> HandOverCalls(const std::vector<Request>& log) {
  std::vector<std::string> calls;
  for (const Request& r : log) {
    if (r.op != "ALLOW" && r.op != "FOREGROUND" && r.op != "SEND" && r.op != "SENT") continue;
    std::string call = std::to_string(r.pid) + " " + r.op;
    for (size_t i = 0; i < r.args.size() && i < (r.op == "SEND" ? 6u : 1u); ++i) {
      call += " " + r.args[i];
    }
    calls.push_back(call);
  }
  return calls;
}

std::string HexOf(HWND window) {
  char text[32];
  snprintf(text, sizeof(text), "%llx", Handle(window));
  return text;
}

// A second start passes its foreground right on to the running instance's
// process before it asks it to show its window, and the running instance then
// sets its own window in front while it handles the request; the second's own
// SetForegroundWindow follows the answer. Wine has no foreground lock, so the
// screen shows the window in front whichever call put it there: the
// injector's log of the calls, in their order, is the evidence.
TEST_F(Faults, HandOverPassesTheForegroundOn) {
  const HANDLE first = Launch(L"KorvaneFaults.exe", L"log-handover");
  ASSERT_NE(first, nullptr);
  const std::string firstPid = std::to_string(pids_.back());
  const HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForIconAdded());
  PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(WaitForVisibility(window, false));
  ASSERT_TRUE(PutProbeInFront());

  const HANDLE second = Launch(L"KorvaneFaults.exe", L"log-handover");
  ASSERT_NE(second, nullptr);
  const std::string secondPid = std::to_string(pids_.back());
  EXPECT_EQ(ExitCodeWithin(second, APPEAR_WITHIN_MS), 0u);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_TRUE(WaitForForeground(window));
  const std::string sent = HexOf(window) + " " + std::to_string(WMU_SHOW_WINDOW) + " 0 0 " +
                           std::to_string(SMTO_ABORTIFHUNG) + " " + std::to_string(HANDOVER_WAIT_MS);
  EXPECT_EQ(HandOverCalls(Log()), (std::vector<std::string>{
                                      secondPid + " ALLOW " + firstPid,
                                      secondPid + " SEND " + sent,
                                      firstPid + " FOREGROUND " + HexOf(window),
                                      secondPid + " SENT 1",
                                      secondPid + " FOREGROUND " + HexOf(window),
                                  }));
  EXPECT_EQ(ProgramWindows(), std::vector<HWND>{window});
  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(first, EXIT_WITHIN_MS), 0u);
}

// The injector's sign that the window's thread is to stop taking messages.
constexpr wchar_t STALL_EVENT[] = L"KorvaneFaultsStall";

// A running instance whose window's thread takes no messages (stuck in a call
// that does not return) does not hold up a second start: its show request
// gives up within HANDOVER_WAIT_MS by the second's own log (a loaded machine's
// slack on top), and it ends with 0 without bringing that window to the front,
// with no window and no icon of its own. The first runs on once its thread
// takes messages again.
TEST_F(Faults, SecondStartEndsWhenTheRunningInstanceDoesNotAnswer) {
  const HANDLE first = Launch(L"KorvaneFaults.exe", L"stall");
  ASSERT_NE(first, nullptr);
  const DWORD firstPid = pids_.back();
  const HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForIconAdded());
  std::unique_ptr<void, decltype(&CloseHandle)> stall(
      CreateEventW(nullptr, TRUE, FALSE, STALL_EVENT), &CloseHandle);
  ASSERT_NE(stall, nullptr);
  PostMessageW(window, WM_NULL, 0, 0);  // the message loop's next call stalls
  const DWORD start = GetTickCount();
  while (Of("STALL").empty() && GetTickCount() - start < APPEAR_WITHIN_MS) Sleep(10);
  ASSERT_EQ(Of("STALL").size(), 1u) << "the window's thread did not stall";

  const HANDLE second = Launch(L"KorvaneFaults.exe", L"log-start,log-handover");
  ASSERT_NE(second, nullptr);
  const DWORD secondPid = pids_.back();
  EXPECT_EQ(ExitCodeWithin(second, APPEAR_WITHIN_MS), 0u) << "the second start hung with the first";
  const auto seconds = [&](const char* op) {
    std::vector<Request> found;
    for (const Request& r : Of(op)) {
      if (r.pid == secondPid) found.push_back(r);
    }
    return found;
  };
  const std::vector<Request> sends = seconds("SEND");
  const std::vector<Request> answers = seconds("SENT");
  ASSERT_EQ(sends.size(), 1u);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].args, std::vector<std::string>{"0"}) << "answered while stalled";
  EXPECT_LE(answers[0].tick - sends[0].tick, HANDOVER_WAIT_MS + RETRY_SLACK_MS);
  EXPECT_TRUE(seconds("FOREGROUND").empty()) << "a window that did not answer put in front";
  EXPECT_EQ(ProgramWindows(), std::vector<HWND>{window});
  EXPECT_EQ(IconsAdded(), 1u);
  for (const Request& r : Log()) {
    if (r.op == "ADD" || r.op == "MODIFY") {
      EXPECT_EQ(r.pid, firstPid) << r.op << " of the second";
    }
  }

  stall.reset();
  Send(window, WM_NULL);
  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(first, EXIT_WITHIN_MS), 0u);
}

// Where the two calls that the program looks up at run time are missing
// (systems older than Windows 8), it starts all the same, without the timer
// opt-out and without opening the message filter: its window shows, its icon
// is added, a second start brings the window back, and Exit ends it with 0.
TEST_F(Faults, StartsWithoutTheCallsItLooksUp) {
  const HANDLE process = Launch(L"KorvaneFaults.exe", L"lookups-missing,log-start");
  ASSERT_NE(process, nullptr);
  const HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForIconAdded());
  PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(WaitForVisibility(window, false));
  const HANDLE second = Launch(L"KorvaneFaults.exe", L"");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ExitCodeWithin(second, APPEAR_WITHIN_MS), 0u);
  EXPECT_TRUE(WaitForVisibility(window, true)) << "the second start did not bring the window back";
  EXPECT_TRUE(Of("THROTTLE").empty()) << "the opt-out was made without its call";
  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);
}

// Whether the single-instance mutex exists, and whether another process owns
// it now.
bool MutexExists() {
  const HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, INSTANCE_MUTEX_NAME);
  if (mutex != nullptr) CloseHandle(mutex);
  return mutex != nullptr;
}

bool MutexOwnedElsewhere() {
  const HANDLE mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, INSTANCE_MUTEX_NAME);
  if (mutex == nullptr) return false;
  const DWORD wait = WaitForSingleObject(mutex, 0);
  if (wait != WAIT_TIMEOUT) ReleaseMutex(mutex);
  CloseHandle(mutex);
  return wait == WAIT_TIMEOUT;
}

// The single-instance mutex is owned from the start until the window and poll
// thread are set up and the first attempt at the icon is answered (held here
// until the probe has looked), exists while the program runs, and is gone
// from the first step of the teardown, before the icon's removal.
TEST_F(Faults, TheMutexGuardsTheStartAndEndsWithTheTeardown) {
  constexpr DWORD DELETE_DELAY_MS = 1000;
  const HANDLE process = Launch(L"KorvaneFaults.exe",
             (L"add-hold,delete-delay=" + std::to_wstring(DELETE_DELAY_MS)).c_str());
  ASSERT_NE(process, nullptr);
  const DWORD start = GetTickCount();
  while (Of("DELAY").empty() && GetTickCount() - start < APPEAR_WITHIN_MS) Sleep(10);
  ASSERT_EQ(Of("DELAY").size(), 1u) << "the first add was not held";
  EXPECT_TRUE(MutexOwnedElsewhere()) << "not owned during the start-up";
  const std::unique_ptr<void, decltype(&CloseHandle)> go(
      CreateEventW(nullptr, TRUE, TRUE, ADD_GO_EVENT), &CloseHandle);
  ASSERT_NE(go, nullptr);

  const HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  Send(window, WM_NULL);  // answered by the message loop, after the release
  EXPECT_TRUE(MutexExists());
  EXPECT_FALSE(MutexOwnedElsewhere()) << "still owned once the program runs";

  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  const DWORD exitPosted = GetTickCount();
  while (Of("DELAY").size() < 2 && GetTickCount() - exitPosted < EXIT_WITHIN_MS) Sleep(10);
  ASSERT_EQ(Of("DELAY").size(), 2u) << "the teardown did not reach the icon's removal";
  EXPECT_FALSE(MutexExists()) << "still open when the icon is removed";
  EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS + DELETE_DELAY_MS), 0u);
}

// When the first start's set-up fails while a second start waits for the
// mutex, the second carries on as the only instance: its window, its icon,
// and the mutex owned through its own set-up.
TEST_F(Faults, SecondStartCarriesOnWhenTheFirstsStartFails) {
  const HANDLE first = Launch(L"KorvaneFaults.exe", L"create-delay=2000,thread-fail");
  ASSERT_NE(first, nullptr);
  const DWORD firstPid = pids_.back();
  const DWORD start = GetTickCount();
  while (Of("DELAY").empty() && GetTickCount() - start < APPEAR_WITHIN_MS) Sleep(10);
  ASSERT_EQ(Of("DELAY").size(), 1u) << "the first did not reach its window's creation";
  // Held here too, so that the second finds the mutex, and waits for it, even
  // if it gets there only after the first has ended and left it abandoned.
  const std::unique_ptr<void, decltype(&CloseHandle)> held(
      OpenMutexW(SYNCHRONIZE, FALSE, INSTANCE_MUTEX_NAME), &CloseHandle);
  ASSERT_NE(held, nullptr);
  const HANDLE second = Launch(L"KorvaneFaults.exe", L"add-hold");
  ASSERT_NE(second, nullptr);
  const DWORD secondPid = pids_.back();
  bool shown = true;
  EXPECT_EQ(WatchUntilExit(first, APPEAR_WITHIN_MS, &shown), 0u);
  EXPECT_FALSE(shown);
  ASSERT_EQ(Of("THREAD").size(), 1u);
  EXPECT_EQ(Of("THREAD")[0].pid, firstPid);

  // The second's first add is held: it is in its set-up.
  const DWORD waitStart = GetTickCount();
  while (Of("DELAY").size() < 2 && GetTickCount() - waitStart < APPEAR_WITHIN_MS) Sleep(10);
  ASSERT_EQ(Of("DELAY").size(), 2u) << "the second did not carry on";
  EXPECT_EQ(Of("DELAY")[1].pid, secondPid);
  EXPECT_EQ(Of("DELAY")[1].args, std::vector<std::string>{"add"});
  EXPECT_TRUE(MutexOwnedElsewhere()) << "the second sets up without owning the mutex";
  const std::unique_ptr<void, decltype(&CloseHandle)> go(
      CreateEventW(nullptr, TRUE, TRUE, ADD_GO_EVENT), &CloseHandle);
  ASSERT_NE(go, nullptr);

  const HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  EXPECT_EQ(owner, secondPid);
  ASSERT_TRUE(WaitForIconAdded());
  EXPECT_EQ(ProgramWindows(), std::vector<HWND>{window});
  Send(window, WM_NULL);  // answered by the message loop, after the release
  EXPECT_FALSE(MutexOwnedElsewhere()) << "still owned once the second runs";
  EXPECT_TRUE(IconInShell(window));

  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(second, EXIT_WITHIN_MS), 0u);
}

// A start-up that fails puts none of the run's settings in force: the
// screen-saver parameter, which nothing sets back, stays as it was. The poll
// thread it asked for was a plain one, with the default stack size (on
// Windows a size of its own would be committed) and running at once.
TEST_F(Faults, FailedStartUpLeavesTheSettingsAsTheyWere) {
  const ResetsBlockedKept kept;
  SystemParametersInfoW(SPI_SETBLOCKSENDINPUTRESETS, TRUE, nullptr, 0);
  ASSERT_EQ(ResetsBlockedAsANewProcessSees(), static_cast<DWORD>(TRUE));
  const HANDLE process = Launch(L"KorvaneFaults.exe", L"thread-fail");
  ASSERT_NE(process, nullptr);
  bool shown = true;
  EXPECT_EQ(WatchUntilExit(process, APPEAR_WITHIN_MS, &shown), 0u);
  EXPECT_FALSE(shown);
  EXPECT_EQ(ResetsBlockedAsANewProcessSees(), static_cast<DWORD>(TRUE))
      << "the failed start set the screen-saver parameter";
  const std::vector<Request> threads = Of("THREAD");
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0].threadStack, 0u);
  EXPECT_EQ(threads[0].threadFlags, 0u);
}

// Every "TaskbarCreated" adds the icon again as the current state shows it;
// a burst of them changes nothing else, and the re-added icon really is in
// the shell after the shell has forgotten it.
TEST_F(Faults, TaskbarCreatedReAddsTheIconOfTheCurrentState) {
  constexpr int BURST = 5;
  const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  const HANDLE process = Launch(L"KorvaneFaults.exe", L"");
  ASSERT_NE(process, nullptr);
  const HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(Of("ADD").size(), 1u);

  for (int i = 0; i < BURST; ++i) Send(window, taskbarCreated);
  std::vector<Request> adds = Of("ADD");
  ASSERT_EQ(adds.size(), 1u + BURST);
  for (const Request& add : adds) {
    EXPECT_EQ(add.flags, ADD_FLAGS);
    EXPECT_EQ(add.icon, LookOf(true).icon);
    EXPECT_EQ(add.tip, LookOf(true).tip);
  }
  EXPECT_TRUE(IconInShell(window));

  struct Round {
    bool disableFirst;
    Look look;
  };
  const Round rounds[] = {
      {false, LookOf(true)},
      {true, LookOf(false)},
      {false, LookOf(false)},
  };
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.look.icon + (round.disableFirst ? " after Disable" : ""));
    if (round.disableFirst) Send(window, WM_COMMAND, IDM_DISABLE);
    ShellForgetsIcon(window);
    ASSERT_FALSE(IconInShell(window));
    Send(window, taskbarCreated);
    const Request add = Of("ADD").back();
    EXPECT_TRUE(add.ok);
    EXPECT_EQ(add.hwnd, Handle(window));
    EXPECT_EQ(add.flags, ADD_FLAGS);
    EXPECT_EQ(add.callback, WMU_TRAY_CALLBACK);
    EXPECT_EQ(add.icon, round.look.icon);
    EXPECT_EQ(add.tip, round.look.tip);
    EXPECT_TRUE(IconInShell(window));
  }

  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);
  const Request last = Log().back();
  EXPECT_EQ(last.op, "DELETE");
  EXPECT_TRUE(last.ok) << "the re-added icon is the one that the teardown removes";
}

// Without its help picture the program still starts: the window keeps the
// size it was created with, shows, hides and comes back, and the tray and Exit
// work as usual.
TEST_F(Faults, MissingPictureLeavesAUsableWindow) {
  const HANDLE process = Launch(L"KorvaneNoPicture.exe", L"");
  ASSERT_NE(process, nullptr);
  const HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  RECT frame;
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.right - frame.left, 320);
  EXPECT_EQ(frame.bottom - frame.top, 240);

  // Painting without a picture holds: the window answers after a full repaint
  // and shows a white area rather than whatever the empty picture gives, once
  // the screen shows its repaint.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE);
  ASSERT_TRUE(WaitForRepaint(window)) << "not repainted";
  Send(window, WM_NULL);
  const HDC dc = GetDC(window);
  COLORREF corner = 0, middle = 0;
  WaitUntil(
      [&] {
        corner = GetPixel(dc, 10, 10);
        middle = GetPixel(dc, 150, 100);
        return corner == RGB(255, 255, 255) && middle == RGB(255, 255, 255);
      },
      3000, 50);
  EXPECT_EQ(corner, RGB(255, 255, 255));
  EXPECT_EQ(middle, RGB(255, 255, 255));
  ReleaseDC(window, dc);
  PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(WaitForVisibility(window, false));
  Send(window, WMU_SHOW_WINDOW);
  EXPECT_TRUE(WaitForVisibility(window, true));
  Send(window, WM_COMMAND, IDM_DISABLE);

  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);
  EXPECT_EQ(Operations(Log()), (std::vector<std::string>{"ADD", "MODIFY", "DELETE"}));
  for (const Request& r : Log()) EXPECT_TRUE(r.ok) << r.op;
}


std::string Format(const char* format, const char* version) {
  char text[128];
  snprintf(text, sizeof(text), format, version);
  return text;
}

// The tooltips and the balloon come from the resources of the user-interface
// language, and the tooltip's version from the version block (0.0 without one).
TEST_F(Faults, TextsFollowTheLanguageAndTheVersionBlock) {
  ASSERT_NE(g_texts, nullptr) << "the texts tests run with the language they read: en or ja";
  ASSERT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), g_texts->primary)
      << "this run's user-interface language is not " << g_texts->language;
  struct Case {
    const wchar_t* program;
    const char* version;
  };
  const Case cases[] = {
      {L"KorvaneFaults.exe", "1.1"},
      {L"KorvaneNoVersion.exe", "0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.program));
    const std::string enabledTip = Format(g_texts->enabledFormat, c.version);
    const std::string disabledTip = Format(g_texts->disabledFormat, c.version);
    DeleteFileW(log_.c_str());
    const HANDLE process = Launch(c.program, L"");
    ASSERT_NE(process, nullptr);
    const HWND window = WaitForWindow();
    ASSERT_NE(window, nullptr);
    Send(window, WM_COMMAND, IDM_DISABLE);
    Send(window, WMU_GESTURE_ENABLE);
    PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
    EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);

    const std::vector<Request> log = Log();
    ASSERT_EQ(Operations(log),
              (std::vector<std::string>{"ADD", "MODIFY", "MODIFY", "MODIFY", "DELETE"}));
    EXPECT_EQ(log[0].tip, enabledTip);
    EXPECT_EQ(log[1].icon, "disabled");
    EXPECT_EQ(log[1].tip, disabledTip);
    const Request& balloon = log[2];
    EXPECT_EQ(balloon.flags, static_cast<unsigned>(NIF_INFO | NIF_REALTIME));
    EXPECT_EQ(balloon.info, g_texts->balloon);
    EXPECT_EQ(balloon.title, "Korvane");
    EXPECT_EQ(balloon.infoFlags, static_cast<unsigned>(NIIF_INFO));
    EXPECT_EQ(balloon.timeout, BALLOON_TIMEOUT_MS);
    EXPECT_EQ(log[3].icon, "enabled");
    EXPECT_EQ(log[3].tip, enabledTip);
  }
}

// A close that arrives while the tray menu is open is handled inside the
// menu's own message loop, whether posted (the close button of a taskbar
// preview, taskkill) or sent (an installer, the restart manager): the menu is
// destroyed only once TrackPopupMenu has returned, not while it is still in
// use, and the program ends with 0. Destroyed while in use, Wine's menu code
// now and then corrupted its own heap and the program hung in its exit.
TEST_F(Faults, CloseWhileTheMenuIsOpenDestroysTheMenuOnceItIsClosed) {
  for (const bool sent : {false, true}) {
    SCOPED_TRACE(sent ? "close sent" : "close posted");
    DeleteFileW(log_.c_str());
    const HANDLE process = Launch(L"KorvaneFaults.exe", L"log-menu");
    ASSERT_NE(process, nullptr);
    const HWND window = WaitForWindow();
    ASSERT_NE(window, nullptr);
    // Posted: the handler stays in the menu until it closes.
    PostMessageW(window, WMU_TRAY_CALLBACK, 0, WM_RBUTTONDOWN);
    ASSERT_NE(WaitForTrayMenu(window), nullptr) << "the menu did not open";
    if (sent) {
      EXPECT_TRUE(Answered(window, WM_CLOSE, 0, 0, EXIT_WITHIN_MS));
    } else {
      PostMessageW(window, WM_CLOSE, 0, 0);
    }
    EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);
    const std::vector<Request> destroyed = Of("DESTROYMENU");
    ASSERT_EQ(destroyed.size(), 1u);
    ASSERT_EQ(destroyed[0].args.size(), 2u);
    EXPECT_NE(destroyed[0].args[0], "0") << "a null menu handle destroyed";
    EXPECT_EQ(destroyed[0].args[1], "0") << "the menu was destroyed while TrackPopupMenu showed it";
    EXPECT_EQ(Of("MENU").size(), 1u);
    EndAndClose(&processes_);
  }
}

// The tray menu opens on a right click in the user-interface language, with
// "Disable" checked exactly while the mapping is disabled; choosing it from
// the menu toggles the state. The menu opens at the cursor, owned by the
// window, which is brought to the front first (else the menu would not close
// on a click elsewhere), and a message is posted to the window once it closes
// (else the next opening of the menu could be dismissed at once).
TEST_F(Faults, TextsOfTheTrayMenuAndItsCheckMark) {
  ASSERT_NE(g_texts, nullptr) << "the texts tests run with the language they read: en or ja";
  const HANDLE process = Launch(L"KorvaneFaults.exe", L"");
  ASSERT_NE(process, nullptr);
  const HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  const std::string disable = g_texts->disableItem;
  struct Step {
    POINT cursor;
    WPARAM keys[2];  // pressed in the open menu; the last one closes it
    std::vector<std::string> shown;
    const char* iconAfter;
  };
  const Step steps[] = {
      {{300, 200}, {VK_DOWN, VK_RETURN}, {disable, "|separator", g_texts->exitItem}, "disabled"},
      {{420, 310},
       {VK_DOWN, VK_RETURN},
       {disable + "|checked", "|separator", g_texts->exitItem},
       "enabled"},
      {{350, 260}, {VK_DOWN, VK_ESCAPE}, {disable, "|separator", g_texts->exitItem}, "enabled"},
  };
  size_t opened = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.shown[0]);
    // Wine moves the X pointer asynchronously; give it time to arrive.
    SetCursorPos(step.cursor.x, step.cursor.y);
    Pause(100);
    // As the shell does for a click on the icon, the probe in front passes
    // its right to the foreground on to the program.
    const bool inFront = PutProbeInFront() && AllowSetForegroundWindow(pids_.back());
    // Posted: the handler stays in the menu until it closes.
    PostMessageW(window, WMU_TRAY_CALLBACK, 0, WM_RBUTTONDOWN);
    const HWND menu = WaitForTrayMenu(window);
    ASSERT_NE(menu, nullptr) << "the menu did not open";
    for (WPARAM key : step.keys) {
      PostMessageW(menu, WM_KEYDOWN, key, 0);
      PostMessageW(menu, WM_KEYUP, key, 0);
    }
    ASSERT_TRUE(WaitForVisibility(menu, false)) << "the menu did not close";
    ++opened;
    // Logged once the menu has returned, and the post right after it.
    const DWORD closed = GetTickCount();
    while (Of("POST").size() < opened && GetTickCount() - closed < 2000) Sleep(10);
    const std::vector<Request> menus = Of("MENU");
    ASSERT_EQ(menus.size(), opened);
    const Request& shown = menus.back();
    EXPECT_EQ(shown.items, step.shown);
    EXPECT_EQ(shown.menuFlags, static_cast<unsigned>(TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON));
    EXPECT_EQ(shown.x, step.cursor.x);
    EXPECT_EQ(shown.y, step.cursor.y);
    EXPECT_EQ(shown.hwnd, Handle(window));
    if (inFront) {
      EXPECT_TRUE(shown.ownerInFront);
    } else {
      SkipCheck(std::string("the menu's owner in front: ") + FOREGROUND_LOCKED);
    }
    EXPECT_FALSE(shown.excluded);
    // What the program posted to its window after this menu returned.
    const std::vector<Request> log = Log();
    size_t menuLine = 0;
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i].op == "MENU") menuLine = i;
    }
    std::vector<unsigned> posted;
    for (size_t i = menuLine; i < log.size(); ++i) {
      if (log[i].op == "POST" && log[i].hwnd == Handle(window)) posted.push_back(log[i].message);
    }
    EXPECT_EQ(posted, std::vector<unsigned>{WM_NULL});
    // The chosen command arrives as a posted message, after any message this
    // probe could send; so wait for the state it should reach.
    std::string icon;
    const DWORD commandStart = GetTickCount();
    do {
      const std::vector<Request> modifies = Of("MODIFY");
      icon = modifies.empty() ? "enabled" : modifies.back().icon;
      if (icon == step.iconAfter) break;
      Sleep(20);
    } while (GetTickCount() - commandStart < 2000);
    EXPECT_EQ(icon, step.iconAfter);
  }
  EXPECT_EQ(Of("MODIFY").size(), 2u) << "closing the menu without a choice changes nothing";

  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);
}


// What only Windows does and the injector or the test models: the mutex of
// an instance with more rights, a shell whose notification area is not there
// yet, and the timer settings that Wine ignores.

// The fault build beside the scripted controller, and the input recorder.
constexpr wchar_t CONTROLLED[] = L"controller\\KorvaneFaults.exe";
constexpr wchar_t RECORDER[] = L"controller\\input_recorder.exe";
// The injector's sign that the absent shell has come up.
constexpr wchar_t SHELL_UP_EVENT[] = L"KorvaneFaultsShellUp";
// Every instance that polls the scripted controller gets one press of A this
// long after its first poll once the test has opened the controller's gate.
constexpr double PRESS_AT_MS = 1000;
constexpr double RELEASE_AT_MS = PRESS_AT_MS + 40;
constexpr DWORD RECORD_WITHIN_MS = 3000;  // from a delivered event to the recorder's line

std::vector<std::vector<std::string>> LinesOf(const std::wstring& path, const std::string& tag) {
  std::vector<std::vector<std::string>> lines;
  std::ifstream in(path.c_str(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream words(line);
    std::string word;
    while (words >> word) fields.push_back(word);
    if (!fields.empty() && fields[0] == tag) lines.push_back(fields);
  }
  return lines;
}

// The DACL that an instance started as administrator gives its mutex, as a
// normal start meets it: it may wait on the mutex, but not have it.
PSECURITY_DESCRIPTOR WaitOnlySecurity() {
  wchar_t sddl[64];
  swprintf(sddl, 64, L"D:(A;;0x%lx;;;WD)", static_cast<unsigned long>(SYNCHRONIZE));
  PSECURITY_DESCRIPTOR security = nullptr;
  ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &security, nullptr);
  return security;
}

// Gives the running instance's mutex that DACL, as if it had been started
// with more rights.
bool GiveTheMutexMoreRights() {
  const HANDLE mutex = OpenMutexW(WRITE_DAC, FALSE, INSTANCE_MUTEX_NAME);
  if (mutex == nullptr) return false;
  const PSECURITY_DESCRIPTOR security = WaitOnlySecurity();
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  const bool given = security != nullptr &&
                     GetSecurityDescriptorDacl(security, &present, &dacl, &defaulted) &&
                     SetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                     nullptr, dacl, nullptr) == ERROR_SUCCESS;
  LocalFree(security);
  CloseHandle(mutex);
  return given;
}

// What a normal start then meets: no handle, ERROR_ACCESS_DENIED, while a
// wait-only open succeeds.
void ExpectTheMutexRefusesAStart() {
  const HANDLE full = CreateMutexW(nullptr, TRUE, INSTANCE_MUTEX_NAME);
  const DWORD error = GetLastError();
  EXPECT_EQ(full, nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  if (full != nullptr) CloseHandle(full);
  const HANDLE wait = OpenMutexW(SYNCHRONIZE, FALSE, INSTANCE_MUTEX_NAME);
  EXPECT_NE(wait, nullptr);
  if (wait != nullptr) CloseHandle(wait);
}

// A start's own single-instance records: its refused mutex, then its looks
// for the window, each at most INSTANCE_LOOK_MS after the last (and a loaded
// machine's slack) and no sooner than a sleep of that long allows, all within
// INSTANCE_WAIT_MS; TRUE when the last found it.
void ExpectLooksAfterARefusal(const std::vector<Request>& records, bool found) {
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[0].op, "MUTEX");
  EXPECT_EQ(records[0].args, (std::vector<std::string>{"0", std::to_string(ERROR_ACCESS_DENIED)}));
  DWORD shortestGap = INSTANCE_WAIT_MS;
  for (size_t i = 1; i < records.size(); ++i) {
    SCOPED_TRACE("look " + std::to_string(i));
    EXPECT_EQ(records[i].op, "FIND");
    const bool last = i + 1 == records.size();
    EXPECT_EQ(records[i].args, std::vector<std::string>{last && found ? "1" : "0"});
    if (i > 1) {
      const DWORD gap = records[i].tick - records[i - 1].tick;
      EXPECT_LE(gap, INSTANCE_LOOK_MS + RETRY_SLACK_MS);
      if (gap < shortestGap) shortestGap = gap;
    }
  }
  // A look loop without its sleep spins on the search at a full core.
  EXPECT_GE(shortestGap, INSTANCE_LOOK_MS - TICK_SLACK_MS) << "looks " << records.size() - 1;
  const DWORD looked = records.back().tick - records[0].tick;
  if (found) {
    EXPECT_LT(looked, INSTANCE_WAIT_MS);
  } else {
    EXPECT_GE(looked, INSTANCE_WAIT_MS - TICK_SLACK_MS) << "gave up before the wait";
    EXPECT_LE(looked, INSTANCE_WAIT_MS + INSTANCE_LOOK_MS + RETRY_SLACK_MS);
  }
}

constexpr wchar_t OVERRIDES_OWNER_KEY[] = L"Software\\Wine\\AppDefaults\\KorvaneFaults.exe";
constexpr wchar_t OVERRIDES_KEY[] = L"Software\\Wine\\AppDefaults\\KorvaneFaults.exe\\DllOverrides";

// Starts the programs beside the scripted controller, whose one press of A
// the recorder's hooks see as injected by whichever instance maps it.
class FaultsWithController : public Faults {
 protected:
  void SetUp() override {
    Faults::SetUp();
    const std::wstring base = log_.substr(0, log_.size() - 4);
    timeline_ = base + L"-timeline.txt";
    polls_ = base + L"-polls.log";
    recorded_ = base + L"-recorder.log";
    gate_ = base + L"-gate";
    std::ofstream timeline(timeline_.c_str());
    char line[64];
    snprintf(line, sizeof(line), "%.3f key %x %x\n%.3f key %x %x\n", PRESS_AT_MS, VK_PAD_A,
             XINPUT_KEYSTROKE_KEYDOWN, RELEASE_AT_MS, VK_PAD_A, XINPUT_KEYSTROKE_KEYUP);
    timeline << line;
    // Wine takes a child's DLL overrides from its own environment, not from
    // this program's: the prefix's registry says it for the program instead.
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, OVERRIDES_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
      const wchar_t nativeFirst[] = L"native,builtin";
      RegSetValueExW(key, L"xinput1_3", 0, REG_SZ, reinterpret_cast<const BYTE*>(nativeFirst),
                     sizeof(nativeFirst));
      RegCloseKey(key);
    }
    SetEnvironmentVariableW(L"KORVANE_E2E_TIMELINE", timeline_.c_str());
    SetEnvironmentVariableW(L"KORVANE_E2E_POLL_LOG", polls_.c_str());
    // The controller's timeline starts once the test opens this gate.
    SetEnvironmentVariableW(L"KORVANE_E2E_GATE", gate_.c_str());
    // The press that Korvane makes a click of lands only on a window of the
    // tests, never on one of the user's.
    SetEnvironmentVariableW(L"KORVANE_E2E_OWN_WINDOWS_ONLY", L"1");
  }

  void TearDown() override {
    Faults::TearDown();
    EndRecorder();
    if (shellUp_ != nullptr) CloseHandle(shellUp_);
    if (heldMutex_ != nullptr) CloseHandle(heldMutex_);
    SetEnvironmentVariableW(L"KORVANE_E2E_TIMELINE", nullptr);
    SetEnvironmentVariableW(L"KORVANE_E2E_POLL_LOG", nullptr);
    SetEnvironmentVariableW(L"KORVANE_E2E_GATE", nullptr);
    SetEnvironmentVariableW(L"KORVANE_E2E_OWN_WINDOWS_ONLY", nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, OVERRIDES_OWNER_KEY);
  }

  // Fresh logs and the recorder running with its hooks in.
  bool StartSession() {
    EndRecorder();
    for (const std::wstring& path : {log_, polls_, recorded_, gate_}) DeleteFileW(path.c_str());
    const std::wstring path = g_dir + L"\\" + RECORDER;
    std::wstring commandLine =
        L"\"" + path + L"\" \"" + recorded_ + L"\" \"" + polls_ + L"\" hooks";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
      ADD_FAILURE() << "cannot start the recorder, error " << GetLastError();
      return false;
    }
    CloseHandle(info.hThread);
    recorder_ = info.hProcess;
    // "H qpc mouse keyboard": whether each hook is in.
    const DWORD start = GetTickCount();
    while (LinesOf(recorded_, "H").empty()) {
      if (GetTickCount() - start >= APPEAR_WITHIN_MS) return false;
      Pause(20);
    }
    const std::vector<std::string> hooks = LinesOf(recorded_, "H")[0];
    return hooks.size() == 4 && hooks[2] == "1" && hooks[3] == "1";
  }

  void EndRecorder() {
    if (recorder_ == nullptr) return;
    if (WaitForSingleObject(recorder_, 0) != WAIT_OBJECT_0) TerminateProcess(recorder_, 1);
    WaitForSingleObject(recorder_, 5000);
    CloseHandle(recorder_);
    recorder_ = nullptr;
  }

  // The press of A, once for every instance that polled the controller, as
  // the scripted controller delivered it (its log) and as the recorder saw
  // it injected: exactly one instance, one button down and one up. A second
  // instance that polls gets its own press, on its own schedule.
  void ExpectOnePressMappedOnce() {
    // The press comes PRESS_AT_MS after the gate opens: once the test has its
    // windows where it wants them, however long a loaded machine took to get
    // there (before the gate, the controller is at rest).
    std::ofstream(gate_.c_str()).close();
    const DWORD start = GetTickCount();
    size_t instances = 0, delivered = 0, heldBack = 0;
    for (;;) {
      instances = LinesOf(polls_, "B").size();
      delivered = LinesOf(polls_, "K").size();
      heldBack = LinesOf(polls_, "U").size();
      if (instances > 0 && delivered + heldBack >= 2 * instances) break;
      if (GetTickCount() - start >= APPEAR_WITHIN_MS + static_cast<DWORD>(RELEASE_AT_MS)) break;
      Pause(20);
    }
    EXPECT_EQ(instances, 1u) << "instances that polled the controller";
    if (heldBack > 0) {
      SkipCheck("one click per press of A: when it came, the pointer or the foreground was on a window "
                "that is not the tests' own, so the scripted controller held the press back");
      return;
    }
    EXPECT_EQ(delivered, 2 * instances) << "press and release not delivered to each";
    // Injected in the cycle that drains them; the recorder logs from its hook.
    const DWORD deliveredAt = GetTickCount();
    size_t downs = 0, ups = 0;
    do {
      downs = ups = 0;
      for (const auto& m : LinesOf(recorded_, "M")) {
        if (m.size() < 7 || (std::stoul(m[6]) & LLMHF_INJECTED) == 0) continue;
        downs += std::stoul(m[2]) == WM_LBUTTONDOWN;
        ups += std::stoul(m[2]) == WM_LBUTTONUP;
      }
      if (downs + ups >= delivered) break;
      Pause(20);
    } while (GetTickCount() - deliveredAt < RECORD_WITHIN_MS);
    EXPECT_EQ(downs, 1u) << "left button downs injected";
    EXPECT_EQ(ups, 1u) << "left button ups injected";
  }

  // The records of one process, of the given kinds, in order.
  std::vector<Request> RecordsOf(DWORD pid, const std::vector<std::string>& kinds) const {
    std::vector<Request> found;
    for (const Request& r : Log()) {
      if (r.pid != pid) continue;
      for (const std::string& kind : kinds) {
        if (r.op == kind) found.push_back(r);
      }
    }
    return found;
  }

  std::wstring timeline_, polls_, recorded_, gate_;
  HANDLE recorder_ = nullptr;
  HANDLE shellUp_ = nullptr;
  HANDLE heldMutex_ = nullptr;
};

// Moves the window under the cursor that the recorder placed (and left
// there), so that the injected click lands on the window in front.
void MoveUnderTheCursor(HWND window) {
  POINT cursor = {};
  GetCursorPos(&cursor);
  SetWindowPos(window, nullptr, cursor.x - 100, cursor.y - 100, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// An instance started as administrator gives its mutex a DACL that refuses a
// normal start full access, and so any handle. Such a start looks for the
// running instance's window instead, until it turns up, and hands over as
// usual, whether the first is running or still starting: one window, in
// front, one icon, the second ends with 0, and only the first maps the
// controller, so one press of A is one click.
TEST_F(FaultsWithController, StartRefusedByTheMutexHandsOver) {
  struct Case {
    const wchar_t* firstFaults;
    bool stillStarting;  // the mutex is given its DACL before the first has a window
  };
  const Case cases[] = {
      {L"", false},
      {L"create-delay=3000", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stillStarting ? "first still starting" : "first running");
    ASSERT_TRUE(StartSession()) << "the recorder did not start";
    const HANDLE first = Launch(CONTROLLED, c.firstFaults);
    ASSERT_NE(first, nullptr);
    const DWORD firstPid = pids_.back();
    HWND window = nullptr;
    if (c.stillStarting) {
      const DWORD start = GetTickCount();
      while (Of("DELAY").empty() && GetTickCount() - start < APPEAR_WITHIN_MS) Sleep(10);
      ASSERT_EQ(Of("DELAY").size(), 1u);
    } else {
      window = WaitForWindow();
      ASSERT_NE(window, nullptr);
      ASSERT_TRUE(WaitForIconAdded());
      MoveUnderTheCursor(window);
      PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
      ASSERT_TRUE(WaitForVisibility(window, false));
    }
    ASSERT_TRUE(GiveTheMutexMoreRights());
    ExpectTheMutexRefusesAStart();
    // The second start, started by the probe in front, may take the foreground.
    const bool inFront = PutProbeInFront();

    const HANDLE second = Launch(CONTROLLED, L"log-start");
    ASSERT_NE(second, nullptr);
    const DWORD secondPid = pids_.back();
    EXPECT_EQ(ExitCodeWithin(second, APPEAR_WITHIN_MS), 0u);
    if (c.stillStarting) {
      window = WaitForWindow();
      ASSERT_NE(window, nullptr);
      MoveUnderTheCursor(window);
    }
    EXPECT_TRUE(IsWindowVisible(window));
    if (inFront) {
      EXPECT_TRUE(WaitForForeground(window)) << "the hand-over did not bring the window to the front";
    } else {
      SkipCheck(std::string("the hand-over's window in front: ") + FOREGROUND_LOCKED);
    }
    EXPECT_EQ(ProgramWindows(), std::vector<HWND>{window});

    const std::vector<Request> looks = RecordsOf(secondPid, {"MUTEX", "FIND"});
    ExpectLooksAfterARefusal(looks, true);
    if (!c.stillStarting) {
      EXPECT_EQ(looks.size(), 2u) << "the window was there at the first look";
    }
    ASSERT_TRUE(WaitForIconAdded());
    EXPECT_EQ(IconsAdded(), 1u);
    for (const Request& r : Log()) {
      if (r.op == "ADD" || r.op == "MODIFY") {
        EXPECT_EQ(r.pid, firstPid) << r.op << " of the second";
      }
    }
    ExpectOnePressMappedOnce();

    PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
    EXPECT_EQ(ExitCodeWithin(first, EXIT_WITHIN_MS), 0u);
  }
}

// With the mutex refusing the start and no window of another instance (an
// elevated one without its window as it ends, say), the start looks for one
// for INSTANCE_WAIT_MS and then runs on its own as usual: its icon, one click
// per press, Disable and Exit.
TEST_F(FaultsWithController, StartRefusedByTheMutexWithNoWindowRunsAlone) {
  const PSECURITY_DESCRIPTOR security = WaitOnlySecurity();
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), security, FALSE};
  heldMutex_ = CreateMutexW(&attributes, FALSE, INSTANCE_MUTEX_NAME);
  LocalFree(security);
  ASSERT_NE(heldMutex_, nullptr);
  ExpectTheMutexRefusesAStart();
  ASSERT_TRUE(StartSession()) << "the recorder did not start";

  const HANDLE process = Launch(CONTROLLED, L"log-start");
  ASSERT_NE(process, nullptr);
  const HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForIconAdded());
  const std::vector<Request> start = RecordsOf(pids_.back(), {"MUTEX", "FIND", "ADD"});
  ASSERT_GE(start.size(), 3u);
  ExpectLooksAfterARefusal(std::vector<Request>(start.begin(), start.end() - 1), false);
  EXPECT_EQ(start.back().op, "ADD") << "the set-up follows the looks";
  ExpectOnePressMappedOnce();

  Send(window, WM_COMMAND, IDM_DISABLE);
  ASSERT_FALSE(Of("MODIFY").empty());
  EXPECT_TRUE(Of("MODIFY").back().ok);
  EXPECT_EQ(Of("MODIFY").back().icon, "disabled");
  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);
  ASSERT_EQ(Of("DELETE").size(), 1u);
  EXPECT_TRUE(Of("DELETE").back().ok);
}

// Started at log-on before the shell's notification area is there, the
// program meets refused adds that are no time-out (last error 0 or
// ERROR_FILE_NOT_FOUND, here also another after time-outs), or a busy shell
// that times out every request. It runs on without its icon: the window
// shows, a second start brings it back, the controller maps, and every
// TRAY_RETRY_MS the add is tried again (with a modify, in case the icon is
// there; so is the set-up's add when it timed out). Once the shell is up the icon comes in
// the look of that moment (disabled here), on the shell's "TaskbarCreated" or
// at the next retry alone, and no attempt follows, not even after a
// broadcast whose add the shell refuses because it holds the icon. Exit ends
// the program with 0 within its budget, with or without the icon.
TEST_F(FaultsWithController, RefusedAddRunsOnWithoutItsIcon) {
  enum class ShellComes { Never, WithTaskbarCreated, Unannounced };
  struct Case {
    const wchar_t* faults;
    DWORD error;
    int timeouts;
    ShellComes shell;
  };
  const Case cases[] = {
      {L"shell-absent=0", 0, 0, ShellComes::WithTaskbarCreated},
      {L"shell-absent=2", ERROR_FILE_NOT_FOUND, 0, ShellComes::WithTaskbarCreated},
      {L"add-timeouts=2,shell-absent=5", ERROR_ACCESS_DENIED, 2, ShellComes::Unannounced},
      {L"shell-absent=1460", ERROR_TIMEOUT, 0, ShellComes::Unannounced},
      {L"shell-absent=2", ERROR_FILE_NOT_FOUND, 0, ShellComes::Never},
  };
  constexpr size_t RETRIES_SEEN = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.faults) + (c.shell == ShellComes::Never ? ", shell never up" : ""));
    ASSERT_TRUE(StartSession()) << "the recorder did not start";
    const HANDLE process = Launch(CONTROLLED, c.faults);
    ASSERT_NE(process, nullptr);
    const DWORD pid = pids_.back();
    const HWND window = WaitForWindow();
    ASSERT_NE(window, nullptr) << "the window never showed";

    // The set-up's add (with a modify when it timed out), then retries: each
    // an add and a modify, TRAY_RETRY_MS after the add before.
    const size_t firstRefusal = 2 * c.timeouts;
    const DWORD start = GetTickCount();
    while (Log().size() < firstRefusal + 1 + 2 * RETRIES_SEEN &&
           GetTickCount() - start < APPEAR_WITHIN_MS) {
      Sleep(20);
    }
    std::vector<Request> log = Log();
    ASSERT_GE(log.size(), firstRefusal + 1 + 2 * RETRIES_SEEN);
    const bool setUpModifies = log[0].error == ERROR_TIMEOUT;
    size_t addBefore = 0;
    for (size_t i = 0; i < log.size(); ++i) {
      SCOPED_TRACE("request " + std::to_string(i));
      const Request& r = log[i];
      const bool add = setUpModifies ? i % 2 == 0 : i == 0 || i % 2 == 1;
      EXPECT_EQ(r.op, add ? "ADD" : "MODIFY");
      EXPECT_FALSE(r.ok);
      if (i >= firstRefusal) {
        EXPECT_EQ(r.error, c.error);
      }
      EXPECT_EQ(r.flags, ADD_FLAGS);
      EXPECT_EQ(r.icon, "enabled");
      if (add && i > 0) {
        const DWORD gap = r.tick - log[addBefore].tick;
        EXPECT_GE(gap, TRAY_RETRY_MS - TICK_SLACK_MS);
        EXPECT_LE(gap, TRAY_RETRY_MS + RETRY_SLACK_MS);
      }
      if (add) addBefore = i;
    }

    PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(WaitForVisibility(window, false));
    const HANDLE second = Launch(CONTROLLED, L"");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ExitCodeWithin(second, APPEAR_WITHIN_MS), 0u);
    EXPECT_TRUE(WaitForVisibility(window, true)) << "the second start did not bring the window back";
    EXPECT_EQ(ProgramWindows(), std::vector<HWND>{window});
    for (const Request& r : Log()) EXPECT_EQ(r.pid, pid) << r.op << " from the second start";
    ExpectOnePressMappedOnce();

    Send(window, WM_COMMAND, IDM_DISABLE);
    EXPECT_EQ(IconsAdded(), 0u);
    if (c.shell != ShellComes::Never) {
      shellUp_ = CreateEventW(nullptr, TRUE, FALSE, SHELL_UP_EVENT);
      ASSERT_NE(shellUp_, nullptr);
      if (c.shell == ShellComes::WithTaskbarCreated) {
        Send(window, RegisterWindowMessageW(L"TaskbarCreated"));
        EXPECT_EQ(IconsAdded(), 1u) << "not added on the shell's broadcast";
      }
      ASSERT_TRUE(WaitForIconAdded());
      EXPECT_TRUE(IconInShell(window));
      std::vector<Request> adds = Of("ADD");
      const Request landed = adds.back();
      EXPECT_EQ(landed.flags, ADD_FLAGS);
      EXPECT_EQ(landed.callback, WMU_TRAY_CALLBACK);
      EXPECT_EQ(landed.icon, LookOf(false).icon);
      EXPECT_EQ(landed.tip, LookOf(false).tip);
      if (c.shell == ShellComes::Unannounced) {
        const DWORD gap = landed.tick - adds[adds.size() - 2].tick;
        EXPECT_GE(gap, TRAY_RETRY_MS - TICK_SLACK_MS);
        EXPECT_LE(gap, TRAY_RETRY_MS + RETRY_SLACK_MS);
      }
      // Once more while the shell holds the icon: it refuses a second add, and
      // the modify finds the icon.
      Send(window, RegisterWindowMessageW(L"TaskbarCreated"));
      const std::vector<Request> again = Log();
      ASSERT_GE(again.size(), 2u);
      EXPECT_EQ(Operations({again.end() - 2, again.end()}),
                (std::vector<std::string>{"ADD", "MODIFY"}));
      EXPECT_FALSE(again[again.size() - 2].ok);
      EXPECT_TRUE(again.back().ok);
      Sleep(TRAY_RETRY_MS + RETRY_SLACK_MS);
      EXPECT_EQ(Log().size(), again.size()) << "attempts went on after the icon was in";
    }

    PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
    EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ(Log().back().op, "DELETE");
    EXPECT_EQ(Log().back().ok, c.shell != ShellComes::Never);
    if (shellUp_ != nullptr) CloseHandle(shellUp_);
    shellUp_ = nullptr;
  }
}

// The 1 ms timer resolution is asked for before the message loop and given
// back after it, and the opt-out of the timer throttling of hidden windows
// names this process with the record's current version, the timer-resolution
// bit in its control mask and none in its state mask.
TEST_F(Faults, TimerSettingsSpanTheMessageLoop) {
  const HANDLE process = Launch(L"KorvaneFaults.exe", L"log-start");
  ASSERT_NE(process, nullptr);
  const DWORD pid = pids_.back();
  const HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  Send(window, WM_NULL);
  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);

  std::vector<std::string> order;
  std::vector<std::string> throttle;
  for (const Request& r : Log()) {
    if (r.op == "TIMER" || r.op == "LOOP") {
      std::string entry = r.op;
      for (const std::string& arg : r.args) entry += " " + arg;
      order.push_back(entry);
    }
    if (r.op == "THROTTLE") {
      order.push_back(r.op);
      throttle = r.args;
    }
    if (r.op == "DELETE") order.push_back(r.op);
  }
  const std::string begun = "TIMER begin 1 " + std::to_string(TIMERR_NOERROR);
  const std::string ended = "TIMER end 1 " + std::to_string(TIMERR_NOERROR);
  EXPECT_EQ(order, (std::vector<std::string>{begun, "THROTTLE", "LOOP first", "DELETE", "LOOP end 0",
                                             ended}));
  ASSERT_GE(throttle.size(), 6u);
  EXPECT_EQ(throttle[0], std::to_string(pid)) << "the process named";
  EXPECT_EQ(throttle[1], std::to_string(static_cast<int>(ProcessPowerThrottling)));
  EXPECT_EQ(throttle[2], std::to_string(sizeof(PROCESS_POWER_THROTTLING_STATE))) << "record size";
  EXPECT_EQ(throttle[3], std::to_string(PROCESS_POWER_THROTTLING_CURRENT_VERSION)) << "Version";
  EXPECT_EQ(throttle[4], std::to_string(PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION))
      << "ControlMask";
  EXPECT_EQ(throttle[5], "0") << "StateMask";
}
// The user-interface language's name in English, for a skip's reason.
std::string LanguageShown() {
  wchar_t name[64] = L"another language";
  GetLocaleInfoW(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), LOCALE_SENGLISHLANGUAGENAME, name, 64);
  return Narrow(name);
}

}  // namespace

// usage: faults_e2e [gtest flags] [FOLDER-OF-THE-PROGRAMS] [en|ja]
// Without a folder, the programs beside this one (the test bundle). With a
// language, the texts tests, which read the texts in that language: skipped
// where Windows shows another.
int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wstring(argv[1]) == e2e::READ_RESETS_BLOCKED) return e2e::ReadResetsBlocked();
  ::testing::InitGoogleTest(&argc, argv);
  if (argc >= 2) {
    for (const Texts& texts : LANGUAGES) {
      if (Narrow(argv[argc - 1]) == texts.language) g_texts = &texts;
    }
  }
  const int folders = argc - 1 - (g_texts != nullptr);
  if (folders > 1) {
    fprintf(stderr, "usage: faults_e2e [gtest flags] [FOLDER-OF-THE-PROGRAMS] [en|ja]\n");
    return 2;
  }
  if (folders == 1) {
    g_dir = e2e::WindowsPath(argv[1]);
  } else {
    g_dir = e2e::BesideThisProgram(L"");
    g_dir.pop_back();
  }
  if (g_texts != nullptr) {
    g_run = g_texts->language;
    if (PRIMARYLANGID(GetUserDefaultUILanguage()) != g_texts->primary) {
      return e2e::Skip(std::string("these tests read the texts in ") +
                       (g_texts->primary == LANG_JAPANESE ? "Japanese" : "English") +
                       ", and this PC shows " + LanguageShown());
    }
  }
  if (e2e::KorvaneAlreadyRuns()) {
    return e2e::Skip("Korvane is running on this PC; exit it from its tray icon and run the tests again");
  }
  ::testing::AddGlobalTestEnvironment(new e2e::SessionSettingsKept);
  return RUN_ALL_TESTS();
}
