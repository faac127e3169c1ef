// The fake platform every engine test links against: a scripted controller, a
// virtual millisecond clock that Sleep and waits advance, the UI thread's
// actions at set times, a table of windows and processes, and a record of
// every output call the engine makes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform.h"
#include "poll_loop.h"

namespace fake {

// One reading of controller 0, consumed by one XInputGetState call.
struct Frame {
  bool connected = true;
  // What the read returns when not connected.
  DWORD failure = ERROR_DEVICE_NOT_CONNECTED;
  XINPUT_GAMEPAD pad = {};
  // Events that join the keystroke queue with this reading.
  std::vector<XINPUT_KEYSTROKE> keystrokes = {};
  // The controller vanishes right after this reading, before the drain.
  bool vanishesAfterRead = false;
  // Milliseconds the rest of this cycle takes (a busy UI thread, say).
  DWORD workMs = 0;
  // Runs as the reading is taken: the UI thread acting meanwhile, say.
  std::function<void()> onRead = nullptr;
};

enum class CallKind {
  GetState,
  GetKeystroke,
  SetState,  // the motors
  SendInput,
  PostMessage,
  SendMessage,
  ExecutionState,
  Sleep,
  Wait,  // on the poll thread's wake-up event
  OpenProcess,
  CloseHandle,
};

struct Call {
  CallKind kind;
  DWORD time;     // the virtual clock when the call was made
  INPUT input;    // SendInput
  UINT count;     // SendInput
  int size;       // SendInput
  HWND window;    // PostMessage, SendMessage
  UINT message;   // PostMessage, SendMessage
  WPARAM wParam;  // PostMessage, SendMessage
  LPARAM lParam;  // PostMessage, SendMessage
  DWORD value;    // Sleep, Wait: ms; ExecutionState: flags; GetState/Keystroke/SetState: result
  XINPUT_VIBRATION vibration;  // SetState
  DWORD result;                // Wait: how it ended; SendInput: the records inserted
  // SendInput: whether the record reached the window in front. Windows
  // throws away what is sent while a window of a process above ours is in
  // front and still reports it inserted.
  bool delivered;
};

// Back to a fresh platform: clock at `clock`, no frames, no windows, nothing
// recorded, the engine's flags cleared and anything it holds released.
void Reset(DWORD clock = 1000);
// The poll thread's state that the tests' engine calls and RunPollThread work
// on; Reset makes it afresh, as PollThreadProc does as it starts.
PollThreadState& Poll();

// Frames are read in order; once they run out, the read asks the thread to
// stop as the UI thread does (RequestPollStop) and fails, so a poll loop under
// test ends by itself.
void PlayFrames(std::vector<Frame> frames);
// Plays the same frames again from the first, without copying them.
void RewindFrames();
void QueueKeystrokes(const std::vector<XINPUT_KEYSTROKE>& keystrokes);
void SetConnected(bool connected);
// The controller library lacks XInputSetState: the call fails as the binding
// then answers, and the motors never move.
void SetVibrationMissing(bool missing);
// Whether the pad's motors run: the last speeds it took were not 0. A pad
// that goes away stops them.
bool PadRumbling();
// Each of the engine's sleeps then comes back this many ms early by the clock
// (Sleep and timeGetTime are different clocks on Windows).
void SetEarlyWake(DWORD milliseconds);
// The UI thread acts when the clock reaches `time` during one of the engine's
// sleeps or waits; a signal then ends the wait at that time. Actions run in
// time order; one already due runs as the next sleep or wait begins.
void At(DWORD time, std::function<void()> action);
// CreateEventW then fails, as when the system is out of handles.
void SetCreateEventFails(bool fails);
// For each signal of the engine's event, whether g_stopRequested was already
// set: a thread woken by the stop must find the flag when it looks.
std::vector<bool> StopSetAtSignals();

// Windows and processes for the foreground watch.
HWND Window(int id);
void AddWindow(HWND window, HWND parent, DWORD processId);
void AddProcess(DWORD processId, const std::wstring& imagePath, bool openable = true,
                bool nameReadable = true);
// How a token's integrity level reads: the token cannot be opened (another
// account's process), its label cannot be queried, or the label's SID has no
// sub-authority to hold a level (malformed: Windows gives every label one).
enum class LevelRead { Readable, TokenRefused, QueryFails, NoSubAuthority };
// The integrity level of a process (medium until set) and of our own, and
// how each reads. What SendInput delivers follows the levels themselves,
// readable or not.
void SetIntegrity(DWORD processId, DWORD level, LevelRead read = LevelRead::Readable);
void SetOwnIntegrity(DWORD level, LevelRead read = LevelRead::Readable);
int OpenTokenHandles();
// The focus moves to `window`: it, or the window it leads up to, is in front;
// it is the foreground thread's focus and active window, and the foreground
// window.
void SetFocus(HWND window);
// The window in front without a focused control: the foreground thread's
// focus, active window and the foreground window each given (any may be
// NULL). What Windows blocks follows the first of them that is not NULL.
void SetFront(HWND focus, HWND active, HWND foreground);
// GetGUIThreadInfo then returns failure without writing the record.
void SetGuiThreadInfoFails(bool fails);

// The calls that look at the window in front, apart from the record of
// Calls(): when each was made and how many calls Calls() held by then, so
// that a test can tell which output it came before.
enum class ForegroundKind {
  GuiThreadInfo,
  ForegroundWindow,
  Parent,
  WindowProcess,
  OpenProcess,
  OpenToken,
  TokenInformation,
  ImageName
};
struct ForegroundCall {
  ForegroundKind kind;
  size_t at;  // Calls().size() when it was made
  DWORD time;
};
const std::vector<ForegroundCall>& ForegroundCalls();
// Whether the looks are listed in ForegroundCalls (from Reset: yes). The
// cycle benchmark, which counts them only, leaves the list empty.
void ListForegroundCalls(bool list);
// Every call of the platform the engine made since the last ClearCalls, and
// how many of them looked at the window in front (the ones above), listed
// or not.
long PlatformCallCount();
long ForegroundCallCount();
int OpenProcessHandles();
int OpenProcessCalls();

void SetCursor(LONG x, LONG y, bool fails = false);

// The display under the pointer at `dpi` (96 is 100 %), and the DPI the
// session started with, which system-aware windows keep (another DPI when the
// pointer is on a second display of another scale); 0: the display's. The
// cursor position is the physical one, as this process is per-monitor aware.
void SetDisplay(UINT dpi, UINT systemDpi = 0);
// A window that SetWindowAwareness has not named is DPI unaware.
void SetWindowAwareness(HWND window, DPI_AWARENESS awareness);
// The calls that tell a window's DPI awareness and convert a point for it are
// missing from the table of optional calls (before Windows 10 1607); Reset
// puts the fake's in. A test may also take one of them out of the table.
void SetDpiCallsMissing(bool missing);

// SendInput then inserts nothing and returns 0 for each record that `refuses`
// returns true for, as while a window of higher rights is in front. It is
// asked once per record, in order, so it may count; empty: all go in.
using Refusal = std::function<bool(const INPUT&)>;
void SetRefusal(Refusal refuses);
// Refuses the next `count` records that `matches` takes, then none.
Refusal RefuseNext(int count, std::function<bool(const INPUT&)> matches);

// The button or key of a record, the same for its press and its release
// (mouse: 0x10000 | the down flag | mouseData << 24; key: the virtual key),
// and whether it lets go; 0 for pointer and wheel records.
DWORD ButtonOutput(const INPUT& input, bool* up);
// What Windows holds down, from the records it was delivered: the
// ButtonOutput of each, in the order they went down.
const std::vector<DWORD>& Holding();

// Calls the engine made, in order.
const std::vector<Call>& Calls();
std::vector<Call> CallsOf(CallKind kind);
std::vector<INPUT> Inputs();  // every record sent, refused or not
// Forgets the recorded calls and signals, keeping their capacity.
void ClearCalls();

// Runs the poll thread's procedure on this thread until it returns.
unsigned RunPollThread(HWND mainWindow = Window(1));

}  // namespace fake
