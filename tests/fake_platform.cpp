// The fake platform's state and its stand-ins for the Win32 and XInput calls.
// On Windows the engine calls through import pointers, so the fake defines
// those pointers itself and the import libraries' members are never used.
#include "fake_platform.h"

#ifdef _WIN32
#include "fake_import.h"
#endif

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <iterator>
#include <map>

#include "buttons.h"
#include "foreground.h"
#include "messages.h"
#include "motion.h"
#include "optional_calls.h"
#include "poll_loop.h"
#include "rumble.h"

namespace fake {
namespace {

struct Process {
  std::wstring imagePath;
  bool openable = true;
  bool nameReadable = true;
  DWORD level = SECURITY_MANDATORY_MEDIUM_RID;
  LevelRead levelRead = LevelRead::Readable;
};

struct WindowEntry {
  HWND parent;
  DWORD processId;
};

struct Timed {
  DWORD time;
  std::function<void()> action;
};

struct State {
  DWORD clock = 1000;
  DWORD earlyWake = 0;
  std::vector<Timed> timed;  // in time order
  bool createEventFails = false;
  bool manualReset = false;  // how the engine made its event
  bool signalled = false;
  std::vector<bool> stopSetAtSignals;
  std::vector<Frame> frames;
  size_t nextFrame = 0;
  bool connected = true;
  bool vibrationMissing = false;
  bool rumbling = false;
  std::vector<XINPUT_KEYSTROKE> queue;
  size_t queueHead = 0;
  bool vanishPending = false;
  std::map<HWND, WindowEntry> windows;
  std::map<DWORD, Process> processes;
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND foreground = nullptr;
  bool guiInfoFails = false;
  POINT cursor = {0, 0};
  bool cursorFails = false;
  UINT displayDpi = 96;
  UINT systemDpi = 96;
  std::map<HWND, DPI_AWARENESS> awareness;
  int openHandles = 0;
  int openCalls = 0;
  int openTokens = 0;
  DWORD ownLevel = SECURITY_MANDATORY_MEDIUM_RID;
  LevelRead ownLevelRead = LevelRead::Readable;
  std::vector<DWORD> holding;
  Refusal refusal = nullptr;
  std::vector<Call> calls;
  bool pollRunning = false;
};

// One object made before main: every fake reaches it in one load, where a
// static made on first use cost a call and a guard test each time and
// outweighed the engine in the cycle benchmark. Of the runtime's own calls
// that may come before main on Windows, Sleep and CreateEventW read only
// pollRunning, still false, and go to the system; the rest never look.
State g_state;

State& S() { return g_state; }

// Process handles are addresses of these slots, far from any real handle.
DWORD g_handleSlots[64];

bool IsFakeHandle(HANDLE handle) {
  const auto* p = static_cast<const DWORD*>(handle);
  return p >= g_handleSlots && p < g_handleSlots + 64;
}

// Token handles likewise; the last slot is our own process's token.
constexpr DWORD OWN_TOKEN = 64;
DWORD g_tokenSlots[OWN_TOKEN + 1];

bool IsFakeToken(HANDLE handle) {
  const auto* p = static_cast<const DWORD*>(handle);
  return p >= g_tokenSlots && p <= g_tokenSlots + OWN_TOKEN;
}

// What GetCurrentProcess returns on the platform.
HANDLE OwnProcess() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)); }

HWND TopLevelOf(HWND window) {
  for (auto found = S().windows.find(window);
       found != S().windows.end() && found->second.parent != nullptr;
       found = S().windows.find(window)) {
    window = found->second.parent;
  }
  return window;
}

// A window of a process above our level is in front: Windows throws away
// what is sent. No window, or one that has gone, blocks nothing.
bool ForegroundBlocksInput() {
  const HWND front = S().focus != nullptr    ? S().focus
                     : S().active != nullptr ? S().active
                                             : S().foreground;
  const auto window = S().windows.find(TopLevelOf(front));
  if (window == S().windows.end()) return false;
  const auto process = S().processes.find(window->second.processId);
  return process != S().processes.end() && process->second.level > S().ownLevel;
}

void Deliver(const INPUT& input) {
  bool up = false;
  const DWORD output = ButtonOutput(input, &up);
  if (output == 0) return;
  std::vector<DWORD>& holding = S().holding;
  const auto held = std::find(holding.begin(), holding.end(), output);
  if (up && held != holding.end()) holding.erase(held);
  if (!up && held == holding.end()) holding.push_back(output);
}

// The one event the engine makes.
DWORD g_eventSlot;
HANDLE FakeEvent() { return &g_eventSlot; }

// Where a sleep or wait of `milliseconds` begun now ends by the clock.
DWORD WakeTime(DWORD milliseconds) {
  return S().clock + (milliseconds > S().earlyWake ? milliseconds - S().earlyWake : 0);
}

// Runs the actions due by `until`, in time order, moving the clock to each;
// with endOnSignal, stops as soon as one has signalled the event.
bool RunActionsUntil(DWORD until, bool endOnSignal) {
  State& s = S();
  while (!s.timed.empty() && static_cast<LONG>(s.timed.front().time - until) <= 0) {
    if (static_cast<LONG>(s.timed.front().time - s.clock) > 0) s.clock = s.timed.front().time;
    const std::function<void()> action = std::move(s.timed.front().action);
    s.timed.erase(s.timed.begin());
    action();
    if (endOnSignal && s.signalled) return true;
  }
  return false;
}

// Every call of the platform is counted, and one that looks at the window in
// front is counted and listed apart. Kept beside State, not in it: a count
// is then one add in each fake, and the cycle benchmark, which lists
// nothing, times the engine rather than the counting.
long g_platformCalls = 0;
long g_foregroundCallCount = 0;
bool g_listForegroundCalls = true;
std::vector<ForegroundCall> g_foregroundCalls;

void Count() { ++g_platformCalls; }
void CountForeground(ForegroundKind kind) {
  Count();
  ++g_foregroundCallCount;
  if (!g_listForegroundCalls) return;
  // Written in place: a record built aside and copied in was read back
  // before its parts had been stored, which stalled every look.
  ForegroundCall& call = g_foregroundCalls.emplace_back();
  call.kind = kind;
  call.at = S().calls.size();
  call.time = S().clock;
}

Call& Record(CallKind kind) {
  S().calls.push_back(Call{});
  Call& call = S().calls.back();
  call.kind = kind;
  call.time = S().clock;
  return call;
}

// SendMessageW acts like the UI thread's handler of the gesture message,
// which clears g_disabled before the send returns.
void HandleSentMessage(UINT message) {
  if (message == WMU_GESTURE_ENABLE) g_disabled = 0;
}

}  // namespace

void Reset(DWORD clock) {
  State& s = S();
  s.refusal = nullptr;
  s.clock = clock;
  s.earlyWake = 0;
  s.timed.clear();
  s.createEventFails = false;
  s.manualReset = false;
  s.signalled = false;
  s.stopSetAtSignals.clear();
  s.frames.clear();
  s.nextFrame = 0;
  s.connected = true;
  s.vibrationMissing = false;
  s.rumbling = false;
  s.queue.clear();
  s.queueHead = 0;
  s.vanishPending = false;
  s.windows.clear();
  s.processes.clear();
  s.focus = nullptr;
  s.active = nullptr;
  s.foreground = nullptr;
  s.guiInfoFails = false;
  g_foregroundCalls.clear();
  g_foregroundCalls.reserve(1 << 16);
  g_listForegroundCalls = true;
  g_foregroundCallCount = 0;
  g_platformCalls = 0;
  s.cursor = POINT{0, 0};
  s.cursorFails = false;
  s.displayDpi = 96;
  s.systemDpi = 96;
  s.awareness.clear();
  SetDpiCallsMissing(false);
  s.openHandles = 0;
  s.openCalls = 0;
  s.openTokens = 0;
  s.ownLevel = SECURITY_MANDATORY_MEDIUM_RID;
  s.ownLevelRead = LevelRead::Readable;
  s.holding.clear();
  s.holding.reserve(64);
  s.calls.clear();
  s.calls.reserve(1 << 16);
  s.queue.reserve(1 << 12);
  g_disabled = 0;
  g_stopRequested = 0;
  Poll() = PollThreadState{};
  Poll().foreground.ownIntegrityLevel = SECURITY_MANDATORY_MEDIUM_RID;
  StartForegroundCycle(Poll().foreground, Window(1));
}

PollThreadState& Poll() {
  static PollThreadState poll;
  return poll;
}

void PlayFrames(std::vector<Frame> frames) {
  S().frames = std::move(frames);
  S().nextFrame = 0;
}

void RewindFrames() { S().nextFrame = 0; }

void QueueKeystrokes(const std::vector<XINPUT_KEYSTROKE>& keystrokes) {
  State& s = S();
  if (s.queueHead == s.queue.size()) {
    s.queue.clear();
    s.queueHead = 0;
  }
  s.queue.insert(s.queue.end(), keystrokes.begin(), keystrokes.end());
}

void SetConnected(bool connected) {
  S().connected = connected;
  S().rumbling = S().rumbling && connected;
}
void SetEarlyWake(DWORD milliseconds) { S().earlyWake = milliseconds; }
void SetVibrationMissing(bool missing) { S().vibrationMissing = missing; }
bool PadRumbling() { return S().rumbling; }

void At(DWORD time, std::function<void()> action) {
  std::vector<Timed>& timed = S().timed;
  auto later = timed.begin();
  while (later != timed.end() && static_cast<LONG>(later->time - time) <= 0) ++later;
  timed.insert(later, Timed{time, std::move(action)});
}

void SetCreateEventFails(bool fails) { S().createEventFails = fails; }
std::vector<bool> StopSetAtSignals() { return S().stopSetAtSignals; }

HWND Window(int id) { return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x10000 + 0x10 * id)); }

void AddWindow(HWND window, HWND parent, DWORD processId) {
  S().windows[window] = WindowEntry{parent, processId};
}

void AddProcess(DWORD processId, const std::wstring& imagePath, bool openable, bool nameReadable) {
  Process& process = S().processes[processId];
  process.imagePath = imagePath;
  process.openable = openable;
  process.nameReadable = nameReadable;
}

void SetIntegrity(DWORD processId, DWORD level, LevelRead read) {
  Process& process = S().processes[processId];
  process.level = level;
  process.levelRead = read;
}

void SetOwnIntegrity(DWORD level, LevelRead read) {
  S().ownLevel = level;
  S().ownLevelRead = read;
}

int OpenTokenHandles() { return S().openTokens; }

void SetFocus(HWND window) { SetFront(window, window, window); }

void SetFront(HWND focus, HWND active, HWND foreground) {
  S().focus = focus;
  S().active = active;
  S().foreground = foreground;
}

const std::vector<ForegroundCall>& ForegroundCalls() { return g_foregroundCalls; }
long PlatformCallCount() { return g_platformCalls; }
void ListForegroundCalls(bool list) { g_listForegroundCalls = list; }
long ForegroundCallCount() { return g_foregroundCallCount; }
void SetGuiThreadInfoFails(bool fails) { S().guiInfoFails = fails; }
int OpenProcessHandles() { return S().openHandles; }
int OpenProcessCalls() { return S().openCalls; }

void SetCursor(LONG x, LONG y, bool fails) {
  S().cursor = POINT{x, y};
  S().cursorFails = fails;
}

void SetDisplay(UINT dpi, UINT systemDpi) {
  S().displayDpi = dpi;
  S().systemDpi = systemDpi != 0 ? systemDpi : dpi;
}

void SetWindowAwareness(HWND window, DPI_AWARENESS awareness) { S().awareness[window] = awareness; }

void SetRefusal(Refusal refuses) { S().refusal = std::move(refuses); }

Refusal RefuseNext(int count, std::function<bool(const INPUT&)> matches) {
  return [count, matches = std::move(matches)](const INPUT& input) mutable {
    if (count == 0 || !matches(input)) return false;
    --count;
    return true;
  };
}

DWORD ButtonOutput(const INPUT& input, bool* up) {
  const DWORD MOUSE_UPS =
      MOUSEEVENTF_LEFTUP | MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_MIDDLEUP | MOUSEEVENTF_XUP;
  if (input.type == INPUT_KEYBOARD) {
    *up = (input.ki.dwFlags & KEYEVENTF_KEYUP) != 0;
    return input.ki.wVk;
  }
  const DWORD flags = input.mi.dwFlags;
  *up = (flags & MOUSE_UPS) != 0;
  if (flags == MOUSEEVENTF_MOVE || flags == MOUSEEVENTF_WHEEL) return 0;
  // Each button's up flag is its down flag shifted left by one.
  return 0x10000 | (*up ? flags >> 1 : flags) | input.mi.mouseData << 24;
}

const std::vector<DWORD>& Holding() { return S().holding; }

const std::vector<Call>& Calls() { return S().calls; }

std::vector<Call> CallsOf(CallKind kind) {
  std::vector<Call> result;
  for (const Call& call : S().calls) {
    if (call.kind == kind) result.push_back(call);
  }
  return result;
}

std::vector<INPUT> Inputs() {
  std::vector<INPUT> result;
  for (const Call& call : S().calls) {
    if (call.kind == CallKind::SendInput) result.push_back(call.input);
  }
  return result;
}

void ClearCalls() {
  S().calls.clear();
  g_foregroundCalls.clear();
  g_foregroundCallCount = 0;
  g_platformCalls = 0;
  S().stopSetAtSignals.clear();
}

unsigned RunPollThread(HWND mainWindow) {
  S().pollRunning = true;
  const unsigned result = PollUntilStopped(mainWindow, Poll());
  S().pollRunning = false;
  return result;
}

}  // namespace fake

using fake::CallKind;
using fake::Count;
using fake::CountForeground;
using fake::ForegroundKind;
using fake::Record;
using fake::S;

#ifdef _WIN32
#define FAKE(ret, name, params) static ret WINAPI Fake_##name params
#else
#define FAKE(ret, name, params) extern "C" ret name params
#endif

extern "C" DWORD WINAPI XInputGetState(DWORD userIndex, XINPUT_STATE* state) {
  fake::State& s = S();
  Count();
  const size_t callIndex = s.calls.size();
  Record(CallKind::GetState);
  DWORD result = ERROR_DEVICE_NOT_CONNECTED;
  if (userIndex == 0 && s.nextFrame < s.frames.size()) {
    const fake::Frame& frame = s.frames[s.nextFrame++];
    if (frame.onRead) frame.onRead();
    s.connected = frame.connected;
    if (!frame.connected) s.rumbling = false;
    result = frame.failure;
    if (frame.connected) {
      state->dwPacketNumber = static_cast<DWORD>(s.nextFrame);
      state->Gamepad = frame.pad;
      result = ERROR_SUCCESS;
    }
    fake::QueueKeystrokes(frame.keystrokes);
    s.vanishPending = frame.vanishesAfterRead;
    s.clock += frame.workMs;
  } else if (userIndex == 0) {
    RequestPollStop();
  }
  s.calls[callIndex].value = result;
  return result;
}

extern "C" DWORD WINAPI XInputGetKeystroke(DWORD userIndex, DWORD reserved,
                                           XINPUT_KEYSTROKE* keystroke) {
  fake::State& s = S();
  Count();
  if (s.vanishPending) {
    s.connected = false;
    s.rumbling = false;
    s.vanishPending = false;
  }
  DWORD result = ERROR_EMPTY;
  if (userIndex != 0 || reserved != 1 || !s.connected) {
    result = ERROR_DEVICE_NOT_CONNECTED;
  } else if (s.queueHead < s.queue.size()) {
    *keystroke = s.queue[s.queueHead++];
    result = ERROR_SUCCESS;
  }
  Record(CallKind::GetKeystroke).value = result;
  return result;
}

extern "C" void WINAPI XInputEnable(BOOL) {}

extern "C" DWORD WINAPI XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration) {
  fake::State& s = S();
  fake::Call& call = Record(CallKind::SetState);
  call.vibration = *vibration;
  call.value = ERROR_DEVICE_NOT_CONNECTED;
  if (userIndex == 0 && s.connected && !s.vibrationMissing) {
    s.rumbling = vibration->wLeftMotorSpeed != 0 || vibration->wRightMotorSpeed != 0;
    call.value = ERROR_SUCCESS;
  }
  return call.value;
}

FAKE(UINT, SendInput, (UINT count, INPUT* inputs, int size)) {
  Count();
  fake::Call& call = Record(CallKind::SendInput);
  call.count = count;
  call.size = size;
  if (count >= 1) call.input = inputs[0];
  const bool refused = count >= 1 && S().refusal && S().refusal(inputs[0]);
  call.result = refused ? 0 : count;
  call.delivered = count >= 1 && !refused && !fake::ForegroundBlocksInput();
  if (call.delivered) fake::Deliver(inputs[0]);
  return call.result;
}

FAKE(UINT, MapVirtualKeyW, (UINT code, UINT mapType)) {
  Count();
  if (mapType != MAPVK_VK_TO_VSC) return 0;
  switch (code) {
    case VK_BACK:
      return 0x0E;
    case VK_RETURN:
      return 0x1C;
    case VK_MENU:
      return 0x38;
    case VK_ESCAPE:
      return 0x01;
    case VK_LEFT:
      return 0x4B;
    case VK_UP:
      return 0x48;
    case VK_RIGHT:
      return 0x4D;
    case VK_DOWN:
      return 0x50;
    case VK_LWIN:
      return 0x1005B;  // wider than wScan: only the low 16 bits go in
    default:
      return 0;  // the media keys: no scan code
  }
}

static void RecordMessage(CallKind kind, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Count();
  fake::Call& call = Record(kind);
  call.window = window;
  call.message = message;
  call.wParam = wParam;
  call.lParam = lParam;
}

FAKE(BOOL, PostMessageW, (HWND window, UINT message, WPARAM wParam, LPARAM lParam)) {
  RecordMessage(CallKind::PostMessage, window, message, wParam, lParam);
  return TRUE;
}

FAKE(LRESULT, SendMessageW, (HWND window, UINT message, WPARAM wParam, LPARAM lParam)) {
  RecordMessage(CallKind::SendMessage, window, message, wParam, lParam);
  fake::HandleSentMessage(message);
  return 0;
}

FAKE(BOOL, GetCursorPos, (POINT * point)) {
  Count();
  if (S().cursorFails) return FALSE;
  *point = S().cursor;
  return TRUE;
}

// A window's awareness context is its awareness, offset so that no context is
// null.
constexpr intptr_t CONTEXT_BASE = 0x7000;

static DPI_AWARENESS_CONTEXT WINAPI FakeWindowDpiAwarenessContext(HWND window) {
  Count();
  if (window == nullptr) return nullptr;
  const auto found = S().awareness.find(window);
  const DPI_AWARENESS awareness =
      found == S().awareness.end() ? DPI_AWARENESS_UNAWARE : found->second;
  return reinterpret_cast<DPI_AWARENESS_CONTEXT>(CONTEXT_BASE + awareness);
}

static DPI_AWARENESS WINAPI FakeAwarenessFromContext(DPI_AWARENESS_CONTEXT context) {
  Count();
  const intptr_t value = reinterpret_cast<intptr_t>(context) - CONTEXT_BASE;
  if (value < DPI_AWARENESS_UNAWARE || value > DPI_AWARENESS_PER_MONITOR_AWARE) {
    return DPI_AWARENESS_INVALID;
  }
  return static_cast<DPI_AWARENESS>(value);
}

// Scales a physical coordinate of the display to a window's DPI, to the nearest.
static LONG ToWindowDpi(LONG physical, UINT windowDpi) {
  const long long scaled = static_cast<long long>(physical) * windowDpi;
  const long long half = S().displayDpi / 2;
  return static_cast<LONG>(scaled >= 0 ? (scaled + half) / S().displayDpi
                                       : -((-scaled + half) / S().displayDpi));
}

// The window's logical coordinates: 96 DPI for an unaware window, the
// session's DPI for a system-aware one, the display's own for a per-monitor
// aware one.
static BOOL WINAPI FakePhysicalToLogicalPerMonitor(HWND window, POINT* point) {
  const DPI_AWARENESS awareness = FakeAwarenessFromContext(FakeWindowDpiAwarenessContext(window));
  if (awareness == DPI_AWARENESS_INVALID) return FALSE;
  const UINT windowDpi = awareness == DPI_AWARENESS_UNAWARE        ? 96
                         : awareness == DPI_AWARENESS_SYSTEM_AWARE ? S().systemDpi
                                                                   : S().displayDpi;
  point->x = ToWindowDpi(point->x, windowDpi);
  point->y = ToWindowDpi(point->y, windowDpi);
  return TRUE;
}

namespace fake {

// The engine's optional calls: the three that tell a window's DPI awareness
// and convert a point for it are the fake's, unless set missing; the engine
// calls no other.
void SetDpiCallsMissing(bool missing) {
  g_optionalCalls = {};
  if (missing) return;
  g_optionalCalls.GetWindowDpiAwarenessContext = &FakeWindowDpiAwarenessContext;
  g_optionalCalls.GetAwarenessFromDpiAwarenessContext = &FakeAwarenessFromContext;
  g_optionalCalls.PhysicalToLogicalPointForPerMonitorDPI = &FakePhysicalToLogicalPerMonitor;
}

}  // namespace fake

FAKE(BOOL, GetGUIThreadInfo, (DWORD threadId, GUITHREADINFO* info)) {
  CountForeground(ForegroundKind::GuiThreadInfo);
  if (S().guiInfoFails || threadId != 0 || info->cbSize != sizeof(GUITHREADINFO)) return FALSE;
  info->hwndFocus = S().focus;
  info->hwndActive = S().active;
  return TRUE;
}

FAKE(HWND, GetForegroundWindow, ()) {
  CountForeground(ForegroundKind::ForegroundWindow);
  return S().foreground;
}

FAKE(HWND, GetParent, (HWND window)) {
  CountForeground(ForegroundKind::Parent);
  const auto found = S().windows.find(window);
  return found == S().windows.end() ? nullptr : found->second.parent;
}

FAKE(DWORD, GetWindowThreadProcessId, (HWND window, DWORD* processId)) {
  CountForeground(ForegroundKind::WindowProcess);
  const auto found = S().windows.find(window);
  if (found == S().windows.end()) return 0;
  if (processId) *processId = found->second.processId;
  return 0x700 + found->second.processId;  // a thread id, never 0
}

FAKE(DWORD, SetThreadExecutionState, (DWORD flags)) {
  Count();
  Record(CallKind::ExecutionState).value = flags;
  return 1;
}

FAKE(HANDLE, OpenProcess, (DWORD access, BOOL inherit, DWORD processId)) {
  CountForeground(ForegroundKind::OpenProcess);
  Record(CallKind::OpenProcess).value = access;
  ++S().openCalls;
  const auto found = S().processes.find(processId);
  if (found == S().processes.end() || !found->second.openable || inherit ||
      access != PROCESS_QUERY_LIMITED_INFORMATION) {
    return nullptr;
  }
  ++S().openHandles;
  fake::g_handleSlots[processId % 64] = processId;
  return &fake::g_handleSlots[processId % 64];
}

FAKE(BOOL, QueryFullProcessImageNameW, (HANDLE process, DWORD flags, WCHAR* name, DWORD* size)) {
  CountForeground(ForegroundKind::ImageName);
  if (!fake::IsFakeHandle(process) || flags != 0) return FALSE;
  const auto found = S().processes.find(*static_cast<DWORD*>(process));
  if (found == S().processes.end() || !found->second.nameReadable) return FALSE;
  const std::wstring& path = found->second.imagePath;
  // Like the platform: a path that does not fit with its terminator fails.
  if (path.size() + 1 > *size) return FALSE;
  path.copy(name, path.size());
  name[path.size()] = L'\0';
  *size = static_cast<DWORD>(path.size());
  return TRUE;
}

#ifdef _WIN32
// Calls the fake does not answer (the test runtime's own: its threads, its
// handles) go to the system's function of that name.
template <typename Function>
static Function Real(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}
#define REAL(name) static const auto real = Real<decltype(&Fake_##name)>(#name)
#endif

// The token of our own process or of one the fake opened, as far as the
// process's level reads; only the query right is asked for.
FAKE(BOOL, OpenProcessToken, (HANDLE process, DWORD access, HANDLE* token)) {
  fake::State& s = S();
  if (process == fake::OwnProcess()) {
    Count();
  } else {
    CountForeground(ForegroundKind::OpenToken);
  }
  DWORD slot = fake::OWN_TOKEN;
  fake::LevelRead read = s.ownLevelRead;
  if (process != fake::OwnProcess()) {
    if (!fake::IsFakeHandle(process)) return FALSE;
    const DWORD processId = *static_cast<DWORD*>(process);
    const auto found = s.processes.find(processId);
    if (found == s.processes.end()) return FALSE;
    read = found->second.levelRead;
    slot = processId % 64;
    fake::g_tokenSlots[slot] = processId;
  }
  if (access != TOKEN_QUERY || read == fake::LevelRead::TokenRefused) return FALSE;
  ++s.openTokens;
  *token = &fake::g_tokenSlots[slot];
  return TRUE;
}

// The mandatory label as the platform writes it: the record, then the SID it
// points at, S-1-16-level (revision 1, one sub-authority, authority 16).
FAKE(BOOL, GetTokenInformation,
     (HANDLE token, TOKEN_INFORMATION_CLASS infoClass, void* info, DWORD length, DWORD* returned)) {
  fake::State& s = S();
  if (token == &fake::g_tokenSlots[fake::OWN_TOKEN]) {
    Count();
  } else {
    CountForeground(ForegroundKind::TokenInformation);
  }
  if (!fake::IsFakeToken(token) || infoClass != TokenIntegrityLevel) return FALSE;
  DWORD level = s.ownLevel;
  fake::LevelRead read = s.ownLevelRead;
  if (token != &fake::g_tokenSlots[fake::OWN_TOKEN]) {
    const fake::Process& process = s.processes[*static_cast<DWORD*>(token)];
    level = process.level;
    read = process.levelRead;
  }
  if (read == fake::LevelRead::QueryFails) return FALSE;
  const BYTE sub = read == fake::LevelRead::NoSubAuthority ? 0 : 1;
  // Revision, sub-authority count, the mandatory label authority, the level.
  const BYTE sid[] = {1,
                      sub,
                      0,
                      0,
                      0,
                      0,
                      0,
                      16,
                      BYTE(level),
                      BYTE(level >> 8),
                      BYTE(level >> 16),
                      BYTE(level >> 24)};
  *returned = sizeof(TOKEN_MANDATORY_LABEL) + sizeof(sid);
  if (length < *returned) return FALSE;
  auto* label = static_cast<TOKEN_MANDATORY_LABEL*>(info);
  BYTE* sidAt = static_cast<BYTE*>(info) + sizeof(TOKEN_MANDATORY_LABEL);
  std::copy(std::begin(sid), std::end(sid), sidAt);
  label->Label.Sid = sidAt;
  label->Label.Attributes = 0x20;  // SE_GROUP_INTEGRITY
  return TRUE;
}

FAKE(BOOL, CloseHandle, (HANDLE handle)) {
  if (fake::IsFakeToken(handle)) {
    --S().openTokens;
    return TRUE;
  }
  if (!fake::IsFakeHandle(handle)) {
#ifdef _WIN32
    REAL(CloseHandle);
    return real(handle);
#else
    return FALSE;
#endif
  }
  Count();
  Record(CallKind::CloseHandle);
  --S().openHandles;
  return TRUE;
}

FAKE(void, Sleep, (DWORD milliseconds)) {
#ifdef _WIN32
  // Only the engine's sleeps are virtual; the test runtime's are real.
  if (!S().pollRunning) {
    REAL(Sleep);
    real(milliseconds);
    return;
  }
#endif
  Count();
  Record(CallKind::Sleep).value = milliseconds;
  const DWORD until = fake::WakeTime(milliseconds);
  fake::RunActionsUntil(until, false);
  S().clock = until;
}

// The engine's one event, made on the poll thread; every other caller gets a
// real one.
FAKE(HANDLE, CreateEventW,
     (SECURITY_ATTRIBUTES * attributes, BOOL manualReset, BOOL initialState, const WCHAR* name)) {
#ifdef _WIN32
  if (!S().pollRunning) {
    REAL(CreateEventW);
    return real(attributes, manualReset, initialState, name);
  }
#else
  (void)attributes;
  (void)name;
#endif
  Count();
  if (S().createEventFails) return nullptr;
  S().manualReset = manualReset != FALSE;
  S().signalled = initialState != FALSE;
  return fake::FakeEvent();
}

FAKE(BOOL, SetEvent, (HANDLE event)) {
  if (event != fake::FakeEvent()) {
#ifdef _WIN32
    REAL(SetEvent);
    return real(event);
#else
    return FALSE;
#endif
  }
  Count();
  S().signalled = true;
  S().stopSetAtSignals.push_back(g_stopRequested.load() != 0);
  return TRUE;
}

// Waits on the engine's event by the virtual clock; a wait on no handle fails
// at once, as on the platform.
FAKE(DWORD, WaitForSingleObject, (HANDLE handle, DWORD milliseconds)) {
  if (handle != fake::FakeEvent() && handle != nullptr) {
#ifdef _WIN32
    REAL(WaitForSingleObject);
    return real(handle, milliseconds);
#else
    return WAIT_FAILED;
#endif
  }
  Count();
  const size_t callIndex = S().calls.size();
  Record(CallKind::Wait).value = milliseconds;
  DWORD result = WAIT_FAILED;
  if (handle != nullptr) {
    result = WAIT_OBJECT_0;
    const DWORD until = fake::WakeTime(milliseconds);
    if (!S().signalled && !fake::RunActionsUntil(until, true)) {
      S().clock = until;
      result = WAIT_TIMEOUT;
    } else if (!S().manualReset) {
      S().signalled = false;
    }
  }
  S().calls[callIndex].result = result;
  return result;
}

FAKE(DWORD, timeGetTime, ()) {
  Count();
  return S().clock;
}

#ifndef _WIN32
// Windows supplies these two itself; elsewhere the fake does, with the same
// meaning: case-blind comparison and the part after the last separator.
extern "C" int lstrcmpiW(const WCHAR* a, const WCHAR* b) {
  for (;; ++a, ++b) {
    const wint_t ca = std::towlower(static_cast<wint_t>(*a));
    const wint_t cb = std::towlower(static_cast<wint_t>(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

extern "C" HANDLE GetCurrentProcess() { return fake::OwnProcess(); }

// A SID's head is its revision, its count of sub-authorities and six bytes of
// authority; the sub-authorities follow as 32-bit values.
extern "C" UCHAR* GetSidSubAuthorityCount(PSID sid) { return static_cast<UCHAR*>(sid) + 1; }

extern "C" DWORD* GetSidSubAuthority(PSID sid, DWORD index) {
  return reinterpret_cast<DWORD*>(static_cast<BYTE*>(sid) + 8) + index;
}

extern "C" WCHAR* PathFindFileNameW(const WCHAR* path) {
  const WCHAR* name = path;
  for (const WCHAR* p = path; *p != 0; ++p) {
    if ((*p == L'\\' || *p == L'/' || *p == L':') && p[1] != 0) name = p + 1;
  }
  return const_cast<WCHAR*>(name);
}
#endif

#ifdef _WIN32
// The engine's calls go through these pointers, which resolve to the fakes.
FAKE_IMPORT(SendInput, 12)
FAKE_IMPORT(MapVirtualKeyW, 8)
FAKE_IMPORT(PostMessageW, 16)
FAKE_IMPORT(SendMessageW, 16)
FAKE_IMPORT(GetCursorPos, 4)
FAKE_IMPORT(GetGUIThreadInfo, 8)
FAKE_IMPORT(GetForegroundWindow, 0)
FAKE_IMPORT(GetParent, 4)
FAKE_IMPORT(GetWindowThreadProcessId, 8)
FAKE_IMPORT(SetThreadExecutionState, 4)
FAKE_IMPORT(OpenProcess, 12)
FAKE_IMPORT(QueryFullProcessImageNameW, 16)
FAKE_IMPORT(CloseHandle, 4)
FAKE_IMPORT(OpenProcessToken, 12)
FAKE_IMPORT(GetTokenInformation, 20)
FAKE_IMPORT(Sleep, 4)
FAKE_IMPORT(CreateEventW, 16)
FAKE_IMPORT(SetEvent, 4)
FAKE_IMPORT(WaitForSingleObject, 8)
FAKE_IMPORT(timeGetTime, 0)
#endif
