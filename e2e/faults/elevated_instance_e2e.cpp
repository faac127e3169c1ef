// A start that meets the mutex of an elevated instance (one started as
// administrator): it looks for that instance's window and hands over, or runs
// alone when there is none, and one press of the controller is one click.
#include <aclapi.h>
#include <sddl.h>

#include "faults_fixture.h"

namespace faults_e2e {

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
// elevated.
bool GiveTheMutexElevatedRights() {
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
    ASSERT_TRUE(GiveTheMutexElevatedRights());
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
      EXPECT_TRUE(WaitForForeground(window))
          << "the hand-over did not bring the window to the front";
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

}  // namespace faults_e2e
