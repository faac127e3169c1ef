// Foreground watch: finds the top-level window holding the keyboard focus and,
// when it or its process changes, decides media mode from the process's image
// file name and whether input is blocked from its integrity level.
#include "foreground.h"

LONG g_mediaMode = 0;
HWND g_lastTopLevel = nullptr;
DWORD g_lastTopLevelProcess = 0;
GUITHREADINFO g_foregroundInfo = {};
const WCHAR MEDIA_SHELL_IMAGE[] = L"EHShell.exe";
DWORD g_ownIntegrityLevel = OWN_LEVEL_UNKNOWN;
LONG g_foregroundBlocked = 0;

namespace {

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
  const bool read = GetTokenInformation(token, TokenIntegrityLevel, &info, sizeof(info), &size) != 0;
  CloseHandle(token);
  if (!read) return false;
  const UCHAR count = *GetSidSubAuthorityCount(info.label.Label.Sid);
  if (count == 0) return false;
  *level = *GetSidSubAuthority(info.label.Label.Sid, count - 1u);
  return true;
}

}  // namespace

void ReadOwnIntegrityLevel() {
  DWORD level = 0;
  g_ownIntegrityLevel = ReadIntegrityLevel(GetCurrentProcess(), &level) ? level : OWN_LEVEL_UNKNOWN;
}

bool UpdateForegroundMode() {
  g_foregroundInfo.cbSize = sizeof(GUITHREADINFO);
  GetGUIThreadInfo(0, &g_foregroundInfo);
  const HWND topLevel = FindTopLevel(g_foregroundInfo.hwndFocus);
  const DWORD processId = ProcessOf(topLevel);
  if (topLevel == g_lastTopLevel && processId == g_lastTopLevelProcess) return false;

  // Remembered before the lookup, so a window whose lookup fails costs one
  // lookup rather than one every cycle.
  g_lastTopLevel = topLevel;
  g_lastTopLevelProcess = processId;
  g_mediaMode = 0;
  g_foregroundBlocked = 0;
  if (processId == 0) return false;

  HANDLE process = nullptr;
  try {
    // Limited access is enough for the token and the image name, and works
    // across bitness and for an elevated process of the same account.
    process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) throw L"Can't Open Process";
    DWORD level = 0;
    if (ReadIntegrityLevel(process, &level) && level > g_ownIntegrityLevel) g_foregroundBlocked = 1;
    WCHAR path[MAX_PATH];
    DWORD size = MAX_PATH;
    if (!QueryFullProcessImageNameW(process, 0, path, &size)) throw L"Can't Get FileName";
    CloseHandle(process);
    process = nullptr;
    if (lstrcmpiW(PathFindFileNameW(path), MEDIA_SHELL_IMAGE) == 0) g_mediaMode = 1;
  } catch (const wchar_t*) {
    // The message only marks where the lookup failed; media mode stays off.
    if (process != nullptr) CloseHandle(process);
  }
  return g_foregroundBlocked != 0;
}
