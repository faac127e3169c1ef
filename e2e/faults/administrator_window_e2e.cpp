// A window of a program run as administrator in front: Windows throws away
// what Korvane sends to it and still reports it inserted, so Korvane sends it
// nothing, keeps a release until that window has gone and then sends it (an
// Alt release behind the mask key), and says so in a balloon, once a minute
// for each such window, held back while Windows would not show it, and with a
// short rumble of the pad. The injector
// makes this probe's process the one run as administrator (Wine gives every
// process the same level) and drops what is sent while its window is in front.
#include "buttons.h"
#include "faults_fixture.h"
#include "rumble.h"

namespace faults_e2e {

// Another window of the program run as administrator.
HWND SecondProbeWindow() {
  static const HWND window = [] {
    ProbeWindow();  // registers the class
    return CreateWindowExW(0, PROBE_CLASS, L"front 2", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200,
                           200, 150, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }();
  return window;
}

long long Qpc() {
  LARGE_INTEGER now = {};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

// The user's notification state reads "accepts notifications" unless `more`
// says otherwise, so that a full-screen program or presentation settings on
// the PC that runs the tests hold no balloon back.
std::wstring ThisProcessElevated(const wchar_t* more = L"") {
  return L"elevated=" + std::to_wstring(GetCurrentProcessId()) + L",notify-state=" +
         std::to_wstring(QUNS_ACCEPTS_NOTIFICATIONS) + more;
}

// The file name of this probe, as the balloon names the program in front.
std::string ProbeFileName() {
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring full = path;
  return Narrow(full.substr(full.find_last_of(L"\\/") + 1));
}

// The balloon's text in the language that Windows shows, from the fault
// build's own string table, so that the behaviour holds in any language.
std::string BlockedText() {
  static const HMODULE program =
      LoadLibraryExW((g_dir + L"\\KorvaneFaults.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  wchar_t format[BALLOON_TEXT_CHARS] = L"";
  LoadStringW(program, IDS_BALLOON_BLOCKED, format, BALLOON_TEXT_CHARS);
  std::string text = Narrow(format);
  const size_t name = text.find("%s");
  if (name != std::string::npos) text.replace(name, 2, ProbeFileName());
  return text;
}

// The balloon's record as the tray sends it for `window`.
void ExpectBlockedBalloon(const Request& balloon, HWND window, const std::string& text) {
  EXPECT_EQ(balloon.hwnd, Handle(window));
  EXPECT_EQ(balloon.flags, static_cast<unsigned>(NIF_INFO | NIF_REALTIME));
  EXPECT_EQ(balloon.info, text);
  EXPECT_EQ(balloon.title, "Korvane");
  EXPECT_EQ(balloon.infoFlags, static_cast<unsigned>(NIIF_WARNING));
  EXPECT_EQ(balloon.timeout, BALLOON_TIMEOUT_MS);
}

// One injected record as an input line of the recorder's or the injector's
// log gives it: its QPC stamp.
struct Seen {
  long long qpc;
  bool up;
};

// A motor call that the scripted controller took.
struct Motors {
  long long qpc;
  unsigned left, right;
  bool taken;
};

class AdministratorWindow : public FaultsWithController {
 protected:
  // The gates of the timelines here, left open by an earlier run of the
  // probe, would let their steps through at the first poll.
  void SetUp() override {
    FaultsWithController::SetUp();
    for (const wchar_t* gate : {L"-elevated", L"-again", L"-other"})
      DeleteFileW((gate_ + gate).c_str());
  }

  // The balloons asked of the shell so far.
  std::vector<Request> Balloons() const {
    std::vector<Request> found;
    for (const Request& r : Of("MODIFY")) {
      if (r.flags & NIF_INFO) found.push_back(r);
    }
    return found;
  }

  // The posts of Korvane's notice that a window blocking input came in front.
  size_t Notices() const {
    size_t notices = 0;
    for (const Request& post : Of("POST")) notices += post.message == WMU_FOREGROUND_BLOCKED;
    return notices;
  }

  // On a time-out it prints what each side did, so that a failure says
  // whether the controller delivered, what Korvane sent and which window
  // was in front.
  template <typename Done>
  bool WaitFor(Done done, DWORD timeoutMs = APPEAR_WITHIN_MS) const {
    const DWORD start = GetTickCount();
    while (!done()) {
      if (GetTickCount() - start >= timeoutMs) {
        PrintWhatHappened();
        return false;
      }
      Pause(20);
    }
    return true;
  }

  void PrintWhatHappened() const {
    PrintLog();
    // Gates opened, keystrokes delivered and held back, motor calls.
    printf("the controller's log of events:\n");
    for (const char* tag : {"G", "K", "U", "V"}) {
      for (const auto& line : LinesOf(polls_, tag)) {
        std::string text;
        for (const std::string& field : line) text += " " + field;
        printf(" %s\n", text.c_str());
      }
    }
    wchar_t name[64] = L"";
    GetClassNameW(GetForegroundWindow(), name, 64);
    printf("in front: %s\n", Narrow(name).c_str());
    fflush(stdout);
  }

  // Korvane started under the scripted controller with `faults`, its window
  // and icon up, and the recorder's window in front. Korvane's window, just
  // shown, may still take its activation a moment later (the later, the
  // busier the machine): its thread answers first, so that what it had
  // queued is handled before another window comes in front.
  void StartKorvane(const std::wstring& faults) {
    ASSERT_TRUE(StartSession()) << "the recorder did not start";
    process_ = Launch(CONTROLLED, faults.c_str());
    ASSERT_NE(process_, nullptr);
    window_ = WaitForWindow();
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(WaitForIconAdded());
    recorder_ = FindWindowW(RECORDER_CLASS, nullptr);
    ASSERT_NE(recorder_, nullptr);
    DWORD_PTR answer = 0;
    ASSERT_NE(
        SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, APPEAR_WITHIN_MS, &answer), 0)
        << "Korvane's window does not answer";
    ASSERT_TRUE(PutInFront(recorder_));
  }

  HANDLE process_ = nullptr;
  HWND window_ = nullptr;
  HWND recorder_ = nullptr;

  // The left button's and the up arrow's records that the recorder's hooks
  // saw injected.
  std::vector<Seen> RecordedButtons() const {
    std::vector<Seen> seen;
    for (const auto& m : LinesOf(recorded_, "M")) {
      if (m.size() < 7 || (std::stoul(m[6]) & LLMHF_INJECTED) == 0) continue;
      const unsigned message = std::stoul(m[2]);
      if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) {
        seen.push_back({std::stoll(m[1]), message == WM_LBUTTONUP});
      }
    }
    for (const auto& k : LinesOf(recorded_, "K")) {
      if (k.size() < 7 || (std::stoul(k[5]) & LLKHF_INJECTED) == 0 || std::stoul(k[3]) != VK_UP)
        continue;
      const unsigned message = std::stoul(k[2]);
      seen.push_back({std::stoll(k[1]), message == WM_KEYUP || message == WM_SYSKEYUP});
    }
    return seen;
  }

  // The motor calls, from the scripted controller's "V qpc left right
  // result" lines.
  std::vector<Motors> MotorCalls() const {
    std::vector<Motors> found;
    for (const auto& v : LinesOf(polls_, "V")) {
      if (v.size() < 5) continue;
      found.push_back({std::stoll(v[1]), static_cast<unsigned>(std::stoul(v[2])),
                       static_cast<unsigned>(std::stoul(v[3])), v[4] == "0"});
    }
    return found;
  }

  // The controller's clock: QPC counts per millisecond.
  double QpcPerMs() const {
    const auto f = LinesOf(polls_, "F");
    return f.empty() ? 0 : std::stod(f[0][1]) / 1000.0;
  }

  // The injected Alt and mask key records that the recorder's hooks saw.
  std::vector<std::pair<unsigned, bool>> RecordedAltAndMask() const {
    std::vector<std::pair<unsigned, bool>> seen;
    for (const auto& k : LinesOf(recorded_, "K")) {
      if (k.size() < 7 || (std::stoul(k[5]) & LLKHF_INJECTED) == 0) continue;
      const unsigned vk = std::stoul(k[3]), message = std::stoul(k[2]);
      if (vk != VK_MENU && vk != VK_LMENU && vk != MASK_KEY) continue;
      seen.push_back(
          {vk == VK_LMENU ? VK_MENU : vk, message == WM_KEYUP || message == WM_SYSKEYUP});
    }
    return seen;
  }

  // No button or key record given to SendInput since `front`, the moment the
  // probe's window came in front.
  void ExpectNothingSentSince(long long front) const {
    for (const Request& input : ButtonInputs()) {
      EXPECT_LT(std::stoll(input.args[0]), front) << "a record sent while the window was in front";
    }
  }

  // The button and key records that Korvane gave SendInput, from the
  // injector's "INPUT qpc dropped type detail flags" lines: all but motion.
  std::vector<Request> ButtonInputs() const {
    std::vector<Request> found;
    for (const Request& input : Of("INPUT")) {
      const unsigned detail = std::stoul(input.args[3], nullptr, 16);
      if (input.args[2] == "1" || (detail != MOUSEEVENTF_MOVE && detail != MOUSEEVENTF_WHEEL)) {
        found.push_back(input);
      }
    }
    return found;
  }
};

// A held button and keys let go of while the window run as administrator is
// in front: nothing is sent to it (so nothing is thrown away), the releases
// reach Windows once another window is in front, Alt's after the mask key's
// press and release, and the balloon names the program once; in front again
// within the minute no balloon, for another of its windows one more. The pad
// rumbles as the window is first seen in front, and stops in the first cycle
// 200 ms later. Korvane looks at the window in front only in a cycle with
// something to send or hold back, so a press of Y (Escape, held back)
// follows each return of the window.
TEST_F(AdministratorWindow, ReleasesWaitForItToGoAndTheBalloonComesOncePerWindow) {
  {
    // The presses come a second after the gate; the releases 200 ms after
    // the test, with its window in front, opens the second gate; a press of
    // Y after each of the other two.
    std::ofstream timeline(timeline_.c_str());
    char lines[400];
    snprintf(lines, sizeof(lines),
             "1000 key %x %x\n1000 key %x %x\n1000 key %x %x\n0 gate elevated\n200 key %x %x\n200 "
             "key %x %x\n"
             "200 key %x %x\n0 gate again\n0 key %x %x\n50 key %x %x\n0 gate other\n0 key %x "
             "%x\n50 key %x %x\n",
             VK_PAD_A, XINPUT_KEYSTROKE_KEYDOWN, VK_PAD_DPAD_UP, XINPUT_KEYSTROKE_KEYDOWN,
             VK_PAD_RTRIGGER, XINPUT_KEYSTROKE_KEYDOWN, VK_PAD_A, XINPUT_KEYSTROKE_KEYUP,
             VK_PAD_DPAD_UP, XINPUT_KEYSTROKE_KEYUP, VK_PAD_RTRIGGER, XINPUT_KEYSTROKE_KEYUP,
             VK_PAD_Y, XINPUT_KEYSTROKE_KEYDOWN, VK_PAD_Y, XINPUT_KEYSTROKE_KEYUP, VK_PAD_Y,
             XINPUT_KEYSTROKE_KEYDOWN, VK_PAD_Y, XINPUT_KEYSTROKE_KEYUP);
    timeline << lines;
  }
  // The recorder's window in front and under the pointer: the click lands
  // there without moving the front.
  ASSERT_NO_FATAL_FAILURE(StartKorvane(ThisProcessElevated()));
  const HANDLE process = process_;
  const HWND window = window_, recorder = recorder_;
  std::ofstream(gate_.c_str()).close();
  ASSERT_TRUE(WaitFor([&] { return RecordedButtons().size() >= 2; }, APPEAR_WITHIN_MS + 1000))
      << "the presses were not injected";
  for (const Seen& press : RecordedButtons()) EXPECT_FALSE(press.up);

  const long long beforeFront = Qpc();
  if (!PutProbeInFront()) {
    SkipCheck(FOREGROUND_LOCKED);
    return;
  }
  const long long front = Qpc();
  std::ofstream((gate_ + L"-elevated").c_str()).close();
  // The first cycle with something to hold back, the releases', looks.
  ASSERT_TRUE(WaitFor([&] { return !Balloons().empty(); })) << "no balloon for the window in front";
  // The rumble: both motors at the same speed, then both still in the first
  // state poll at or after its 200 ms (by timeGetTime, against the
  // controller's QPC: a millisecond or two either way), judged by the polls,
  // so that a busy machine changes the margin, not the verdict.
  ASSERT_TRUE(WaitFor([&] { return MotorCalls().size() >= 2; }))
      << "the pad did not rumble and stop";
  {
    const std::vector<Motors> motors = MotorCalls();
    const Motors& start = motors[0];
    const Motors& stop = motors[1];
    EXPECT_TRUE(start.taken && start.left == RUMBLE_SPEED && start.right == RUMBLE_SPEED);
    EXPECT_GT(start.qpc, beforeFront) << "a rumble before the window came in front";
    EXPECT_TRUE(stop.left == 0 && stop.right == 0);
    const double perMs = QpcPerMs();
    EXPECT_GE(static_cast<double>(stop.qpc - start.qpc), (RUMBLE_MS - 2) * perMs)
        << "stopped early";
    size_t duePolls = 0;
    for (const auto& poll : LinesOf(polls_, "S")) {
      const long long at = std::stoll(poll[1]);
      duePolls += at < stop.qpc && static_cast<double>(at - start.qpc) >= (RUMBLE_MS + 2) * perMs;
    }
    EXPECT_LE(duePolls, 1u) << "a state poll went by after the rumble's time without the stop";
  }
  bool readHigh = false;
  for (const Request& level : Of("LEVEL")) {
    readHigh = readHigh || (level.args[0] == std::to_string(GetCurrentProcessId()) &&
                            level.args[1] == std::to_string(SECURITY_MANDATORY_HIGH_RID));
  }
  EXPECT_TRUE(readHigh) << "this probe's level read as high";
  // The releases reach Korvane, which holds them back in the same cycle;
  // two cycles more leave no doubt.
  const auto releasesRead = [&] {
    size_t released = 0;
    for (const auto& k : LinesOf(polls_, "K")) {
      released += k.size() >= 5 && std::stoul(k[4], nullptr, 16) == XINPUT_KEYSTROKE_KEYUP;
    }
    return released;
  };
  ASSERT_TRUE(WaitFor([&] { return releasesRead() == 3; })) << "the releases were not delivered";
  const long long released = std::stoll(LinesOf(polls_, "K").back()[1]);
  ASSERT_TRUE(WaitFor([&] {
    size_t after = 0;
    for (const auto& poll : LinesOf(polls_, "S")) after += std::stoll(poll[1]) > released;
    return after >= 2;
  }));
  EXPECT_EQ(GetForegroundWindow(), ProbeWindow())
      << "the window left the front before the releases";
  const long long back = Qpc();
  ExpectNothingSentSince(front);
  ASSERT_TRUE(PutInFront(recorder));

  ASSERT_TRUE(WaitFor([&] { return RecordedButtons().size() >= 4; }, RECORD_WITHIN_MS))
      << "the releases were lost";
  size_t ups = 0;
  for (const Seen& s : RecordedButtons()) {
    if (!s.up) continue;
    ++ups;
    EXPECT_GT(s.qpc, back) << "a release reached Windows before the window went";
  }
  EXPECT_EQ(ups, 2u);
  // Alt's release, sent late, came after the mask key's press and release,
  // so that no window takes it for a lone Alt.
  ASSERT_TRUE(WaitFor([&] { return RecordedAltAndMask().size() >= 4; }, RECORD_WITHIN_MS))
      << "Alt's release or the mask key was lost";
  const std::vector<std::pair<unsigned, bool>> altAndMask = {
      {VK_MENU, false}, {MASK_KEY, false}, {MASK_KEY, true}, {VK_MENU, true}};
  EXPECT_EQ(RecordedAltAndMask(), altAndMask);
  for (const Request& input : ButtonInputs()) EXPECT_EQ(input.args[1], "0") << "a record dropped";
  EXPECT_EQ(ButtonInputs().size(), 8u);

  // The balloon once, for that window; in front again within the minute,
  // Korvane tells the UI thread again but no balloon comes; for the same
  // program's other window one does.
  std::vector<Request> balloons = Balloons();
  ASSERT_EQ(balloons.size(), 1u);
  ExpectBlockedBalloon(balloons[0], window, BlockedText());
  ASSERT_TRUE(PutProbeInFront());
  std::ofstream((gate_ + L"-again").c_str()).close();
  ASSERT_TRUE(WaitFor([&] { return Notices() == 2; }));
  // Posted after the notice, so handled after it: the two state changes
  // show in the log once the notice has been handled.
  const size_t modifies = Of("MODIFY").size();
  PostMessageW(window, WM_COMMAND, IDM_DISABLE, 0);
  PostMessageW(window, WM_COMMAND, IDM_DISABLE, 0);
  ASSERT_TRUE(WaitFor([&] { return Of("MODIFY").size() >= modifies + 2; }));
  EXPECT_EQ(Balloons().size(), 1u) << "a balloon again for the same window within the minute";
  ASSERT_TRUE(PutInFront(SecondProbeWindow()));
  std::ofstream((gate_ + L"-other").c_str()).close();
  ASSERT_TRUE(WaitFor([&] { return Balloons().size() == 2; })) << "no balloon for the other window";
  ExpectBlockedBalloon(Balloons()[1], window, BlockedText());
  EXPECT_EQ(ButtonInputs().size(), 8u) << "a press of Y sent into the window";

  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);
  // A start and a stop by turns, ending in a stop: never left rumbling (the
  // disable above may have cut one short).
  const std::vector<Motors> motors = MotorCalls();
  for (size_t i = 0; i < motors.size(); ++i) {
    EXPECT_TRUE(motors[i].taken) << "motor call " << i;
    EXPECT_EQ(motors[i].left != 0, i % 2 == 0) << "motor call " << i;
  }
  EXPECT_EQ(motors.size() % 2, 0u) << "left rumbling";
  EXPECT_GE(motors.size(), 4u) << "a rumble for each turn more than 200 ms apart";
}

// An administrator's window of another account: its token cannot be opened,
// so its level is unknown, and Korvane counts it as one that blocks. A held
// button let go of in front of it is not sent there (Windows would throw it
// away) and reaches Windows once the window has gone.
TEST_F(AdministratorWindow, AWindowWhoseTokenCannotBeOpenedKeepsTheReleaseUntilItHasGone) {
  {
    std::ofstream timeline(timeline_.c_str());
    char lines[96];
    snprintf(lines, sizeof(lines), "1000 key %x %x\n0 gate elevated\n200 key %x %x\n", VK_PAD_A,
             XINPUT_KEYSTROKE_KEYDOWN, VK_PAD_A, XINPUT_KEYSTROKE_KEYUP);
    timeline << lines;
  }
  ASSERT_NO_FATAL_FAILURE(StartKorvane(ThisProcessElevated(L",elevated-tokenless")));
  const HANDLE process = process_;
  const HWND window = window_, recorder = recorder_;
  std::ofstream(gate_.c_str()).close();
  ASSERT_TRUE(WaitFor([&] { return RecordedButtons().size() == 1; }, APPEAR_WITHIN_MS + 1000))
      << "the press was not injected";

  if (!PutProbeInFront()) {
    SkipCheck(FOREGROUND_LOCKED);
    return;
  }
  const long long front = Qpc();
  std::ofstream((gate_ + L"-elevated").c_str()).close();
  // The release reaches Korvane, which holds it back; two cycles more leave
  // no doubt. It looked at the window then, and told the UI thread.
  ASSERT_TRUE(WaitFor([&] { return LinesOf(polls_, "K").size() == 2; }))
      << "the release was not delivered";
  const long long released = std::stoll(LinesOf(polls_, "K").back()[1]);
  ASSERT_TRUE(WaitFor([&] {
    size_t after = 0;
    for (const auto& poll : LinesOf(polls_, "S")) after += std::stoll(poll[1]) > released;
    return after >= 2;
  }));
  EXPECT_EQ(GetForegroundWindow(), ProbeWindow()) << "the window left the front before the release";
  EXPECT_TRUE(WaitFor([&] { return Notices() == 1; })) << "no notice of the window in front";
  bool refused = false;
  for (const Request& token : Of("TOKEN"))
    refused = refused || token.args[0] == std::to_string(GetCurrentProcessId());
  EXPECT_TRUE(refused) << "this probe's token was never asked for";
  for (const Request& level : Of("LEVEL")) {
    EXPECT_NE(level.args[0], std::to_string(GetCurrentProcessId()))
        << "this probe's level was read";
  }
  const long long back = Qpc();
  ExpectNothingSentSince(front);
  ASSERT_TRUE(PutInFront(recorder));

  ASSERT_TRUE(WaitFor([&] { return RecordedButtons().size() >= 2; }, RECORD_WITHIN_MS))
      << "the release was lost";
  const std::vector<Seen> seen = RecordedButtons();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[1].up);
  EXPECT_GT(seen[1].qpc, back) << "the release reached Windows before the window went";
  for (const Request& input : ButtonInputs()) EXPECT_EQ(input.args[1], "0") << "a record dropped";
  EXPECT_EQ(ButtonInputs().size(), 2u);

  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);
}

// While Windows says it would not show a balloon (a full-screen game or
// program, quiet time), none is asked for; nor does one the shell refuses count: the
// next time the window comes in front, once Windows would show it, it comes.
// In each turn the pad presses A, so that Korvane has something to send.
TEST_F(AdministratorWindow, TheBalloonWaitsForATurnWindowsWouldShowItIn) {
  const struct {
    const char* name;
    const wchar_t* faults;
    int heldBack;  // balloons asked for in the first turn: 0, or 1 refused
  } cases[] = {
      {"busy: a full-screen program", L",notify-state=2", 0},
      {"a full-screen Direct3D game", L",notify-state=3", 0},
      {"quiet time", L",notify-state=6", 0},
      {"the shell refuses it", L",balloons-refused=1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream timeline(timeline_.c_str());
      char lines[160];
      snprintf(
          lines, sizeof(lines),
          "0 gate one\n100 key %x %x\n140 key %x %x\n0 gate two\n100 key %x %x\n140 key %x %x\n",
          VK_PAD_A, XINPUT_KEYSTROKE_KEYDOWN, VK_PAD_A, XINPUT_KEYSTROKE_KEYUP, VK_PAD_A,
          XINPUT_KEYSTROKE_KEYDOWN, VK_PAD_A, XINPUT_KEYSTROKE_KEYUP);
      timeline << lines;
    }
    for (const wchar_t* gate : {L"-one", L"-two"}) DeleteFileW((gate_ + gate).c_str());
    ASSERT_NO_FATAL_FAILURE(StartKorvane(ThisProcessElevated(c.faults)));
    const HANDLE process = process_;
    const HWND window = window_, recorder = recorder_;
    std::ofstream(gate_.c_str()).close();

    // The first turn in front: the user cannot be told, or the shell refuses.
    if (!PutProbeInFront()) {
      SkipCheck(FOREGROUND_LOCKED);
      return;
    }
    std::ofstream((gate_ + L"-one").c_str()).close();
    ASSERT_TRUE(WaitFor([&] { return Notices() == 1; })) << "no notice of the window in front";
    ASSERT_TRUE(WaitFor([&] { return LinesOf(polls_, "K").size() >= 2; }))
        << "the press was not delivered";
    // Posted after the notice, so handled after it.
    const size_t modifies = Of("MODIFY").size();
    PostMessageW(window, WM_COMMAND, IDM_DISABLE, 0);
    PostMessageW(window, WM_COMMAND, IDM_DISABLE, 0);
    ASSERT_TRUE(WaitFor([&] { return Of("MODIFY").size() >= modifies + 2; }));
    EXPECT_FALSE(Of("QUNS").empty()) << "the notification state was not asked";
    std::vector<Request> balloons = Balloons();
    ASSERT_EQ(balloons.size(), static_cast<size_t>(c.heldBack));
    for (const Request& refused : balloons) EXPECT_FALSE(refused.ok);

    // Away and back within the minute, Windows showing balloons again.
    ASSERT_TRUE(PutInFront(recorder));
    const HANDLE open = CreateEventW(nullptr, TRUE, FALSE, L"KorvaneFaultsNotifyOpen");
    ASSERT_TRUE(PutProbeInFront());
    std::ofstream((gate_ + L"-two").c_str()).close();
    ASSERT_TRUE(WaitFor([&] { return Balloons().size() == static_cast<size_t>(c.heldBack) + 1; }))
        << "no balloon the next time the window came in front";
    ExpectBlockedBalloon(Balloons().back(), window, BlockedText());
    EXPECT_TRUE(Balloons().back().ok);

    ASSERT_TRUE(PutInFront(recorder));
    PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
    EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);
    CloseHandle(open);
    EndAndClose(&processes_);
  }
}

// The balloon in the user-interface language, with the program's file name,
// and without it where the name cannot be read. Named Texts*, so that the
// language runs take it. A press of Y, held back, makes Korvane look.
TEST_F(AdministratorWindow, TextsOfTheBalloon) {
  {
    std::ofstream timeline(timeline_.c_str());
    char lines[64];
    snprintf(lines, sizeof(lines), "0 key %x %x\n50 key %x %x\n", VK_PAD_Y,
             XINPUT_KEYSTROKE_KEYDOWN, VK_PAD_Y, XINPUT_KEYSTROKE_KEYUP);
    timeline << lines;
  }
  ASSERT_NE(g_texts, nullptr) << "the texts tests run with the language they read: en or ja";
  const struct {
    const char* name;
    const wchar_t* faults;
    bool named;
  } cases[] = {
      {"its name read", L"", true},
      {"its name unreadable", L",elevated-nameless", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(log_.c_str());
    DeleteFileW(gate_.c_str());
    const HANDLE process = Launch(CONTROLLED, ThisProcessElevated(c.faults).c_str());
    ASSERT_NE(process, nullptr);
    const HWND window = WaitForWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForIconAdded());
    if (!PutProbeInFront()) {
      SkipCheck(FOREGROUND_LOCKED);
      return;
    }
    // The pointer over the probe too, so that the controller lets the press
    // through to Korvane.
    RECT probe = {};
    GetWindowRect(ProbeWindow(), &probe);
    SetCursorPos((probe.left + probe.right) / 2, (probe.top + probe.bottom) / 2);
    std::ofstream(gate_.c_str()).close();
    ASSERT_TRUE(WaitFor([&] { return !Balloons().empty(); }))
        << "no balloon for the window in front";
    char text[BALLOON_TEXT_CHARS * 3];
    snprintf(text, sizeof(text), g_texts->blocked, ProbeFileName().c_str());
    ExpectBlockedBalloon(Balloons()[0], window, c.named ? text : g_texts->blockedNameless);
    EXPECT_EQ(Balloons().size(), 1u);
    PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
    EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);
    EndAndClose(&processes_);
  }
}

}  // namespace faults_e2e
