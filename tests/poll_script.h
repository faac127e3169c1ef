// Scripts for the poll-loop tests and what they read back from the fake: a
// wheel that shows each mapping cycle's elapsed time, each read's time, and
// each button or key record with what became of it.
#pragma once

#include <vector>

#include "buttons.h"
#include "fake_platform.h"

namespace pollscript {

// The desktop the poll-loop tests play on: another program, the media
// shell, and two programs run as administrator (one with an owned dialog).
const HWND OTHER_PROGRAM = fake::Window(2);
const HWND MEDIA_SHELL = fake::Window(3);
const HWND BLOCKING = fake::Window(4);
const HWND BLOCKING_DIALOG = fake::Window(5);  // owned by BLOCKING
const HWND OTHER_BLOCKING = fake::Window(6);
constexpr DWORD BLOCKING_PID = 7;
constexpr DWORD OTHER_BLOCKING_PID = 6;

// A fresh fake with that desktop, its clock at `clock`, the focus in
// `focus` (none by default).
inline void SetUpDesktop(DWORD clock = 1000, HWND focus = nullptr) {
  fake::Reset(clock);
  fake::AddProcess(8, L"C:\\Windows\\explorer.exe");
  fake::AddWindow(OTHER_PROGRAM, nullptr, 8);
  fake::AddProcess(9, L"C:\\Windows\\ehome\\EHShell.exe");
  fake::AddWindow(MEDIA_SHELL, nullptr, 9);
  fake::AddProcess(BLOCKING_PID, L"C:\\Windows\\System32\\Taskmgr.exe");
  fake::SetIntegrity(BLOCKING_PID, SECURITY_MANDATORY_HIGH_RID);
  fake::AddWindow(BLOCKING, nullptr, BLOCKING_PID);
  fake::AddWindow(BLOCKING_DIALOG, BLOCKING, BLOCKING_PID);
  fake::AddProcess(OTHER_BLOCKING_PID, L"C:\\Windows\\System32\\cmd.exe");
  fake::SetIntegrity(OTHER_BLOCKING_PID, SECURITY_MANDATORY_HIGH_RID);
  fake::AddWindow(OTHER_BLOCKING, nullptr, OTHER_BLOCKING_PID);
  if (focus != nullptr) fake::SetFocus(focus);
}

// The clock of the n-th read while every read finds the controller, from
// the desktop's start.
inline DWORD ReadAt(int n) { return 1016 + POLL_PERIOD_MS * static_cast<DWORD>(n); }

// The right stick pushed fully forward turns exactly 6 wheel units per ms,
// so each mapping cycle's wheel record shows the elapsed time it was given.
inline fake::Frame Wheeling(WORD buttons = 0, DWORD workMs = 0) {
  fake::Frame frame;
  frame.pad.sThumbRY = 32767;
  frame.pad.wButtons = buttons;
  frame.workMs = workMs;
  return frame;
}

inline fake::Frame Unplugged(DWORD failure = ERROR_DEVICE_NOT_CONNECTED) {
  fake::Frame frame;
  frame.connected = false;
  frame.failure = failure;
  return frame;
}

inline XINPUT_KEYSTROKE Event(WORD code, WORD flags) {
  XINPUT_KEYSTROKE keystroke = {};
  keystroke.VirtualKey = code;
  keystroke.Flags = flags;
  return keystroke;
}

// Per read of the controller: when it was taken, for a mapping cycle the
// elapsed time that cycle handed on (-1 when it did not map), and how often
// the thread slept or waited since the read before.
struct Cycle {
  DWORD readAt;
  long elapsed;
  int wakeups;
};

inline std::vector<Cycle> Cycles() {
  std::vector<Cycle> cycles;
  int wakeups = 0;
  for (const fake::Call& call : fake::Calls()) {
    if (call.kind == fake::CallKind::Sleep || call.kind == fake::CallKind::Wait) ++wakeups;
    if (call.kind == fake::CallKind::GetState) {
      cycles.push_back({call.time, -1, wakeups});
      wakeups = 0;
    }
    if (call.kind == fake::CallKind::SendInput && call.input.mi.dwFlags == MOUSEEVENTF_WHEEL) {
      cycles.back().elapsed = static_cast<LONG>(call.input.mi.mouseData) / 6;
    }
    if (call.kind == fake::CallKind::GetKeystroke && cycles.back().elapsed < 0)
      cycles.back().elapsed = 0;
  }
  return cycles;
}

inline std::vector<DWORD> Sleeps() {
  std::vector<DWORD> sleeps;
  for (const fake::Call& call : fake::CallsOf(fake::CallKind::Sleep)) sleeps.push_back(call.value);
  return sleeps;
}

// A control of each kind of output that can be held: a mouse button, a key,
// an extended key and a media key (pressed in media mode).
struct HeldOutput {
  const char* name;
  WORD code;
  bool media;
};
constexpr HeldOutput HELD_OUTPUTS[] = {
    {"mouse button", VK_PAD_A, false},
    {"key", VK_PAD_X, false},
    {"extended key", VK_PAD_DPAD_UP, false},
    {"media key", VK_PAD_RSHOULDER, true},
};

inline std::vector<DWORD> ReadTimes() {
  std::vector<DWORD> reads;
  for (const fake::Call& call : fake::CallsOf(fake::CallKind::GetState)) reads.push_back(call.time);
  return reads;
}

// A release of a control's output; the mask key's are not refused with them
// (mask_key_test.cpp refuses those).
inline bool IsRelease(const INPUT& input) {
  bool up = false;
  const DWORD output = fake::ButtonOutput(input, &up);
  return output != 0 && output != MASK_KEY && up;
}

// A button or key record: which output (fake::ButtonOutput), whether it lets
// go of it, whether SendInput reported it inserted and whether it reached
// the window in front. The mask key's records before a late release are left
// out (mask_key_test.cpp judges them); what Windows holds still counts them.
struct Sent {
  DWORD time;
  DWORD output;
  bool up;
  bool inserted;
  bool delivered;
};

inline std::vector<Sent> ButtonRecords() {
  std::vector<Sent> sent;
  for (const fake::Call& call : fake::CallsOf(fake::CallKind::SendInput)) {
    Sent s = {call.time, 0, false, call.result == 1, call.delivered};
    s.output = fake::ButtonOutput(call.input, &s.up);
    if (s.output != 0 && s.output != MASK_KEY) sent.push_back(s);
  }
  return sent;
}

}  // namespace pollscript
