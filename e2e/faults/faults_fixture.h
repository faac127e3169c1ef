// The fault probe's shared parts: the injector's log as the tests read it,
// the helpers that ask the shell about the icon, and the two fixtures, one
// that starts the fault builds and one that starts them beside the scripted
// controller and the input recorder. Each behaviour's tests are in a file of
// their own beside this one.
#pragma once

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <xinput.h>

#include "main_window.h"
#include "messages.h"
#include "program_window.h"
#include "resource.h"
#include "standalone.h"
#include "tray.h"

namespace faults_e2e {

using namespace e2e;

extern std::wstring g_dir;  // where the three instrumented programs are, as a Windows path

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
  // The balloon for a program run as administrator in front, with its file
  // name (%s) and without.
  const char* blocked;
  const char* blockedNameless;
};
extern const Texts* g_texts;  // chosen on the command line, for the texts tests
extern std::string g_run;     // names the logs: runs of two languages may overlap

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
  int iconSize = 0;  // pixels; 0 without an icon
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

std::vector<std::string> Split(const std::string& line);
std::vector<Request> ReadLog(const std::wstring& path);
std::vector<std::string> Operations(const std::vector<Request>& log);
std::string Narrow(const std::wstring& text);
unsigned long long Handle(HWND window);
bool AnyProgramWindowVisible();
// A request about the program's icon that changes nothing else.
BOOL AskShellAboutIcon(DWORD operation, HWND window);
// A modify succeeds only for an icon that the shell holds.
bool IconInShell(HWND window);
// What a restarting shell does to every icon it held.
void ShellForgetsIcon(HWND window);
// Sent and waited for, so that the log holds the requests it caused.
void Send(HWND window, UINT message, WPARAM wParam = 0);
// The fields of a line of the recorder's or the controller's log that
// starts with `tag`, one vector per line.
std::vector<std::vector<std::string>> LinesOf(const std::wstring& path, const std::string& tag);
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

  // On a time-out it prints the injector's log, so that a failure says what
  // the shell answered and what else the programs did meanwhile.
  bool WaitForIconAdded(size_t times = 1) const {
    const DWORD start = GetTickCount();
    while (IconsAdded() < times) {
      if (GetTickCount() - start >= APPEAR_WITHIN_MS) {
        PrintLog();
        return false;
      }
      Sleep(10);
    }
    return true;
  }

  void PrintLog() const {
    printf("the injector's log, %zu lines:\n", Log().size());
    for (const Request& r : Log()) {
      std::string line = std::to_string(r.tick) + " " + std::to_string(r.pid) + " " + r.op;
      for (const std::string& arg : r.args) line += " " + arg;
      printf("  %s\n", line.c_str());
    }
    fflush(stdout);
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

// What only Windows does and the injector or the test models, beside the
// scripted controller: the mutex of an elevated instance and a shell
// whose notification area is not there yet.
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
    if (RegCreateKeyExW(HKEY_CURRENT_USER, OVERRIDES_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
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
      SkipCheck(
          "one click per press of A: when it came, the pointer or the foreground was on a window "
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

}  // namespace faults_e2e
