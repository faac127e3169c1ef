// The tray icon's add, its retries while the shell times out or is not there
// yet, and its re-add after a shell restart, each in the look of the moment.
#include "faults_fixture.h"

namespace faults_e2e {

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
    EXPECT_TRUE(WaitForVisibility(window, true))
        << "the second start did not bring the window back";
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

}  // namespace faults_e2e
