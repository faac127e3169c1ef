// Button mapping. One table from controller code to its normal and media-mode
// output; each press that the system takes is remembered with the output it
// went to, so that its release always reaches the same output, whatever the
// mode is by then. A release the system refuses (the lock screen or the UAC
// prompt in front) or would throw away (a window of higher rights in front)
// stays pending and is sent again each cycle until it goes in, the Windows
// key's and Alt's behind the mask key.
#include "buttons.h"

#include "foreground.h"
#include "poll_loop.h"

enum class OutputKind : BYTE { None, MouseButton, Key };

struct Output {
  OutputKind kind;
  WORD virtualKey;  // key
  WORD downFlag;    // mouse button
  WORD upFlag;      // mouse button
  BYTE xButton;     // mouseData of the X buttons, 0 for the others
  bool extended;    // arrow keys carry KEYEVENTF_EXTENDEDKEY
};

namespace {

constexpr Output NOTHING = {OutputKind::None, 0, 0, 0, 0, false};

constexpr Output Mouse(WORD down, WORD up, BYTE xButton = 0) {
  return {OutputKind::MouseButton, 0, down, up, xButton, false};
}

constexpr Output Key(WORD vk, bool extended = false) {
  return {OutputKind::Key, vk, 0, 0, 0, extended};
}

struct Mapping {
  WORD padCode;
  Output normal;
  Output media;  // kind None: same as normal
};

const Mapping MAPPINGS[] = {
    {VK_PAD_A, Mouse(MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP), NOTHING},
    {VK_PAD_B, Mouse(MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP), NOTHING},
    {VK_PAD_X, Key(VK_LWIN), NOTHING},
    {VK_PAD_Y, Key(VK_ESCAPE), NOTHING},
    {VK_PAD_RSHOULDER, Mouse(MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, XBUTTON2),
     Key(VK_MEDIA_NEXT_TRACK)},
    {VK_PAD_LSHOULDER, Mouse(MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, XBUTTON1),
     Key(VK_MEDIA_PREV_TRACK)},
    {VK_PAD_RTRIGGER, Key(VK_MENU), NOTHING},
    {VK_PAD_DPAD_UP, Key(VK_UP, true), NOTHING},
    {VK_PAD_DPAD_DOWN, Key(VK_DOWN, true), NOTHING},
    {VK_PAD_DPAD_LEFT, Key(VK_LEFT, true), NOTHING},
    {VK_PAD_DPAD_RIGHT, Key(VK_RIGHT, true), NOTHING},
    {VK_PAD_START, Key(VK_RETURN), NOTHING},
    {VK_PAD_BACK, Key(VK_BACK), NOTHING},
    {VK_PAD_RTHUMB_PRESS, Mouse(MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP),
     Key(VK_MEDIA_PLAY_PAUSE)},
};

constexpr Output MASK_OUTPUT = Key(MASK_KEY);

Held& MaskSlot(HeldOutputs& held) { return held.slots[0]; }

Held& HeldFor(HeldOutputs& held, WORD padCode) { return held.slots[1 + padCode - FIRST_PAD_CODE]; }

const Mapping* FindMapping(WORD padCode) {
  for (const Mapping& mapping : MAPPINGS) {
    if (mapping.padCode == padCode) return &mapping;
  }
  return nullptr;
}

// What the window in front decides, on this cycle's look, which these make
// before the cycle's first decision and so before its first output.
bool MediaMode(PollThreadState& poll) {
  LookAtForeground(poll);
  return poll.foreground.mediaMode;
}

bool ForegroundBlocked(PollThreadState& poll) {
  LookAtForeground(poll);
  return poll.foreground.blocked;
}

// Whether the system took the record: SendInput inserts nothing (returns 0)
// while input to the desktop in front is blocked.
bool SendOutput(const Output& output, bool up) {
  INPUT input = {};
  if (output.kind == OutputKind::MouseButton) {
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = up ? output.upFlag : output.downFlag;
    input.mi.mouseData = output.xButton;
  } else {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = output.virtualKey;
    input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (output.extended ? KEYEVENTF_EXTENDEDKEY : 0);
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(output.virtualKey, MAPVK_VK_TO_VSC));
  }
  return SendInput(1, &input, sizeof(INPUT)) != 0;
}

// Windows opens Start at a Windows key's release, and gives a menu bar the
// focus at Alt's, when no other key went down since the press.
bool ActsAlone(const Output& output) {
  return output.kind == OutputKind::Key &&
         (output.virtualKey == VK_LWIN || output.virtualKey == VK_MENU);
}

void SendRelease(PollThreadState& poll, Held& held);

// Before a late release of such a key (one held back or refused before),
// whatever the user did meanwhile went elsewhere or nowhere: the mask key goes
// down and up first. False when the release must wait for the next try: the
// system refused the mask key's press, or the mask key is still down from a
// try before (perhaps from before this key's press, so it does not count),
// its refused release first in the next pass.
bool MaskLateRelease(PollThreadState& poll, const Held& held) {
  if (!held.releasePending || !ActsAlone(*held.output)) return true;
  Held& mask = MaskSlot(poll.held);
  if (mask.output != nullptr || !SendOutput(MASK_OUTPUT, false)) return false;
  mask.output = &MASK_OUTPUT;
  SendRelease(poll, mask);
  return true;
}

// Sends the release of a held output; one the system refuses stays pending,
// and so does one it would throw away, unsent.
void SendRelease(PollThreadState& poll, Held& held) {
  if (!ForegroundBlocked(poll) && MaskLateRelease(poll, held) && SendOutput(*held.output, true)) {
    held = Held{};
  } else {
    held.releasePending = true;
  }
}

void HandleKeystroke(PollThreadState& poll, const XINPUT_KEYSTROKE& keystroke) {
  const Mapping* mapping = FindMapping(keystroke.VirtualKey);
  if (mapping == nullptr) return;
  Held& held = HeldFor(poll.held, keystroke.VirtualKey);

  if (keystroke.Flags & XINPUT_KEYSTROKE_KEYUP) {
    // A release goes where its press went; one whose press sent nothing
    // (pressed while disabled, refused, or held back) sends nothing, and one
    // already pending is sent again by the cycle, not here.
    if (held.output != nullptr && !held.releasePending) SendRelease(poll, held);
    return;
  }

  // Only a control with a media output asks the window in front here, so
  // that a mouse button's repeat, which sends nothing, does not look.
  const bool media = mapping->media.kind != OutputKind::None && MediaMode(poll);
  const Output& output = media ? mapping->media : mapping->normal;
  if (output.kind == OutputKind::MouseButton && (keystroke.Flags & XINPUT_KEYSTROKE_REPEAT)) {
    return;
  }
  // A press while this control still holds another output (the mode changed
  // and the release was lost) lets go of that one first.
  if (held.output != nullptr && held.output != &output && !held.releasePending)
    SendRelease(poll, held);
  // A press waits for its control's release to go in: while the system still
  // refuses that release (it was tried this cycle), the press is lost, as a
  // press the system refuses is.
  if (held.releasePending) return;
  // A press the system would throw away is not sent and holds nothing; the
  // user is told why (a key's own repeats are not new presses).
  if (ForegroundBlocked(poll)) {
    if (!(keystroke.Flags & XINPUT_KEYSTROKE_REPEAT)) TellOfHeldBackPress(poll.foreground);
    return;
  }
  if (SendOutput(output, false)) held.output = &output;
}

}  // namespace

void DrainKeystrokes(PollThreadState& poll) {
  XINPUT_KEYSTROKE keystroke = {};
  while (XInputGetKeystroke(0, 1, &keystroke) == ERROR_SUCCESS) {
    HandleKeystroke(poll, keystroke);
  }
}

void SendAllReleases(PollThreadState& poll) {
  for (Held& held : poll.held.slots) {
    if (held.output != nullptr) SendRelease(poll, held);
  }
}

void SendPendingReleases(PollThreadState& poll) {
  for (Held& held : poll.held.slots) {
    if (held.releasePending) SendRelease(poll, held);
  }
}

bool ReleasesPending(const HeldOutputs& outputs) {
  for (const Held& held : outputs.slots) {
    if (held.releasePending) return true;
  }
  return false;
}
