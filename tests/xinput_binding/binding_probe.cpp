// Prints what the run-time bound controller operations answer, to show which
// library (if any) the binding picked.
#include <windows.h>
#include <xinput.h>

#include <cstdio>

int main() {
  XInputEnable(TRUE);
  XINPUT_STATE state = {};
  XINPUT_KEYSTROKE keystroke = {};
  const DWORD getState = XInputGetState(0, &state);
  const DWORD getKeystroke = XInputGetKeystroke(0, 1, &keystroke);
  XInputEnable(FALSE);
  std::printf("state %lu keystroke %lu\n", static_cast<unsigned long>(getState),
              static_cast<unsigned long>(getKeystroke));
  return 0;
}
