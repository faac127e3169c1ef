// A scripted controller for the end-to-end tests: plays a timeline of pad
// states, keystroke events, disconnections and stalls keyed to the time since
// the first state poll, and logs every call with a QueryPerformanceCounter stamp.
// With KORVANE_E2E_EMPTY_READ_MS set, a state poll that finds no controller
// keeps the calling thread busy for that long, as reading an empty slot costs
// CPU on Windows. With KORVANE_E2E_GATE set, the timeline waits for that file:
// until it exists, every state poll finds a connected pad at rest, and the
// first poll after it starts the timeline's clock. With
// KORVANE_E2E_OWN_WINDOWS_ONLY set, a keystroke event is held back (and so
// is the release of a press held back) unless the window under the pointer
// and the one in front are both the tests' own: Korvane's, the recorder's or
// a probe's, so that what Korvane makes of it lands nowhere else. With
// KORVANE_E2E_QUIET set to "FROM TO" (ms since the first poll), the state polls
// in that span write no line, so that a CPU figure taken there leaves out the
// log's own cost; the first poll after it writes one line that sums them up.
//
// Timeline lines (KORVANE_E2E_TIMELINE), times in ms since the first poll:
//   T state BUTTONS LT RT LX LY RX RY   (BUTTONS in hex)
//   T key VK FLAGS                      (VK and FLAGS in hex, queued at T)
//   T disconnect | T connect
//   T stall MS                          (the first state poll at or after T sleeps MS)
//   T gate NAME                         (the steps after it wait for the file named
//                                        KORVANE_E2E_GATE-NAME; their times count
//                                        from the poll that first found it)
// Log lines (KORVANE_E2E_POLL_LOG): "F freq", "B qpc" at the first poll (the
// first with the gate open), "S qpc result" per state poll, "K qpc result vk
// flags" per delivered event, "U qpc vk flags" per event held back, "E qpc
// enable" per XInputEnable, "V qpc left right result" per XInputSetState
// (motor speeds in decimal), "Z qpc ms" per stall, "G qpc name" when a gate of
// the timeline opens, "T qpc" when the thread that polls the state ends, "Q
// first last count" once after the quiet span: the stamps of its first and
// last state poll and how many it had.
#include <windows.h>
#include <xinput.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "resource.h"
#include "test_windows.h"

namespace {

enum class Kind { State, Key, Disconnect, Connect, Stall };

struct Step {
  double timeMs;
  Kind kind;
  XINPUT_GAMEPAD pad;
  WORD vk;
  WORD flags;
  DWORD stallMs;
  int gate;  // the last gate line before it, -1 for none
};

// A gate of the timeline: the file it waits for, and when a poll first found
// it (ms since the first poll), negative while it is closed.
struct Gate {
  std::wstring path;
  std::string name;
  double openMs;
};

CRITICAL_SECTION g_lock;
std::vector<Step> g_steps;
std::vector<Gate> g_gates;
size_t g_nextState = 0;  // index of the first step not yet applied to the pad
size_t g_nextKey = 0;    // index of the first key step not yet delivered
XINPUT_GAMEPAD g_pad = {};
bool g_connected = true;
DWORD g_packet = 0;
LARGE_INTEGER g_freq = {};
LARGE_INTEGER g_base = {};
bool g_started = false;
HANDLE g_log = INVALID_HANDLE_VALUE;
double g_emptyReadMs = 0;
wchar_t g_gate[MAX_PATH] = {};  // empty: no gate
bool g_ownWindowsOnly = false;
std::set<WORD> g_heldBack;                  // presses held back, whose releases are too
DWORD g_pollThread = 0;                     // the thread of the first state poll
double g_quietFromMs = 0, g_quietToMs = 0;  // an empty span: no quiet
long long g_quietFirst = 0, g_quietLast = 0;
unsigned long g_quietPolls = 0;
bool g_quietReported = false;

void Log(const char* text) {
  if (g_log == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(g_log, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
}

long long Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

void LoadTimeline() {
  wchar_t path[MAX_PATH];
  if (GetEnvironmentVariableW(L"KORVANE_E2E_TIMELINE", path, MAX_PATH) == 0) return;
  FILE* file = _wfopen(path, L"r");
  if (!file) return;
  wchar_t gateBase[MAX_PATH] = L"";
  GetEnvironmentVariableW(L"KORVANE_E2E_GATE", gateBase, MAX_PATH);
  char line[256];
  int gate = -1;
  while (fgets(line, sizeof line, file)) {
    Step step = {};
    step.gate = gate;
    char kind[32] = {};
    int used = 0;
    if (line[0] == '#' || sscanf(line, "%lf %31s %n", &step.timeMs, kind, &used) < 2) continue;
    const char* rest = line + used;
    if (strcmp(kind, "state") == 0) {
      unsigned buttons, lt, rt;
      int lx, ly, rx, ry;
      if (sscanf(rest, "%x %u %u %d %d %d %d", &buttons, &lt, &rt, &lx, &ly, &rx, &ry) != 7)
        continue;
      step.kind = Kind::State;
      step.pad.wButtons = static_cast<WORD>(buttons);
      step.pad.bLeftTrigger = static_cast<BYTE>(lt);
      step.pad.bRightTrigger = static_cast<BYTE>(rt);
      step.pad.sThumbLX = static_cast<SHORT>(lx);
      step.pad.sThumbLY = static_cast<SHORT>(ly);
      step.pad.sThumbRX = static_cast<SHORT>(rx);
      step.pad.sThumbRY = static_cast<SHORT>(ry);
    } else if (strcmp(kind, "key") == 0) {
      unsigned vk, flags;
      if (sscanf(rest, "%x %x", &vk, &flags) != 2) continue;
      step.kind = Kind::Key;
      step.vk = static_cast<WORD>(vk);
      step.flags = static_cast<WORD>(flags);
    } else if (strcmp(kind, "disconnect") == 0) {
      step.kind = Kind::Disconnect;
    } else if (strcmp(kind, "connect") == 0) {
      step.kind = Kind::Connect;
    } else if (strcmp(kind, "stall") == 0) {
      if (sscanf(rest, "%lu", &step.stallMs) != 1) continue;
      step.kind = Kind::Stall;
    } else if (strcmp(kind, "gate") == 0) {
      char name[64] = {};
      if (sscanf(rest, "%63s", name) != 1) continue;
      std::wstring path = gateBase;
      path += L"-";
      for (const char* c = name; *c != 0; ++c) path += static_cast<wchar_t>(*c);
      g_gates.push_back(Gate{path, name, -1});
      gate = static_cast<int>(g_gates.size()) - 1;
      continue;
    } else {
      continue;
    }
    g_steps.push_back(step);
  }
  fclose(file);
}

void OpenLog() {
  wchar_t path[MAX_PATH];
  if (GetEnvironmentVariableW(L"KORVANE_E2E_POLL_LOG", path, MAX_PATH) == 0) return;
  g_log = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  QueryPerformanceFrequency(&g_freq);
  char text[64];
  snprintf(text, sizeof text, "F %lld\n", g_freq.QuadPart);
  Log(text);
}

double ElapsedMs(long long now) {
  return static_cast<double>(now - g_base.QuadPart) * 1000.0 / static_cast<double>(g_freq.QuadPart);
}

void ReadSettings() {
  char text[32];
  if (GetEnvironmentVariableA("KORVANE_E2E_EMPTY_READ_MS", text, sizeof text) != 0)
    g_emptyReadMs = atof(text);
  if (GetEnvironmentVariableW(L"KORVANE_E2E_GATE", g_gate, MAX_PATH) == 0) g_gate[0] = 0;
  g_ownWindowsOnly = GetEnvironmentVariableW(L"KORVANE_E2E_OWN_WINDOWS_ONLY", nullptr, 0) != 0;
  if (GetEnvironmentVariableA("KORVANE_E2E_QUIET", text, sizeof text) == 0 ||
      sscanf(text, "%lf %lf", &g_quietFromMs, &g_quietToMs) != 2) {
    g_quietFromMs = g_quietToMs = 0;
  }
}

// Logs a state poll, or counts it while the quiet span lasts.
void LogStatePoll(long long now, DWORD result) {
  const double ms = ElapsedMs(now);
  if (g_started && ms >= g_quietFromMs && ms < g_quietToMs) {
    if (g_quietPolls++ == 0) g_quietFirst = now;
    g_quietLast = now;
    return;
  }
  char text[96];
  if (g_started && ms >= g_quietToMs && g_quietPolls != 0 && !g_quietReported) {
    g_quietReported = true;
    snprintf(text, sizeof text, "Q %lld %lld %lu\n", g_quietFirst, g_quietLast, g_quietPolls);
    Log(text);
  }
  snprintf(text, sizeof text, "S %lld %lu\n", now, static_cast<unsigned long>(result));
  Log(text);
}

bool GateOpen() { return g_gate[0] == 0 || GetFileAttributesW(g_gate) != INVALID_FILE_ATTRIBUTES; }

bool OwnWindow(HWND window) {
  wchar_t name[64] = L"";
  if (window == nullptr || GetClassNameW(GetAncestor(window, GA_ROOT), name, 64) == 0) return false;
  return wcscmp(name, L"" CLASS_NAME_TEXT) == 0 || wcscmp(name, e2e::RECORDER_CLASS) == 0 ||
         wcscmp(name, e2e::PROBE_CLASS) == 0;
}

// Whether an event may be delivered now: a release always follows its
// delivered press, so that nothing stays held down.
bool MayDeliver(WORD vk, WORD flags) {
  if (!g_ownWindowsOnly) return true;
  if (flags & XINPUT_KEYSTROKE_KEYUP) return g_heldBack.erase(vk) == 0;
  POINT cursor = {};
  const bool own = GetCursorPos(&cursor) && OwnWindow(WindowFromPoint(cursor)) &&
                   OwnWindow(GetForegroundWindow());
  if (!own) g_heldBack.insert(vk);
  return own;
}

// Spins, never sleeps: the cost is CPU time on the caller's thread.
void SpendOnEmptyRead() {
  if (g_emptyReadMs <= 0) return;
  LARGE_INTEGER freq;
  QueryPerformanceFrequency(&freq);
  const long long end =
      Now() + static_cast<long long>(g_emptyReadMs * static_cast<double>(freq.QuadPart) / 1000.0);
  while (Now() < end) {
  }
}

// Whether a step is due at `ms`: one behind a gate only once the gate has
// opened, its time counted from then.
bool Due(const Step& step, double ms) {
  if (step.gate < 0) return step.timeMs <= ms;
  Gate& gate = g_gates[static_cast<size_t>(step.gate)];
  if (gate.openMs < 0) {
    if (GetFileAttributesW(gate.path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    gate.openMs = ms;
    char text[128];
    snprintf(text, sizeof text, "G %lld %s\n", Now(), gate.name.c_str());
    Log(text);
  }
  return gate.openMs + step.timeMs <= ms;
}

// Applies every state, connection and stall step that has come due; returns
// the stall to serve now, 0 for none.
DWORD Advance(double ms) {
  DWORD stall = 0;
  for (; g_nextState < g_steps.size() && Due(g_steps[g_nextState], ms); ++g_nextState) {
    const Step& step = g_steps[g_nextState];
    switch (step.kind) {
      case Kind::State:
        g_pad = step.pad;
        ++g_packet;
        break;
      case Kind::Disconnect:
        g_connected = false;
        break;
      case Kind::Connect:
        g_connected = true;
        break;
      case Kind::Stall:
        stall = step.stallMs;
        break;
      case Kind::Key:
        break;
    }
  }
  return stall;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    InitializeCriticalSection(&g_lock);
    OpenLog();
    LoadTimeline();
    ReadSettings();
  } else if (reason == DLL_THREAD_DETACH && g_pollThread != 0 &&
             GetCurrentThreadId() == g_pollThread) {
    // Under the loader lock: no lock of ours, only the log write.
    char text[64];
    snprintf(text, sizeof text, "T %lld\n", Now());
    Log(text);
  }
  return TRUE;
}

extern "C" DWORD WINAPI XInputGetState(DWORD userIndex, XINPUT_STATE* state) {
  EnterCriticalSection(&g_lock);
  long long now = Now();
  char text[96];
  if (!g_started && !GateOpen()) {
    if (userIndex == 0 && state != nullptr) {
      ZeroMemory(state, sizeof *state);
      LogStatePoll(now, ERROR_SUCCESS);
    }
    LeaveCriticalSection(&g_lock);
    return userIndex == 0 && state != nullptr ? ERROR_SUCCESS : ERROR_DEVICE_NOT_CONNECTED;
  }
  if (!g_started) {
    g_started = true;
    g_pollThread = GetCurrentThreadId();
    g_base.QuadPart = now;
    snprintf(text, sizeof text, "B %lld\n", now);
    Log(text);
  }
  const DWORD stall = Advance(ElapsedMs(now));
  if (stall != 0) {
    snprintf(text, sizeof text, "Z %lld %lu\n", now, stall);
    Log(text);
    LeaveCriticalSection(&g_lock);
    Sleep(stall);
    EnterCriticalSection(&g_lock);
    now = Now();
    Advance(ElapsedMs(now));
  }
  DWORD result = ERROR_DEVICE_NOT_CONNECTED;
  if (userIndex == 0 && g_connected && state != nullptr) {
    state->dwPacketNumber = g_packet;
    state->Gamepad = g_pad;
    result = ERROR_SUCCESS;
  }
  LogStatePoll(now, result);
  LeaveCriticalSection(&g_lock);
  if (result != ERROR_SUCCESS) SpendOnEmptyRead();
  return result;
}

extern "C" DWORD WINAPI XInputGetKeystroke(DWORD userIndex, DWORD, XINPUT_KEYSTROKE* keystroke) {
  EnterCriticalSection(&g_lock);
  const long long now = Now();
  DWORD result = ERROR_DEVICE_NOT_CONNECTED;
  if (userIndex == 0 && g_connected && g_started) {
    const double ms = ElapsedMs(now);
    while (g_nextKey < g_steps.size() && g_steps[g_nextKey].kind != Kind::Key) ++g_nextKey;
    result = ERROR_EMPTY;
    while (g_nextKey < g_steps.size() && g_steps[g_nextKey].kind == Kind::Key &&
           Due(g_steps[g_nextKey], ms) && keystroke != nullptr &&
           !MayDeliver(g_steps[g_nextKey].vk, g_steps[g_nextKey].flags)) {
      const Step& step = g_steps[g_nextKey++];
      char text[96];
      snprintf(text, sizeof text, "U %lld %x %x\n", now, step.vk, step.flags);
      Log(text);
      while (g_nextKey < g_steps.size() && g_steps[g_nextKey].kind != Kind::Key) ++g_nextKey;
    }
    if (g_nextKey < g_steps.size() && Due(g_steps[g_nextKey], ms) && keystroke != nullptr) {
      const Step& step = g_steps[g_nextKey++];
      ZeroMemory(keystroke, sizeof *keystroke);
      keystroke->VirtualKey = step.vk;
      keystroke->Flags = step.flags;
      result = ERROR_SUCCESS;
      char text[96];
      snprintf(text, sizeof text, "K %lld %lu %x %x\n", now, result, step.vk, step.flags);
      Log(text);
    }
  }
  LeaveCriticalSection(&g_lock);
  return result;
}

// The motors: taken whenever the pad is connected, as the platform does.
extern "C" DWORD WINAPI XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration) {
  EnterCriticalSection(&g_lock);
  const DWORD result = userIndex == 0 && g_connected && vibration != nullptr
                           ? ERROR_SUCCESS
                           : ERROR_DEVICE_NOT_CONNECTED;
  char text[96];
  snprintf(text, sizeof text, "V %lld %u %u %lu\n", Now(),
           vibration ? vibration->wLeftMotorSpeed : 0u,
           vibration ? vibration->wRightMotorSpeed : 0u, static_cast<unsigned long>(result));
  Log(text);
  LeaveCriticalSection(&g_lock);
  return result;
}

extern "C" void WINAPI XInputEnable(BOOL enable) {
  EnterCriticalSection(&g_lock);
  char text[64];
  snprintf(text, sizeof text, "E %lld %d\n", Now(), enable ? 1 : 0);
  Log(text);
  LeaveCriticalSection(&g_lock);
}
