// Foreground watch: finds the top-level window in front and, when it or its
// process changes, decides media mode from the process's image file name and
// whether input is blocked from its integrity level.
#include "foreground.h"

#include "messages.h"
#include "poll_loop.h"
#include "rumble.h"

const WCHAR MEDIA_SHELL_IMAGE[] = L"EHShell.exe";

namespace {

// The focused control, or without one the active window (a game that clears
// the focus, a minimised window that is active), or without that the
// foreground window: Windows keeps input away by the window, not the control.
HWND WindowInFront(const GUITHREADINFO& info) {
  if (info.hwndFocus != nullptr) return info.hwndFocus;
  if (info.hwndActive != nullptr) return info.hwndActive;
  return GetForegroundWindow();
}

// Owners and parents lead up to the top-level window; NULL without a focus.
HWND FindTopLevel(HWND window) {
  for (HWND parent = GetParent(window); parent != nullptr; parent = GetParent(window)) {
    window = parent;
  }
  return window;
}

// 0 for no window, or one that has gone.
DWORD ProcessOf(HWND window) {
  DWORD processId = 0;
  return GetWindowThreadProcessId(window, &processId) != 0 ? processId : 0;
}

// The level is the last sub-authority of the token's mandatory label. False
// when the token or its label cannot be read (another account's process).
bool ReadIntegrityLevel(HANDLE process, DWORD* level) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  // The label and the SID it points at, in a buffer that fits the largest
  // SID, so that the lookup allocates nothing.
  union {
    TOKEN_MANDATORY_LABEL label;
    BYTE bytes[sizeof(TOKEN_MANDATORY_LABEL) + SECURITY_MAX_SID_SIZE];
  } info;
  DWORD size = 0;
  const bool read =
      GetTokenInformation(token, TokenIntegrityLevel, &info, sizeof(info), &size) != 0;
  CloseHandle(token);
  if (!read) return false;
  const UCHAR count = *GetSidSubAuthorityCount(info.label.Label.Sid);
  if (count == 0) return false;
  *level = *GetSidSubAuthority(info.label.Label.Sid, count - 1u);
  return true;
}

// Whether a process whose level cannot be read keeps Korvane's input away.
// Only an administrator's window of Korvane's own account lets its level be
// read, so one that does not is counted as one that blocks; with Korvane's
// own level unknown nothing is above it. (A level that reads is above an
// unknown own level never: OWN_LEVEL_UNKNOWN is the highest.)
bool UnreadLevelBlocks(const ForegroundWatch& watch) {
  return watch.ownIntegrityLevel != OWN_LEVEL_UNKNOWN;
}

// Decides from the process of a window new in front whether it blocks input
// and whether it is the media shell's; a name that cannot be read leaves
// media mode off.
void ExamineProcess(ForegroundWatch& watch, DWORD processId) {
  // Limited access is enough for the token and the image name, and works
  // across bitness and for an administrator's process of the same account.
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) {
    watch.blocked = UnreadLevelBlocks(watch);
    return;
  }
  DWORD level = 0;
  if (!ReadIntegrityLevel(process, &level)) {
    watch.blocked = UnreadLevelBlocks(watch);
  } else if (level > watch.ownIntegrityLevel) {
    watch.blocked = true;
  }
  WCHAR path[MAX_PATH];
  DWORD size = MAX_PATH;
  const bool named = QueryFullProcessImageNameW(process, 0, path, &size) != 0;
  CloseHandle(process);
  if (named && lstrcmpiW(PathFindFileNameW(path), MEDIA_SHELL_IMAGE) == 0) watch.mediaMode = true;
}

}  // namespace

void ReadOwnIntegrityLevel(ForegroundWatch& watch) {
  DWORD level = 0;
  watch.ownIntegrityLevel =
      ReadIntegrityLevel(GetCurrentProcess(), &level) ? level : OWN_LEVEL_UNKNOWN;
}

bool NewBlockingWindowInFront(ForegroundWatch& watch) {
  watch.info.cbSize = sizeof(GUITHREADINFO);
  if (!GetGUIThreadInfo(0, &watch.info)) {
    // Nothing is known of the window in front, so the last one's answer may
    // be stale: a release sent on it could be thrown away and leave a key
    // down. Held back as for a blocking window, without a notice (there is no
    // window to name), and forgotten, so the next look examines anew.
    watch.lastTopLevelProcess = NO_VIEW;
    watch.mediaMode = false;
    watch.blocked = true;
    return false;
  }
  const HWND topLevel = FindTopLevel(WindowInFront(watch.info));
  const DWORD processId = ProcessOf(topLevel);
  if (topLevel == watch.lastTopLevel && processId == watch.lastTopLevelProcess) return false;

  // Remembered before the lookup, so a window whose lookup fails costs one
  // lookup rather than one every cycle.
  watch.lastTopLevel = topLevel;
  watch.lastTopLevelProcess = processId;
  watch.mediaMode = false;
  watch.blocked = false;
  if (processId == 0) return false;

  ExamineProcess(watch, processId);
  return watch.blocked;
}

namespace {

void TellOfBlockingWindow(ForegroundWatch& watch) {
  watch.toldThisCycle = true;
  PostMessageW(watch.noticeWindow, WMU_FOREGROUND_BLOCKED,
               reinterpret_cast<WPARAM>(watch.lastTopLevel),
               static_cast<LPARAM>(watch.lastTopLevelProcess));
}

}  // namespace

void StartForegroundCycle(ForegroundWatch& watch, HWND mainWindow) {
  watch.noticeWindow = mainWindow;
  watch.lookedThisCycle = false;
  watch.toldThisCycle = false;
}

void LookAtForeground(PollThreadState& poll) {
  ForegroundWatch& watch = poll.foreground;
  if (watch.lookedThisCycle) return;
  watch.lookedThisCycle = true;
  if (NewBlockingWindowInFront(watch)) {
    TellOfBlockingWindow(watch);
    // And to the user holding the pad, looking at the television.
    StartRumble(poll.rumble);
  }
}

void TellOfHeldBackPress(ForegroundWatch& watch) {
  // A view that could not see the window in front has no window to name.
  if (watch.lastTopLevelProcess == NO_VIEW || watch.toldThisCycle) return;
  TellOfBlockingWindow(watch);
}
