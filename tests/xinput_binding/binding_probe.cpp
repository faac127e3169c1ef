// Prints what the run-time bound controller operations answer (the motor
// call with both motors still), to show which library (if any) the binding
// picked. With --expect CODE [--motors CODE] it also judges: the answers
// must be CODE (a marker library's number, or the error of no library), the
// motor call's the second CODE where one is given; unless this machine's
// system folder holds a library that the binding rightly takes first, which
// hides the case: then it says so and is skipped.
// Run with no argument, it only prints (CTest judges the line).
#include <windows.h>
#include <xinput.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int SKIPPED = 77;  // as the test bundle counts it

// The system's libraries that the binding takes before the expected answer.
struct Expectation {
  DWORD code;
  const wchar_t* before[2];
};
const Expectation EXPECTATIONS[] = {
    {3, {nullptr, nullptr}},                       // xinput1_3.dll beside the probe
    {4, {L"xinput1_3.dll", nullptr}},              // xinput1_4.dll beside the probe
    {1167, {L"xinput1_3.dll", L"xinput1_4.dll"}},  // neither anywhere
};

// The system folder's copy of name, if it loads.
bool InSystemFolder(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const UINT length = GetSystemDirectoryW(path, MAX_PATH);
  if (length == 0 || length + 1 + wcslen(name) >= MAX_PATH) return false;
  wcscat(path, L"\\");
  wcscat(path, name);
  const HMODULE module = LoadLibraryW(path);
  if (module != nullptr) FreeLibrary(module);
  return module != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  XInputEnable(TRUE);
  XINPUT_STATE state = {};
  XINPUT_KEYSTROKE keystroke = {};
  const DWORD getState = XInputGetState(0, &state);
  const DWORD getKeystroke = XInputGetKeystroke(0, 1, &keystroke);
  XINPUT_VIBRATION still = {};
  const DWORD setState = XInputSetState(0, &still);
  XInputEnable(FALSE);
  std::printf("state %lu keystroke %lu motors %lu\n", static_cast<unsigned long>(getState),
              static_cast<unsigned long>(getKeystroke), static_cast<unsigned long>(setState));
  if ((argc != 3 && argc != 5) || std::strcmp(argv[1], "--expect") != 0) return 0;
  if (argc == 5 && std::strcmp(argv[3], "--motors") != 0) return 0;

  // Checked first: with no controller, a system library answers as no library does.
  const DWORD expected = std::strtoul(argv[2], nullptr, 10);
  const DWORD motors = argc == 5 ? std::strtoul(argv[4], nullptr, 10) : expected;
  for (const Expectation& e : EXPECTATIONS) {
    if (e.code != expected) continue;
    for (const wchar_t* name : e.before) {
      if (name != nullptr && InSystemFolder(name)) {
        std::printf("this PC has %ls in its system folder, which is rightly taken first\n", name);
        return SKIPPED;
      }
    }
  }
  if (getState == expected && getKeystroke == expected && setState == motors) return 0;
  std::printf("expected state %lu keystroke %lu motors %lu\n", static_cast<unsigned long>(expected),
              static_cast<unsigned long>(expected), static_cast<unsigned long>(motors));
  return 1;
}
