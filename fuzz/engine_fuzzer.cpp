// Coverage-guided fuzzer of the poll thread: decodes the input into a script of
// controller readings, keystroke events, clock jumps, focus changes, disable
// flips, device changes, stops, SendInput refusals and windows of processes
// above Korvane's integrity level, runs it through PollThreadProc on the fake
// platform, and aborts the moment the recorded calls break one of the
// engine's invariants. What Windows holds down is modelled from the records
// it was delivered, not from what SendInput returned; the pad's motors from
// the motor calls it took.
//
// Input layout, read front to back (missing bytes read as 0):
//   clock selector u8: below 0x80 starts the clock 8*sel ms short of the 2^32
//     wrap; otherwise a u32 follows with the start clock. Its low two bits are
//     how many ms early every Sleep wakes by the clock; with 0x04 Korvane
//     runs as administrator (its level high, else medium); with 0x08 the
//     controller library lacks the motor call.
//   then frames, one per poll cycle, each opening with a flags byte:
//     0x01 new pad: u16 buttons, u8 left trigger, u8 right trigger,
//          i16 LX, LY, RX, RY (little endian); without it the pad is held.
//     0x02 controller not connected for this reading
//     0x04 controller vanishes after the reading, before the drain
//     0x08 work time follows: u8 w; w < 0x40: w ms; w < 0x80: a u32 of ms;
//          w < 0xC0: 2^32 - (w & 0x3F) ms (the clock seen to step back);
//          else (w & 0x3F) * 1000 ms
//     0x10 keystroke events follow: u8 n (1 + n % 8 events), each u8 code
//          selector (index into PAD_CODES, or >= 0xF0: a raw u16 code) and
//          u8 flags
//     0x20 the UI thread acts: u8 a follows. a & 0x80: it flips g_disabled
//          as this reading is taken. a & 0x3F = d, when not 0: d ms (d < 32)
//          or (d - 31) * 32 ms (up to 1024) after the reading it reports a
//          device change, or with a & 0x40 asks the thread to stop.
//     0x40 the window in front changes: u8 c; c % the choices is an index
//          into the window table (0: none; the table has windows of
//          processes at high and system level, and of processes whose
//          level cannot be read), and (c / the choices) % 3 whether it has
//          the focus, is only the active window (no focused control), or
//          only the foreground window (nothing active)
//     0x80 the desktop changes: u8 d follows. d & 0x01: GetGUIThreadInfo
//          starts or stops failing. (d >> 1) & 3: from this reading on
//          SendInput refuses nothing, every record, the releases, or every
//          other record; d >> 3, when not 0, only that many of them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "buttons.h"
#include "fake_platform.h"
#include "foreground.h"
#include "messages.h"
#include "motion.h"
#include "poll_loop.h"
#include "rumble.h"

namespace {

constexpr size_t MAX_FRAMES = 400;

void Fail(const char* what, size_t cycle) {
  std::fprintf(stderr, "invariant broken in cycle %zu: %s\n", cycle, what);
  std::abort();
}

#define CHECK(cond, cycle)           \
  do {                               \
    if (!(cond)) Fail(#cond, cycle); \
  } while (0)

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return pos_ >= size_; }
  uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
  uint32_t U32() { return U16() | (static_cast<uint32_t>(U16()) << 16); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Codes the fuzzer picks from: every mapped control, the ones that map to
// nothing, and some stick-direction codes.
const WORD PAD_CODES[] = {VK_PAD_A,
                          VK_PAD_B,
                          VK_PAD_X,
                          VK_PAD_Y,
                          VK_PAD_RSHOULDER,
                          VK_PAD_LSHOULDER,
                          VK_PAD_RTRIGGER,
                          VK_PAD_DPAD_UP,
                          VK_PAD_DPAD_DOWN,
                          VK_PAD_DPAD_LEFT,
                          VK_PAD_DPAD_RIGHT,
                          VK_PAD_START,
                          VK_PAD_BACK,
                          VK_PAD_RTHUMB_PRESS,
                          VK_PAD_LTRIGGER,
                          VK_PAD_LTHUMB_PRESS,
                          0x5808,
                          0x5820,
                          0x5823,
                          0x5830,
                          0x5837,
                          0x57FF};
constexpr size_t PAD_CODES_COUNT = sizeof(PAD_CODES) / sizeof(PAD_CODES[0]);

// Outputs whose down/up balance is tracked: five mouse buttons, then keys.
enum Output {
  LEFT,
  RIGHT,
  MIDDLE,
  X1,
  X2,
  K_LWIN,
  K_ESCAPE,
  K_MENU,
  K_UP,
  K_DOWN,
  K_LEFT,
  K_RIGHT,
  K_RETURN,
  K_BACK,
  K_NEXT,
  K_PREV,
  K_PLAY,
  K_MASK,
  OUTPUT_COUNT,
  NO_OUTPUT = -1
};

const WORD KEY_VKS[] = {VK_LWIN,
                        VK_ESCAPE,
                        VK_MENU,
                        VK_UP,
                        VK_DOWN,
                        VK_LEFT,
                        VK_RIGHT,
                        VK_RETURN,
                        VK_BACK,
                        VK_MEDIA_NEXT_TRACK,
                        VK_MEDIA_PREV_TRACK,
                        VK_MEDIA_PLAY_PAUSE,
                        MASK_KEY};

int KeyOutput(WORD vk) {
  for (size_t i = 0; i < sizeof(KEY_VKS) / sizeof(KEY_VKS[0]); ++i) {
    if (KEY_VKS[i] == vk) return K_LWIN + static_cast<int>(i);
  }
  return NO_OUTPUT;
}

bool IsArrow(WORD vk) { return vk == VK_UP || vk == VK_DOWN || vk == VK_LEFT || vk == VK_RIGHT; }

// The outputs a controller code may hold down, in either mode.
struct CodeOutputs {
  WORD code;
  int normal;
  int media;
};
const CodeOutputs CODE_OUTPUTS[] = {
    {VK_PAD_A, LEFT, LEFT},
    {VK_PAD_B, RIGHT, RIGHT},
    {VK_PAD_X, K_LWIN, K_LWIN},
    {VK_PAD_Y, K_ESCAPE, K_ESCAPE},
    {VK_PAD_RSHOULDER, X2, K_NEXT},
    {VK_PAD_LSHOULDER, X1, K_PREV},
    {VK_PAD_RTRIGGER, K_MENU, K_MENU},
    {VK_PAD_DPAD_UP, K_UP, K_UP},
    {VK_PAD_DPAD_DOWN, K_DOWN, K_DOWN},
    {VK_PAD_DPAD_LEFT, K_LEFT, K_LEFT},
    {VK_PAD_DPAD_RIGHT, K_RIGHT, K_RIGHT},
    {VK_PAD_START, K_RETURN, K_RETURN},
    {VK_PAD_BACK, K_BACK, K_BACK},
    {VK_PAD_RTHUMB_PRESS, MIDDLE, K_PLAY},
};
constexpr size_t CODE_ROWS = sizeof(CODE_OUTPUTS) / sizeof(CODE_OUTPUTS[0]);

int Sign(long long v) { return (v > 0) - (v < 0); }

// The window table of a run: media shell windows (one with a child and an
// owned pop-up), other programs, lookups that fail in every way, and
// processes above a medium level: a program of higher rights with an owned dialog,
// a media shell of higher rights, and one at system level. The level of a few
// processes cannot be read (another account's, medium, high or system); the
// watch counts each as blocking, and Windows blocks by the level itself.
struct WindowCase {
  int id;
  int parentId;  // 0: top level
  DWORD pid;
};
const WindowCase WINDOWS[] = {{2, 0, 10},  {3, 2, 10},  {4, 3, 10},   {5, 0, 12},
                              {6, 0, 11},  {7, 0, 13},  {8, 0, 14},   {9, 0, 15},
                              {10, 0, 16}, {12, 0, 17}, {13, 12, 17}, {14, 0, 18},
                              {15, 0, 19}, {16, 0, 20}, {18, 0, 21},  {19, 0, 22}};
constexpr size_t WINDOW_COUNT = sizeof(WINDOWS) / sizeof(WINDOWS[0]);
constexpr int GONE_WINDOW = 17;                  // focus on a window that no longer exists
constexpr int FOCUS_CHOICES = WINDOW_COUNT + 2;  // no focus, the table, the gone window
// Where a window in front is: focused, only active, only the foreground one.
enum FrontForm { FOCUSED, ACTIVE_ONLY, FOREGROUND_ONLY, FRONT_FORMS };
// What the watch's view is after a look that could not see anything.
const HWND NO_VIEW_SEEN = reinterpret_cast<HWND>(static_cast<uintptr_t>(1));

HWND FocusChoice(int index) {
  if (index == 0) return nullptr;
  if (index <= static_cast<int>(WINDOW_COUNT)) return fake::Window(WINDOWS[index - 1].id);
  return fake::Window(GONE_WINDOW);
}

bool IsMediaShellWindow(HWND focus) {
  return focus == fake::Window(2) || focus == fake::Window(3) || focus == fake::Window(4) ||
         focus == fake::Window(6) || focus == fake::Window(14);
}

const WindowCase* FindWindowCase(HWND window) {
  for (const WindowCase& w : WINDOWS) {
    if (fake::Window(w.id) == window) return &w;
  }
  return nullptr;
}

// The top-level window that a focus leads up to; a gone window is its own.
HWND TopLevelOf(HWND window) {
  for (const WindowCase* w = FindWindowCase(window); w != nullptr && w->parentId != 0;
       w = FindWindowCase(window)) {
    window = fake::Window(w->parentId);
  }
  return window;
}

DWORD LevelOf(DWORD pid) {
  if (pid == 17 || pid == 18 || pid == 21) return SECURITY_MANDATORY_HIGH_RID;
  if (pid == 20 || pid == 22) return SECURITY_MANDATORY_SYSTEM_RID;
  return SECURITY_MANDATORY_MEDIUM_RID;
}

// Processes whose level the watch cannot read: one it cannot open, and
// tokens or labels refused.
bool LevelUnreadable(DWORD pid) { return pid == 14 || pid == 19 || pid == 21 || pid == 22; }

void SetUpWindows(DWORD ownLevel) {
  fake::AddProcess(10, L"C:\\Program Files\\Media Center\\EHShell.exe");
  fake::AddProcess(11, L"D:\\shell\\ehshell.EXE");
  fake::AddProcess(12, L"C:\\Windows\\explorer.exe");
  fake::AddProcess(13, L"C:\\old\\EHShell.exe.bak");
  fake::AddProcess(14, L"C:\\locked\\EHShell.exe", false);
  fake::AddProcess(15, L"C:\\hidden\\EHShell.exe", true, false);
  fake::AddProcess(16, L"C:\\" + std::wstring(300, L'd') + L"\\EHShell.exe");
  fake::AddProcess(17, L"C:\\Windows\\System32\\Taskmgr.exe");
  fake::AddProcess(18, L"C:\\Windows\\ehome\\EHShell.exe");
  fake::AddProcess(19, L"C:\\Users\\other\\notepad.exe");
  fake::AddProcess(20, L"C:\\Windows\\System32\\LogonUI.exe");
  fake::AddProcess(21, L"C:\\Program Files\\Setup\\setup.exe");
  fake::AddProcess(22, L"C:\\Windows\\System32\\consent.exe", false);
  for (DWORD pid = 17; pid <= 22; ++pid) fake::SetIntegrity(pid, LevelOf(pid));
  fake::SetIntegrity(19, LevelOf(19), fake::LevelRead::TokenRefused);
  fake::SetIntegrity(21, LevelOf(21), fake::LevelRead::QueryFails);
  fake::SetOwnIntegrity(ownLevel);
  for (const WindowCase& w : WINDOWS) {
    fake::AddWindow(fake::Window(w.id), w.parentId ? fake::Window(w.parentId) : nullptr, w.pid);
  }
}

// What the script did as each reading was taken.
struct FrameNote {
  bool connected = true;
  bool vanishes = false;
  XINPUT_GAMEPAD pad = {};
  LONG disabledAtRead = 0;
  bool disableFlip = false;
  DWORD workMs = 0;
  DWORD actDelay = 0;  // 0: no device change or stop
  bool actStops = false;
  bool focusMoves = false;
  HWND focus = nullptr;
  int form = FOCUSED;
  bool guiFailsFlip = false;
  bool refusalChanges = false;
  uint8_t refusal = 0;   // the kind, as in the input
  int refusalCount = 0;  // 0: no end
};

// A device change or stop: the call index it came at and the clock.
struct Act {
  size_t index;
  DWORD time;
};

struct Run {
  std::vector<FrameNote> notes;
  std::vector<Act> changes;
  bool stopped = false;  // by the script, before it ran out
  Act stop = {0, 0};
  bool previousFailed = false;           // the read before this cycle's found no controller
  DWORD earlyWake = 0;                   // how early every sleep and wait ends
  std::vector<XINPUT_KEYSTROKE> queued;  // every event in queue order
  size_t drained = 0;                    // events fetched by the engine so far
  DWORD ownLevel = SECURITY_MANDATORY_MEDIUM_RID;
  // What the engine holds, from the records SendInput reported taken, and
  // the releases it has yet to have taken (refused, or held back): when each
  // was last tried or held back, and at which call.
  bool held[OUTPUT_COUNT] = {};
  bool pending[OUTPUT_COUNT] = {};
  DWORD lastTry[OUTPUT_COUNT] = {};
  size_t lastTryIndex[OUTPUT_COUNT] = {};
  uint8_t refusal = 0;
  int refusalsLeft = 0;     // -1: no end
  bool refuseNext = false;  // every other record: whether this one
  // What Windows holds down, from the records it was delivered.
  bool windowsHolds[OUTPUT_COUNT] = {};
  bool codeReleased[CODE_ROWS] = {};  // per CODE_OUTPUTS row: last event a release
  bool awaitRelease = false;
  // The last key record SendInput took: its output, and whether a press.
  int lastKey = NO_OUTPUT;
  bool lastKeyDown = false;
  // The motors as the engine last set them with a call the pad took, and
  // when that start was.
  bool rumbling = false;
  DWORD rumbleStart = 0;
  bool vibrationMissing = false;
  HWND focus = nullptr;  // the focused control (the tilt's receiver)
  HWND front = nullptr;  // the window in front: focused, active or foreground
  bool guiFails = false;
  HWND foregroundSeen = nullptr;  // the window in front at the watch's last look
  HWND examined = nullptr;        // the top-level window the watch examined last
  size_t cycleStart = 0;          // index of the current cycle's GetState call
  DWORD previousReading = 0;
};

Run* g_run = nullptr;

bool AnyOf(const bool (&outputs)[OUTPUT_COUNT]) {
  for (bool d : outputs) {
    if (d) return true;
  }
  return false;
}

bool WindowsHolds(const Run& run, int output) { return run.windowsHolds[output]; }

// Whether Windows throws away what is sent while `front` is in front: its
// top-level window's process is above Korvane's level.
bool WindowsBlocks(const Run& run, HWND front) {
  const WindowCase* w = FindWindowCase(TopLevelOf(front));
  return w != nullptr && LevelOf(w->pid) > run.ownLevel;
}

// Whether the watch counts it as blocking: as Windows does, and also when it
// cannot read the level (the one misjudgement: another account's process
// that has no more rights than Korvane).
bool Blocks(const Run& run, HWND front) {
  const WindowCase* w = FindWindowCase(TopLevelOf(front));
  return WindowsBlocks(run, front) || (w != nullptr && LevelUnreadable(w->pid));
}

bool IsRelease(const INPUT& in) {
  if (in.type == INPUT_KEYBOARD) return (in.ki.dwFlags & KEYEVENTF_KEYUP) != 0;
  return (in.mi.dwFlags &
          (MOUSEEVENTF_LEFTUP | MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_MIDDLEUP | MOUSEEVENTF_XUP)) != 0;
}

// The fake's SendInput asks this for every record, in order.
bool Refuses(const INPUT& in) {
  Run& run = *g_run;
  if (run.refusalsLeft == 0) return false;
  bool refuse = false;
  switch (run.refusal) {
    case 1:
      refuse = true;
      break;
    case 2:
      refuse = IsRelease(in);
      break;
    case 3:
      refuse = run.refuseNext = !run.refuseNext;
      break;
    default:
      break;
  }
  if (refuse && run.refusalsLeft > 0) --run.refusalsLeft;
  return refuse;
}

// A release the engine holds back while it sees a window that blocks input
// in front is pending, unsent, as a refused one is.
void HoldBack(Run& run, int output, DWORD time) {
  if (!run.held[output] || run.pending[output]) return;
  run.pending[output] = true;
  run.lastTry[output] = time;
}

// What the drain does with an event while input is blocked: a release, or a
// press that goes to another output than its control holds, holds back the
// release of what the control holds.
void HoldBackOnEvent(Run& run, const XINPUT_KEYSTROKE& event, bool media, DWORD time) {
  for (const CodeOutputs& row : CODE_OUTPUTS) {
    if (row.code != event.VirtualKey) continue;
    const int held = run.held[row.normal]  ? row.normal
                     : run.held[row.media] ? row.media
                                           : NO_OUTPUT;
    if (held == NO_OUTPUT) return;
    if ((event.Flags & XINPUT_KEYSTROKE_KEYUP) == 0) {
      const int output = media ? row.media : row.normal;
      const bool mouse = output < K_LWIN;
      if ((mouse && (event.Flags & XINPUT_KEYSTROKE_REPEAT)) || output == held) return;
    }
    HoldBack(run, held, time);
  }
}

void CheckRemainders(size_t cycle) {
  for (float r : {fake::Poll().motion.x, fake::Poll().motion.y, fake::Poll().motion.wheelV,
                  fake::Poll().motion.wheelH}) {
    CHECK(!std::isnan(r), cycle);
    CHECK(r > -1.0f && r < 1.0f, cycle);
  }
}

// What one SendInput record was.
struct Taken {
  bool motion = false;
  bool up = false;
  int output = NO_OUTPUT;
  bool wasPending = false;  // a release tried again
  DWORD previousTry = 0;    // when it was tried before
};

// A press or release of `output`: a release only of what the engine holds
// (so never one more after one went in), and no press of a control while its
// release is pending. Nothing is sent that Windows throws away, also while
// the engine cannot see the window in front.
void TakeButton(Run& run, const fake::Call& call, Taken& taken, size_t cycle) {
  const bool inserted = call.result == 1;
  const int output = taken.output;
  CHECK(call.delivered == inserted, cycle);
  if (call.delivered) run.windowsHolds[output] = !taken.up;
  taken.wasPending = run.pending[output];
  taken.previousTry = run.lastTry[output];
  const bool key = call.input.type == INPUT_KEYBOARD;
  // A late Windows-key or Alt release never follows its own press as the
  // last key Windows took: it would open Start or a menu bar.
  if (taken.up && taken.wasPending && (output == K_LWIN || output == K_MENU) && inserted) {
    CHECK(!(run.lastKey == output && run.lastKeyDown), cycle);
  }
  if (key && inserted) {
    run.lastKey = output;
    run.lastKeyDown = !taken.up;
  }
  // The mask key goes down only before such a release, and never while it
  // is held.
  if (output == K_MASK && !taken.up) {
    CHECK(!run.held[K_MASK] && (run.pending[K_LWIN] || run.pending[K_MENU]), cycle);
  }
  if (taken.up) {
    CHECK(run.held[output], cycle);
    run.held[output] = !inserted;
    run.pending[output] = !inserted;
    run.lastTry[output] = call.time;
    run.lastTryIndex[output] = static_cast<size_t>(&call - fake::Calls().data());
    return;
  }
  for (const CodeOutputs& row : CODE_OUTPUTS) {
    if (row.normal == output || row.media == output)
      CHECK(!run.pending[row.normal] && !run.pending[row.media], cycle);
  }
  if (inserted) run.held[output] = true;
}

// Checks one SendInput record in isolation and applies it to the balance.
Taken TakeInput(Run& run, const fake::Call& call, size_t cycle) {
  CHECK(call.count == 1, cycle);
  CHECK(call.size == static_cast<int>(sizeof(INPUT)), cycle);
  CHECK(call.result <= 1, cycle);
  const INPUT& in = call.input;
  Taken taken;
  if (in.type == INPUT_MOUSE) {
    const MOUSEINPUT& mi = in.mi;
    CHECK(mi.time == 0 && mi.dwExtraInfo == 0, cycle);
    if (mi.dwFlags == MOUSEEVENTF_MOVE) {
      CHECK(mi.mouseData == 0 && (mi.dx != 0 || mi.dy != 0), cycle);
      taken.motion = true;
      return taken;
    }
    CHECK(mi.dx == 0 && mi.dy == 0, cycle);
    if (mi.dwFlags == MOUSEEVENTF_WHEEL) {
      CHECK(mi.mouseData != 0, cycle);
      taken.motion = true;
      return taken;
    }
    int output = NO_OUTPUT;
    bool up = false;
    switch (mi.dwFlags) {
      case MOUSEEVENTF_LEFTUP:
        up = true;
        [[fallthrough]];
      case MOUSEEVENTF_LEFTDOWN:
        output = LEFT;
        break;
      case MOUSEEVENTF_RIGHTUP:
        up = true;
        [[fallthrough]];
      case MOUSEEVENTF_RIGHTDOWN:
        output = RIGHT;
        break;
      case MOUSEEVENTF_MIDDLEUP:
        up = true;
        [[fallthrough]];
      case MOUSEEVENTF_MIDDLEDOWN:
        output = MIDDLE;
        break;
      case MOUSEEVENTF_XUP:
        up = true;
        [[fallthrough]];
      case MOUSEEVENTF_XDOWN:
        CHECK(mi.mouseData == XBUTTON1 || mi.mouseData == XBUTTON2, cycle);
        output = mi.mouseData == XBUTTON1 ? X1 : X2;
        break;
      default:
        Fail("mouse record with flags the mapping never sends", cycle);
    }
    if (output != X1 && output != X2) CHECK(mi.mouseData == 0, cycle);
    taken.output = output;
    taken.up = up;
    TakeButton(run, call, taken, cycle);
    return taken;
  }
  CHECK(in.type == INPUT_KEYBOARD, cycle);
  const KEYBDINPUT& ki = in.ki;
  const int output = KeyOutput(ki.wVk);
  CHECK(output != NO_OUTPUT, cycle);
  CHECK((ki.dwFlags & ~static_cast<DWORD>(KEYEVENTF_KEYUP | KEYEVENTF_EXTENDEDKEY)) == 0, cycle);
  CHECK(((ki.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0) == IsArrow(ki.wVk), cycle);
  CHECK(ki.wScan == static_cast<WORD>(MapVirtualKeyW(ki.wVk, MAPVK_VK_TO_VSC)), cycle);
  CHECK(ki.time == 0 && ki.dwExtraInfo == 0, cycle);
  taken.output = output;
  taken.up = (ki.dwFlags & KEYEVENTF_KEYUP) != 0;
  TakeButton(run, call, taken, cycle);
  return taken;
}

// Checks the calls of one cycle, from its GetState call up to (not including)
// `end`, against what the script did for that reading. A null note stands for
// the last, failing read after the script ran out.
void CheckCycle(Run& run, size_t end, const FrameNote* note, size_t cycle) {
  const std::vector<fake::Call>& calls = fake::Calls();
  const size_t begin = run.cycleStart;
  CHECK(calls[begin].kind == fake::CallKind::GetState, cycle);

  // The reading this cycle took: a Sleep's time when it slept, else the read's.
  DWORD reading = calls[begin].time;
  DWORD elapsed = 0;
  if (run.previousFailed) {
    // After an empty read the schedule restarts at this read, which counts
    // one period from a reading one period before it: never the wait.
    reading -= POLL_PERIOD_MS;
    elapsed = POLL_PERIOD_MS;
  } else {
    if (begin > 0 && calls[begin - 1].kind == fake::CallKind::Sleep) {
      reading = calls[begin - 1].time;
      // At most the rest of the period plus what the last sleep woke early.
      CHECK(calls[begin - 1].value >= 1 && calls[begin - 1].value < 2 * POLL_PERIOD_MS, cycle);
    } else {
      // Only a cycle a whole period after the previous reading goes without
      // sleeping: no burst, and no two reads back to back.
      CHECK(reading - run.previousReading >= POLL_PERIOD_MS, cycle);
    }
    elapsed = reading - run.previousReading;
  }
  run.previousReading = reading;

  const bool readOk = note != nullptr && note->connected;
  CHECK((calls[begin].value == ERROR_SUCCESS) == readOk, cycle);

  // The mapping state machine of the poll loop.
  bool gestureExpected = false;
  bool mapping = false;
  if (readOk) {
    const WORD buttons = note->pad.wButtons;
    if (note->disabledAtRead != 0) {
      gestureExpected = (buttons & GESTURE_BUTTONS) == GESTURE_BUTTONS;
      if (gestureExpected) run.awaitRelease = true;
    } else if (run.awaitRelease && (buttons & GESTURE_BUTTONS) != 0) {
      mapping = false;
    } else {
      run.awaitRelease = false;
      mapping = true;
    }
  }

  // Where the watch looks, from the record: the first look of the cycle and
  // how often GetGUIThreadInfo was asked (by the look, and by each tilt).
  const std::vector<fake::ForegroundCall>& foreground = fake::ForegroundCalls();
  const auto firstLook =
      std::partition_point(foreground.begin(), foreground.end(),
                           [begin](const fake::ForegroundCall& call) { return call.at <= begin; });
  const bool looks = firstLook != foreground.end() && firstLook->at <= end;
  // The cycle's work ends at its first sleep or wait; a look after it is a
  // retry's through a wait, or the stop's.
  size_t workEnd = end;
  for (size_t i = begin + 1; i < end && workEnd == end; ++i) {
    if (calls[i].kind == fake::CallKind::Sleep || calls[i].kind == fake::CallKind::Wait)
      workEnd = i;
  }
  const bool looksAtWork = looks && firstLook->at <= workEnd;
  int guiQueries = 0;
  for (auto look = firstLook; look != foreground.end() && look->at <= workEnd; ++look) {
    guiQueries += look->kind == fake::ForegroundKind::GuiThreadInfo;
  }
  // Every output comes after a look made since the last sleep or wait: each
  // retry through a wait, and the stop's last try, look anew.
  const auto lookedSince = [&](size_t from, size_t at) {
    const auto look =
        std::partition_point(foreground.begin(), foreground.end(),
                             [from](const fake::ForegroundCall& call) { return call.at <= from; });
    return look != foreground.end() && look->at <= at;
  };
  size_t segment = begin;
  // Outside mapping it looks before releases: at an empty read or while
  // disabled when anything is held, and while START and BACK are awaited
  // when a release is pending.
  const bool awaiting = readOk && note->disabledAtRead == 0 && !mapping;
  if (!mapping) CHECK(looks == (awaiting ? AnyOf(run.pending) : AnyOf(run.held)), cycle);
  // A window that blocks input in front, or one the engine cannot see: a
  // pending release is held back, unsent.
  const bool heldBack = Blocks(run, run.front) || run.guiFails;
  // What the watch sees in this cycle: nothing while the query fails, which
  // counts as blocking.
  const HWND seen = !looks ? run.foregroundSeen : run.guiFails ? NO_VIEW_SEEN : run.front;
  const bool viewBlocked = looks && (run.guiFails || Blocks(run, seen));
  // Outside mapping the engine lets go of all it holds as it reads.
  for (int output = 0; viewBlocked && !mapping && !awaiting && output < OUTPUT_COUNT; ++output) {
    HoldBack(run, output, calls[begin].time);
  }

  int gestures = 0, keystrokeCalls = 0, moves = 0, wheels = 0, tilts = 0, notices = 0,
      idleResets = 0;
  size_t firstOutput = end;           // the cycle's first SendInput, post or idle-timer reset
  bool mappedEvent = false;           // an event of a control with an output was fetched
  bool pressFetched = false;          // a first press (not a repeat) of such a control
  bool noticeStarted = false;         // the notice was followed by a rumble's start
  bool noticeCouldRumble = false;     // the pad could have rumbled as it came
  const fake::Call* wait = nullptr;   // the last before the next read
  const fake::Call* sleep = nullptr;  // before the next read
  bool waitWhilePending = false;      // a release was pending as that wait began
  bool refused = false;               // the system refused a record in this cycle
  bool pendingAtStart[OUTPUT_COUNT];
  int retries[OUTPUT_COUNT] = {};
  std::copy(std::begin(run.pending), std::end(run.pending), pendingAtStart);
  // The clock seen to step back at this read: no gaps are measured.
  const bool clockBack = note != nullptr && static_cast<LONG>(note->workMs) < 0;
  // A rumble running as this cycle reads stops first thing in it when the
  // read fails, mapping is disabled, or its time is up by the clock the
  // cycle goes on with (the read's, plus the work that it took).
  if (run.rumbling) {
    const bool wayOut = !readOk || note->disabledAtRead != 0;
    const bool due = !wayOut && calls[begin].time + note->workMs - run.rumbleStart >= RUMBLE_MS;
    const bool stopsFirst = begin + 1 < end && calls[begin + 1].kind == fake::CallKind::SetState &&
                            calls[begin + 1].vibration.wLeftMotorSpeed == 0;
    CHECK(stopsFirst == (wayOut || due), cycle);
  }
  for (size_t i = begin + 1; i < end; ++i) {
    const fake::Call& call = calls[i];
    const bool output = call.kind == fake::CallKind::SendInput ||
                        call.kind == fake::CallKind::PostMessage ||
                        call.kind == fake::CallKind::ExecutionState;
    if (output) CHECK(lookedSince(segment, i), cycle);
    if (call.kind == fake::CallKind::Sleep || call.kind == fake::CallKind::Wait) segment = i;
    switch (call.kind) {
      case fake::CallKind::Wait:
        // Only after an empty read, for at most one check; while a release
        // is pending, at most a period at a time, each ended by its time-out.
        CHECK(!readOk && sleep == nullptr, cycle);
        CHECK(wait == nullptr || (wait->result == WAIT_TIMEOUT && wait->value == POLL_PERIOD_MS &&
                                  waitWhilePending),
              cycle);
        CHECK(call.value >= 1 && call.value <= ABSENT_CHECK_MS, cycle);
        CHECK(!AnyOf(run.pending) || call.value <= POLL_PERIOD_MS, cycle);
        wait = &call;
        waitWhilePending = AnyOf(run.pending);
        break;
      case fake::CallKind::Sleep:
        // One sleep; after a wait only if the wait was cut short.
        CHECK(sleep == nullptr && (wait == nullptr || wait->result != WAIT_TIMEOUT), cycle);
        sleep = &call;
        break;
      case fake::CallKind::SendMessage:
        CHECK(call.message == WMU_GESTURE_ENABLE, cycle);
        CHECK(call.window == fake::Window(1) && call.wParam == 0 && call.lParam == 0, cycle);
        ++gestures;
        break;
      case fake::CallKind::GetKeystroke:
        ++keystrokeCalls;
        if (call.value == ERROR_SUCCESS) {
          CHECK(run.drained < run.queued.size(), cycle);
          const XINPUT_KEYSTROKE& event = run.queued[run.drained++];
          for (size_t row = 0; row < CODE_ROWS; ++row) {
            if (CODE_OUTPUTS[row].code == event.VirtualKey) {
              run.codeReleased[row] = (event.Flags & XINPUT_KEYSTROKE_KEYUP) != 0;
              mappedEvent = true;
              pressFetched =
                  pressFetched ||
                  (event.Flags & (XINPUT_KEYSTROKE_KEYUP | XINPUT_KEYSTROKE_REPEAT)) == 0;
            }
          }
          if (viewBlocked) HoldBackOnEvent(run, event, IsMediaShellWindow(seen), call.time);
        }
        break;
      case fake::CallKind::SendInput: {
        firstOutput = std::min(firstOutput, i);
        refused = refused || call.result == 0;
        const Taken taken = TakeInput(run, call, cycle);
        // Outside mapping the engine may only let go of what it holds, the
        // mask key's press before a late release aside.
        CHECK(mapping || taken.up || taken.output == K_MASK, cycle);
        // A late Windows-key or Alt release waits behind a refused mask key
        // record, which stands for its try. The pending ones not yet tried in
        // this pass (a run of records) go in order, the Windows key's first:
        // a refused press of the mask key is the try of the first; a refused
        // release of it, in the first's try, is the try of the others, which
        // then wait while the mask key is down; a refused retry of the mask
        // key's release, the try of them all.
        if (taken.output == K_MASK && call.result == 0) {
          size_t passStart = i;
          while (passStart > begin + 1 && calls[passStart - 1].kind == fake::CallKind::SendInput)
            --passStart;
          int place = 0;
          for (const int owner : {K_LWIN, K_MENU}) {
            if (!run.pending[owner] || run.lastTryIndex[owner] >= passStart) continue;
            const bool first = place++ == 0;
            const bool itsTry = taken.up ? taken.wasPending || !first : first;
            if (!itsTry) continue;
            if (pendingAtStart[owner]) ++retries[owner];
            if (wait != nullptr && !clockBack)
              CHECK(call.time - run.lastTry[owner] <= POLL_PERIOD_MS, cycle);
            run.lastTry[owner] = call.time;
            run.lastTryIndex[owner] = i;
          }
        }
        if (taken.up && taken.wasPending) {
          if (pendingAtStart[taken.output]) ++retries[taken.output];
          // Through a wait, a refused release goes again every period.
          if (wait != nullptr && !clockBack)
            CHECK(call.time - taken.previousTry <= POLL_PERIOD_MS, cycle);
        }
        if (!taken.motion) break;
        CHECK(note != nullptr, cycle);
        const MOUSEINPUT& mi = call.input.mi;
        if (mi.dwFlags == MOUSEEVENTF_MOVE) {
          ++moves;
          // Whole pixels never run against the stick, nor beyond its speed.
          CHECK(mi.dx == 0 || Sign(mi.dx) == Sign(note->pad.sThumbLX), cycle);
          CHECK(mi.dy == 0 || Sign(mi.dy) == -Sign(note->pad.sThumbLY), cycle);
          const double most = elapsed * static_cast<double>(POINTER_GAIN) * 1.001 + 1.0;
          CHECK(std::fabs(static_cast<double>(mi.dx)) <= most, cycle);
          CHECK(std::fabs(static_cast<double>(mi.dy)) <= most, cycle);
        } else {
          ++wheels;
          const LONG units = static_cast<LONG>(mi.mouseData);
          CHECK(Sign(units) == Sign(note->pad.sThumbRY), cycle);
          const double most = elapsed * static_cast<double>(WHEEL_GAIN) * WHEEL_DELTA * 1.001 + 1.0;
          CHECK(std::fabs(static_cast<double>(units)) <= most, cycle);
        }
        break;
      }
      case fake::CallKind::SetState: {
        const XINPUT_VIBRATION& v = call.vibration;
        CHECK(v.wLeftMotorSpeed == v.wRightMotorSpeed, cycle);
        CHECK(v.wLeftMotorSpeed == 0 || v.wLeftMotorSpeed == RUMBLE_SPEED, cycle);
        if (v.wLeftMotorSpeed != 0) {
          // A start comes only straight after a notice, as the rules below
          // that notice say; one the pad took runs until its stop.
          CHECK(i > begin && calls[i - 1].kind == fake::CallKind::PostMessage &&
                    calls[i - 1].message == WMU_FOREGROUND_BLOCKED,
                cycle);
          CHECK(!run.vibrationMissing || call.value != ERROR_SUCCESS, cycle);
          if (call.value == ERROR_SUCCESS) {
            run.rumbling = true;
            run.rumbleStart = call.time;
          }
        } else {
          // A stop only of a start the pad took: first in the cycle, when its
          // time is up or mapping stops (checked below), or as the thread ends.
          CHECK(run.rumbling, cycle);
          CHECK(i == begin + 1 || (run.stopped && i >= run.stop.index) || note == nullptr, cycle);
          run.rumbling = false;
        }
        break;
      }
      case fake::CallKind::ExecutionState:
        firstOutput = std::min(firstOutput, i);
        ++idleResets;
        break;
      case fake::CallKind::PostMessage: {
        firstOutput = std::min(firstOutput, i);
        if (call.message == WMU_FOREGROUND_BLOCKED) {
          // A window that blocks input in front: as the watch turns to it, the
          // pad rumbles, unless one runs already, or it has gone, mapping is
          // disabled or the thread is ending (checked below, where the turn
          // is known); a press held back tells again, without a rumble.
          const bool mayRumble =
              readOk && note->disabledAtRead == 0 && !(run.stopped && i >= run.stop.index);
          noticeStarted = i + 1 < end && calls[i + 1].kind == fake::CallKind::SetState;
          noticeCouldRumble = mayRumble && !run.rumbling;
          if (noticeStarted) CHECK(noticeCouldRumble, cycle);
          ++notices;
          const HWND window = reinterpret_cast<HWND>(call.wParam);
          CHECK(looks && !run.guiFails && call.window == fake::Window(1), cycle);
          CHECK(window == TopLevelOf(run.front) && Blocks(run, window), cycle);
          CHECK(call.lParam == static_cast<LPARAM>(FindWindowCase(window)->pid), cycle);
          break;
        }
        ++tilts;
        CHECK(mapping && note != nullptr, cycle);
        CHECK(call.message == WM_MOUSEHWHEEL, cycle);
        CHECK(!run.guiFails && call.window == run.focus && call.window != nullptr, cycle);
        CHECK(LOWORD(call.wParam) == 0, cycle);
        const int delta = static_cast<SHORT>(HIWORD(call.wParam));
        CHECK(delta != 0 && delta % WHEEL_DELTA == 0, cycle);
        const int notches = delta / WHEEL_DELTA;
        CHECK(notches >= -MAX_TILT_NOTCHES && notches <= MAX_TILT_NOTCHES, cycle);
        CHECK(Sign(notches) == Sign(note->pad.sThumbRX), cycle);
        CHECK(std::abs(notches) <= elapsed * static_cast<double>(WHEEL_GAIN) * 1.001 + 1.0, cycle);
        break;
      }
      default:
        break;
    }
  }

  // A mapping cycle looks only when it has something to send or decide (a
  // pending release, an event of a control with an output), and once,
  // besides each tilt's own query.
  if (mapping) {
    CHECK(!looksAtWork || firstOutput < workEnd || AnyOf(pendingAtStart) || mappedEvent, cycle);
    CHECK(guiQueries == (looksAtWork ? 1 : 0) + idleResets, cycle);
  }
  CHECK(gestures == (gestureExpected ? 1 : 0), cycle);
  CHECK(mapping == (keystrokeCalls > 0), cycle);
  CHECK(moves <= 1 && wheels <= 1 && tilts <= 1, cycle);
  if (elapsed == 0) CHECK(moves == 0 && wheels == 0 && tilts == 0, cycle);
  CHECK(fake::OpenProcessHandles() == 0 && fake::OpenTokenHandles() == 0, cycle);

  // Every release pending before this cycle is tried again in it, unless it
  // is held back: once, or once a period through a wait for the controller;
  // the cycle that ends the thread adds the stop's own try.
  for (int output = 0; output < OUTPUT_COUNT; ++output) {
    if (!pendingAtStart[output]) continue;
    if (!heldBack) CHECK(retries[output] >= 1, cycle);
    if (wait == nullptr) CHECK(retries[output] <= (end == calls.size() ? 2 : 1), cycle);
    if (wait != nullptr && run.pending[output] && end < calls.size() && !clockBack && !heldBack) {
      CHECK(calls[end].time - run.lastTry[output] <= POLL_PERIOD_MS, cycle);
    }
  }

  if (looks && run.guiFails) {
    // Nothing seen: counted as blocking, nothing told, and forgotten, so
    // that the next look that sees examines its window anew.
    run.foregroundSeen = nullptr;
    CHECK(notices == 0 && fake::Poll().foreground.blocked == 1 &&
              fake::Poll().foreground.mediaMode == 0,
          cycle);
    run.examined = NO_VIEW_SEEN;
  } else if (looks) {
    run.foregroundSeen = seen;
    // One notice each time the watch turns to a window that blocks input,
    // with the rumble; otherwise at most one, for a press held back there.
    const HWND examined = TopLevelOf(seen);
    if (examined != run.examined && Blocks(run, examined)) {
      CHECK(notices == 1 && noticeStarted == noticeCouldRumble, cycle);
    } else {
      CHECK(notices <= 1 && !noticeStarted, cycle);
      if (notices == 1) CHECK(Blocks(run, examined) && pressFetched, cycle);
    }
    CHECK(fake::Poll().foreground.blocked == (Blocks(run, examined) ? 1 : 0), cycle);
    run.examined = examined;
  } else {
    CHECK(notices == 0, cycle);
  }
  if (mapping && looks)
    CHECK(fake::Poll().foreground.mediaMode == (IsMediaShellWindow(run.foregroundSeen) ? 1 : 0),
          cycle);
  // Once Windows takes every record again and nothing in front blocks them,
  // by the end of that cycle nothing is pending, and Windows holds nothing
  // of a control whose last event was its release, and nothing at all while
  // the controller is gone or mapping disabled.
  if (!refused && !heldBack) {
    CHECK(!AnyOf(run.pending), cycle);
    for (size_t row = 0; mapping && row < CODE_ROWS; ++row) {
      if (!run.codeReleased[row]) continue;
      CHECK(!WindowsHolds(run, CODE_OUTPUTS[row].normal) &&
                !WindowsHolds(run, CODE_OUTPUTS[row].media),
            cycle);
    }
    for (int output = 0; output < OUTPUT_COUNT; ++output) {
      if (!readOk || note->disabledAtRead != 0) CHECK(!WindowsHolds(run, output), cycle);
    }
  }
  // Windows holds only what the engine holds, but for a release it could
  // not have known was thrown away.
  for (int output = 0; output < OUTPUT_COUNT; ++output) {
    if (WindowsHolds(run, output)) CHECK(run.held[output], cycle);
  }
  CheckRemainders(cycle);
  // The mask key stays down only while its release is refused; the pad
  // rumbles only as the engine knows, and never without the pad or while
  // mapping is disabled.
  CHECK(!run.held[K_MASK] || run.pending[K_MASK], cycle);
  CHECK(!fake::PadRumbling() || run.rumbling, cycle);
  if (!readOk || note->disabledAtRead != 0) CHECK(!run.rumbling, cycle);

  // After an empty read the next one comes at the check, ABSENT_CHECK_MS
  // later, or once the wait is cut short, never within a period of it.
  const DWORD work = note != nullptr ? note->workMs : 0;
  if (!readOk && end < calls.size() && static_cast<LONG>(work) >= 0) {
    const DWORD gap = calls[end].time - calls[begin].time;
    if (wait == nullptr) {
      CHECK(work >= ABSENT_CHECK_MS && gap == work, cycle);
    } else if (wait->result == WAIT_TIMEOUT) {
      CHECK(gap + run.earlyWake >= std::min(work, ABSENT_CHECK_MS) &&
                gap <= std::max(work, ABSENT_CHECK_MS),
            cycle);
    } else {
      const DWORD woke = (sleep != nullptr ? sleep->time : calls[end].time) - calls[begin].time;
      CHECK(gap + run.earlyWake >= POLL_PERIOD_MS && gap <= std::max(woke, POLL_PERIOD_MS), cycle);
    }
  }
  run.previousFailed = !readOk;
}

// Runs as each reading is taken: checks the cycle before, then acts as the
// UI thread and the desktop would for this one.
void OnRead(size_t index) {
  Run& run = *g_run;
  const size_t now = fake::Calls().size() - 1;  // this reading's GetState call
  if (index > 0) CheckCycle(run, now, &run.notes[index - 1], index - 1);
  run.cycleStart = now;

  FrameNote& note = run.notes[index];
  if (note.actDelay != 0) {
    const bool stops = note.actStops;
    fake::At(timeGetTime() + note.actDelay, [stops] {
      Run& r = *g_run;
      const Act act = {fake::Calls().size(), timeGetTime()};
      if (stops) {
        if (!r.stopped) r.stop = act;
        r.stopped = true;
        RequestPollStop();
      } else {
        r.changes.push_back(act);
        RequestControllerCheck();
      }
    });
  }
  if (note.disableFlip) {
    const LONG next = g_disabled.load() != 0 ? 0 : 1;
    g_disabled.store(next);
  }
  note.disabledAtRead = g_disabled.load();
  if (note.focusMoves) {
    // Only active: another program is the foreground window, which the
    // active one must win over.
    run.front = note.focus;
    run.focus = note.form == FOCUSED ? note.focus : nullptr;
    const HWND active = note.form == FOREGROUND_ONLY ? nullptr : note.focus;
    const HWND foreground =
        note.form == ACTIVE_ONLY && note.focus != nullptr ? fake::Window(5) : note.focus;
    fake::SetFront(run.focus, active, foreground);
  }
  if (note.guiFailsFlip) {
    run.guiFails = !run.guiFails;
    fake::SetGuiThreadInfoFails(run.guiFails);
  }
  if (note.refusalChanges) {
    run.refusal = note.refusal;
    run.refusalsLeft = note.refusalCount != 0 ? note.refusalCount : -1;
    run.refuseNext = false;
  }
}

DWORD WorkTime(Reader& in) {
  const uint8_t w = in.U8();
  if (w < 0x40) return w;
  if (w < 0x80) return in.U32();
  if (w < 0xC0) return 0u - (w & 0x3Fu);
  return (w & 0x3Fu) * 1000u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const uint8_t clockSelector = in.U8();
  const DWORD startClock = clockSelector < 0x80 ? 0xFFFFFFFFu - 8u * clockSelector : in.U32();

  fake::Reset(startClock);
  fake::SetEarlyWake(clockSelector & 0x03);
  fake::SetRefusal(Refuses);
  Run run;
  run.ownLevel =
      (clockSelector & 0x04) ? SECURITY_MANDATORY_HIGH_RID : SECURITY_MANDATORY_MEDIUM_RID;
  run.vibrationMissing = (clockSelector & 0x08) != 0;
  fake::SetVibrationMissing(run.vibrationMissing);
  SetUpWindows(run.ownLevel);
  run.earlyWake = clockSelector & 0x03;
  for (bool& released : run.codeReleased) released = true;
  run.previousReading = startClock;
  g_run = &run;

  std::vector<fake::Frame> frames;
  XINPUT_GAMEPAD pad = {};
  while (!in.Empty() && frames.size() < MAX_FRAMES) {
    const uint8_t flags = in.U8();
    fake::Frame frame;
    FrameNote note;
    if (flags & 0x01) {
      pad.wButtons = in.U16();
      pad.bLeftTrigger = in.U8();
      pad.bRightTrigger = in.U8();
      pad.sThumbLX = static_cast<SHORT>(in.U16());
      pad.sThumbLY = static_cast<SHORT>(in.U16());
      pad.sThumbRX = static_cast<SHORT>(in.U16());
      pad.sThumbRY = static_cast<SHORT>(in.U16());
    }
    frame.pad = pad;
    frame.connected = note.connected = (flags & 0x02) == 0;
    frame.vanishesAfterRead = note.vanishes = (flags & 0x04) != 0;
    if (flags & 0x08) frame.workMs = note.workMs = WorkTime(in);
    if (flags & 0x10) {
      const int count = 1 + in.U8() % 8;
      for (int i = 0; i < count; ++i) {
        XINPUT_KEYSTROKE event = {};
        const uint8_t code = in.U8();
        event.VirtualKey = code >= 0xF0 ? in.U16() : PAD_CODES[code % PAD_CODES_COUNT];
        event.Flags = in.U8();
        frame.keystrokes.push_back(event);
        run.queued.push_back(event);
      }
    }
    if (flags & 0x20) {
      const uint8_t act = in.U8();
      note.disableFlip = (act & 0x80) != 0;
      note.actStops = (act & 0x40) != 0;
      const DWORD d = act & 0x3Fu;
      note.actDelay = d < 32 ? d : (d - 31) * 32;
    }
    if (flags & 0x40) {
      note.focusMoves = true;
      const uint8_t choice = in.U8();
      note.focus = FocusChoice(choice % FOCUS_CHOICES);
      note.form = (choice / FOCUS_CHOICES) % FRONT_FORMS;
    }
    if (flags & 0x80) {
      const uint8_t desktop = in.U8();
      note.guiFailsFlip = (desktop & 0x01) != 0;
      note.refusalChanges = true;
      note.refusal = (desktop >> 1) & 0x03;
      note.refusalCount = desktop >> 3;
    }
    note.pad = pad;
    const size_t index = frames.size();
    frame.onRead = [index] { OnRead(index); };
    frames.push_back(std::move(frame));
    run.notes.push_back(note);
  }

  fake::PlayFrames(std::move(frames));
  CHECK(fake::RunPollThread(fake::Window(1)) == 0, run.notes.size());
  const DWORD endClock = timeGetTime();

  const std::vector<fake::Call>& calls = fake::Calls();
  const size_t total = run.notes.size();
  std::vector<size_t> reads;  // the call index of every read
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].kind == fake::CallKind::GetState) reads.push_back(i);
  }
  // Every frame is read once, in order. Unless the script stopped the thread
  // first, one more read finds the script over; it fails and asks for the
  // stop, so everything must be up at the end.
  const bool ranOut = reads.size() == total + 1;
  CHECK(ranOut || (run.stopped && !reads.empty() && reads.size() <= total), total);
  const size_t lastRead = reads.back();
  if (ranOut) {
    if (total > 0) CheckCycle(run, lastRead, &run.notes.back(), total - 1);
    run.cycleStart = lastRead;
    CheckCycle(run, calls.size(), nullptr, total);
  } else {
    CheckCycle(run, calls.size(), &run.notes[reads.size() - 1], reads.size() - 1);
  }
  CHECK(run.drained <= run.queued.size(), total);

  // After the stop no read and no wait that runs its time: the thread ends
  // with the sleep it was in, or after a wait within one period.
  const Act stop = ranOut ? Act{lastRead + 1, calls[lastRead].time} : run.stop;
  CHECK(stop.index > lastRead, total);
  // What the engine still holds at the end, Windows refused to let go of at
  // the stop's own try, or the stop held it back while a window that blocks
  // input was in front (or one it could not see); Windows holds nothing else.
  const bool heldBackAtStop = Blocks(run, run.front) || run.guiFails;
  for (int output = 0; output < OUTPUT_COUNT; ++output) {
    if (run.held[output]) {
      CHECK((run.pending[output] && run.lastTryIndex[output] >= stop.index) || heldBackAtStop,
            total);
    }
    if (WindowsHolds(run, output)) CHECK(run.held[output], total);
  }
  int sleepsAfter = 0;
  for (size_t i = stop.index; i < calls.size(); ++i) {
    if (calls[i].kind == fake::CallKind::Wait) CHECK(calls[i].result != WAIT_TIMEOUT, total);
    if (calls[i].kind == fake::CallKind::Sleep) ++sleepsAfter;
  }
  if (calls[stop.index - 1].kind == fake::CallKind::Sleep) {
    CHECK(sleepsAfter == 0, total);
  } else {
    CHECK(sleepsAfter <= 1, total);
    CHECK(static_cast<LONG>(endClock - stop.time) >= 0 && endClock - stop.time <= POLL_PERIOD_MS,
          total);
  }

  // One wake-up per signal: a device change or the stop ends one wait.
  size_t wakeups = 0;
  for (const fake::Call& call : calls)
    wakeups += call.kind == fake::CallKind::Wait && call.result == WAIT_OBJECT_0;
  CHECK(wakeups <= run.changes.size() + 1, total);

  // A device change while the slot is empty makes the thread read at once,
  // or at the end of the empty read's period, never only at the next check.
  for (const Act& change : run.changes) {
    const auto next = std::lower_bound(reads.begin(), reads.end(), change.index);
    if (next == reads.begin() || next == reads.end()) continue;
    const fake::Call& empty = calls[*(next - 1)];
    if (empty.value == ERROR_SUCCESS) continue;
    const size_t frame = static_cast<size_t>(next - 1 - reads.begin());
    const DWORD work = frame < total ? run.notes[frame].workMs : 0;
    const LONG since = static_cast<LONG>(change.time - empty.time);
    if (static_cast<LONG>(work) < 0 || since < 0) continue;  // the clock stepped back
    const DWORD latest = std::max({static_cast<DWORD>(since), POLL_PERIOD_MS, work});
    CHECK(calls[*next].time - empty.time <= latest, total);
  }
  // The thread never ends with the pad rumbling: the last motor call the pad
  // took was a stop.
  CHECK(!run.rumbling && !fake::PadRumbling(), total);
  g_run = nullptr;
  return 0;
}
