// Korvane.exe's entry: one instance at a time, the main window, the settings
// held for the run, and the message loop.
#include <windows.h>
#include <mmsystem.h>
#include <xinput.h>

#include "main_window.h"
#include "optional_calls.h"
#include "resource.h"

namespace {

// TRUE when `running` was found and asked to come forward; FALSE when this one
// is to carry on as the only instance.
BOOL HandOverTo(HWND running) {
  if (running == nullptr) return FALSE;
  ReleaseMutex(g_instanceMutex);
  // Windows lets only the process that holds the foreground right set the
  // foreground: this one passes its right on, and the running instance puts
  // its window in front itself.
  DWORD runningProcess = 0;
  if (GetWindowThreadProcessId(running, &runningProcess)) {  // 0: the window is gone
    AllowSetForegroundWindow(runningProcess);
  }
  // Sent, not posted: the window is shown before it is brought to the front.
  // An instance that does not answer in time is left as it is.
  if (SendMessageTimeoutW(running, WMU_SHOW_WINDOW, 0, 0, SMTO_ABORTIFHUNG, HANDOVER_WAIT_MS,
                          nullptr) != 0) {
    SetForegroundWindow(running);
  }
  return TRUE;
}

// The running instance owns the mutex until its window and poll thread are set
// up and its tray icon is in or left to the re-add timer.
HWND RunningWindowOnceSetUp() {
  WaitForSingleObject(g_instanceMutex, INSTANCE_WAIT_MS);
  return FindWindowW(g_className, g_title);
}

// The mutex of an elevated instance (started as administrator), or of one
// started by another account of the session, refuses this one and gives no handle to
// wait on: its window is looked for until it turns up.
HWND RunningElevatedWindow() {
  const DWORD start = GetTickCount();
  for (;;) {
    const HWND running = FindWindowW(g_className, g_title);
    if (running != nullptr || GetTickCount() - start >= INSTANCE_WAIT_MS) return running;
    Sleep(INSTANCE_LOOK_MS);
  }
}

// TRUE when another instance runs or is starting and has been handed over to.
// Any other failure of the mutex leaves this one running unguarded.
BOOL HandedOverToRunningInstance() {
  g_instanceMutex = CreateMutexW(nullptr, TRUE, INSTANCE_MUTEX_NAME);
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) return HandOverTo(RunningWindowOnceSetUp());
  if (error == ERROR_ACCESS_DENIED) return HandOverTo(RunningElevatedWindow());
  return FALSE;
}

// From Windows 11 on, a process whose windows are hidden loses its 1 ms timer
// resolution unless it opts out, and the poll cycle stretches towards 31 ms.
// Windows 7 lacks the call.
void KeepTimerResolutionWhileHidden() {
  const auto setInformation = g_optionalCalls.SetProcessInformation;
  if (setInformation == nullptr) return;
  PROCESS_POWER_THROTTLING_STATE throttling = {};
  throttling.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
  throttling.ControlMask = PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
  throttling.StateMask = 0;
  setInformation(GetCurrentProcess(), ProcessPowerThrottling, &throttling, sizeof(throttling));
}

int RunMessageLoop() {
  MSG message = {};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  LoadStringW(instance, IDS_APP_NAME, g_title, NAME_CHARS);
  LoadStringW(instance, IDS_CLASS_NAME, g_className, NAME_CHARS);

  if (HandedOverToRunningInstance()) return 0;

  // Before the main window and its poll thread, which read the table.
  ResolveOptionalCalls();
  RegisterMainClass(instance);
  g_hInstance = instance;
  const HWND window = CreateMainWindow();
  if (window == nullptr) return 0;

  ShowWindow(window, showCommand);
  UpdateWindow(window);
  XInputEnable(TRUE);
  timeBeginPeriod(1);
  KeepTimerResolutionWhileHidden();
  ReleaseMutex(g_instanceMutex);
  // Synthetic input then resets the screen-saver timer as real input does.
  SystemParametersInfoW(SPI_SETBLOCKSENDINPUTRESETS, 0, nullptr, 0);
  SetPriorityClass(GetCurrentProcess(), ABOVE_NORMAL_PRIORITY_CLASS);

  const int exitCode = RunMessageLoop();

  timeEndPeriod(1);
  XInputEnable(FALSE);
  return exitCode;
}
