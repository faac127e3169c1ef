// Foreground watch: media mode is on while the top-level window in front
// belongs to the media-centre shell, and input is blocked while it belongs to
// a process of a higher integrity level than Korvane's, or to one whose level
// cannot be read. Looked at once in each poll cycle that has output to send.
#pragma once

#include "platform.h"

constexpr DWORD NO_VIEW = 0xFFFFFFFF;
// Korvane's own integrity level when it could not be read, so that no level
// is above it.
constexpr DWORD OWN_LEVEL_UNKNOWN = 0xFFFFFFFF;
extern const WCHAR MEDIA_SHELL_IMAGE[];

// What the watch knows of the window in front, and of this cycle's look.
struct ForegroundWatch {
  bool mediaMode = false;
  HWND lastTopLevel = nullptr;
  // The process that owned lastTopLevel when it was examined: a handle can
  // come to belong to another process. NO_VIEW after a look that could not
  // see the window in front (no process has that id), so that the next look
  // examines the window in front whatever it is.
  DWORD lastTopLevelProcess = 0;
  GUITHREADINFO info = {};
  // Read once as the poll thread starts.
  DWORD ownIntegrityLevel = OWN_LEVEL_UNKNOWN;
  // Set while the window examined last belongs to a process above Korvane's
  // level: Windows then throws away whatever Korvane sends and still reports
  // it inserted. So does one whose process, token or level cannot be read (an
  // administrator of another account, say), and a look that could not see the
  // window in front at all. No window counts as clear, and so does everything
  // while Korvane's own level is unknown.
  bool blocked = false;
  // The cycle's look: where to tell of a blocking window, and whether this
  // cycle has looked yet.
  HWND noticeWindow = nullptr;
  bool lookedThisCycle = false;
  // The UI thread has been told of the window in front in this cycle.
  bool toldThisCycle = false;
};

struct PollThreadState;

void ReadOwnIntegrityLevel(ForegroundWatch& watch);
// Looks at the window in front and, when it or its process is new, records in
// `watch` whether it is the media shell's and whether it blocks input. True
// only when it is a new window that blocks input: the one look a window
// gets, so that it is told of (and rumbled for) once.
bool NewBlockingWindowInFront(ForegroundWatch& watch);

// Each poll cycle, and each retry of a wait for a controller, opens with
// this; `mainWindow` hears of a window that blocks input (WMU_FOREGROUND_BLOCKED).
void StartForegroundCycle(ForegroundWatch& watch, HWND mainWindow);
// What is about to send, or decide on, the cycle's first output calls this:
// the first call of a cycle looks at the window in front, later ones do
// nothing. A cycle with nothing to send never looks.
void LookAtForeground(PollThreadState& poll);
// A press held back in front of a window that blocks input (the cycle's look
// found it so) tells the UI thread again, once a cycle: Korvane sees the
// window in front only in cycles that send, so it cannot see the user leave
// it and come back, and a balloon that Windows would not show then, or that
// the shell refused, is owed. The UI thread shows it at most once a minute
// for each window.
void TellOfHeldBackPress(ForegroundWatch& watch);
