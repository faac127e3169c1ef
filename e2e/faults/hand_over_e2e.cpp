// A second start: it waits for a first that is still starting, hands over to a
// running one (its foreground right passed on), gives up on one that does not
// answer, and carries on alone when the first's start fails; the mutex's life.
#include "faults_fixture.h"

namespace faults_e2e {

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
    const HANDLE second =
        Launch(L"KorvaneFaults.exe", (std::wstring(c.faults) + L",log-start").c_str());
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
    EXPECT_EQ(waits[0].args, std::vector<std::string>{
                                 std::to_string(c.waitRunsOut ? WAIT_TIMEOUT : WAIT_OBJECT_0)});
    // The second start only looks: it makes no tray request and posts nothing.
    for (const Request& r : Log()) {
      if (r.pid == firstPid) continue;
      EXPECT_TRUE(r.op == "MUTEX" || r.op == "WAIT" || r.op == "FIND")
          << r.op << " from the second start";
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
                           std::to_string(SMTO_ABORTIFHUNG) + " " +
                           std::to_string(HANDOVER_WAIT_MS);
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
  const HANDLE process = Launch(
      L"KorvaneFaults.exe", (L"add-hold,delete-delay=" + std::to_wstring(DELETE_DELAY_MS)).c_str());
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

}  // namespace faults_e2e
