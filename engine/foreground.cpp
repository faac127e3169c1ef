// Foreground watch: finds the top-level window holding the keyboard focus and,
// when it changes, decides media mode from its process's image file name.
#include "foreground.h"

LONG g_mediaMode = 0;
HWND g_lastTopLevel = nullptr;
GUITHREADINFO g_foregroundInfo = {};
const WCHAR MEDIA_SHELL_IMAGE[] = L"EHShell.exe";

namespace {

// Owners and parents lead up to the top-level window; NULL without a focus.
HWND FindTopLevel(HWND window) {
  for (HWND parent = GetParent(window); parent != nullptr; parent = GetParent(window)) {
    window = parent;
  }
  return window;
}

}  // namespace

void UpdateForegroundMode() {
  g_foregroundInfo.cbSize = sizeof(GUITHREADINFO);
  GetGUIThreadInfo(0, &g_foregroundInfo);
  const HWND topLevel = FindTopLevel(g_foregroundInfo.hwndFocus);
  if (topLevel == g_lastTopLevel) return;

  // Remembered before the lookup, so a window whose lookup fails costs one
  // lookup rather than one every cycle.
  g_lastTopLevel = topLevel;
  g_mediaMode = 0;

  HANDLE process = nullptr;
  try {
    DWORD processId = 0;
    if (GetWindowThreadProcessId(topLevel, &processId) == 0) return;
    // Limited access is enough for the image name and works across bitness.
    process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) throw L"Can't Open Process";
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
}
