// Binds the four controller operations at run time, so the program starts on
// a stock system without the separately installed XInput 1.3 runtime: 1.3
// first, else 1.4 (present since Windows 8), each looked for beside the
// executable and then in the system directory only, never along the search
// path. With neither, every read fails as with no controller; a library
// without the motor call fails only that call, and the pad never rumbles.
#include <windows.h>
#include <xinput.h>

namespace {

typedef DWORD(WINAPI* GetStateFn)(DWORD, XINPUT_STATE*);
typedef DWORD(WINAPI* GetKeystrokeFn)(DWORD, DWORD, XINPUT_KEYSTROKE*);
typedef void(WINAPI* EnableFn)(BOOL);
typedef DWORD(WINAPI* SetStateFn)(DWORD, XINPUT_VIBRATION*);

struct XInputBinding {
  GetStateFn getState;
  GetKeystrokeFn getKeystroke;
  EnableFn enable;
  SetStateFn setState;
};

const wchar_t* const LIBRARY_NAMES[] = {L"xinput1_3.dll", L"xinput1_4.dll"};

// Loads name from folder (which ends in a separator) by full path; a path
// that does not fit is skipped rather than cut.
HMODULE LoadFrom(const wchar_t* folder, size_t folderLength, const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const size_t nameLength = lstrlenW(name);
  if (folderLength + nameLength + 1 > MAX_PATH) return nullptr;
  CopyMemory(path, folder, folderLength * sizeof(wchar_t));
  CopyMemory(path + folderLength, name, (nameLength + 1) * sizeof(wchar_t));
  // The folder's own copy of each dependency is preferred, as for the exe.
  return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// The executable's folder with its trailing separator; length 0 on failure.
size_t ExecutableFolder(wchar_t* folder) {
  const DWORD length = GetModuleFileNameW(nullptr, folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 0;
  size_t end = length;
  while (end > 0 && folder[end - 1] != L'\\' && folder[end - 1] != L'/') --end;
  return end;
}

size_t SystemFolder(wchar_t* folder) {
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH - 1);
  if (length == 0 || length >= MAX_PATH - 1) return 0;
  folder[length] = L'\\';
  return length + 1;
}

HMODULE LoadXInputLibrary() {
  wchar_t exeFolder[MAX_PATH];
  wchar_t systemFolder[MAX_PATH];
  const size_t exeLength = ExecutableFolder(exeFolder);
  const size_t systemLength = SystemFolder(systemFolder);
  for (const wchar_t* name : LIBRARY_NAMES) {
    if (exeLength != 0) {
      if (HMODULE module = LoadFrom(exeFolder, exeLength, name)) return module;
    }
    if (systemLength != 0) {
      if (HMODULE module = LoadFrom(systemFolder, systemLength, name)) return module;
    }
  }
  return nullptr;
}

XInputBinding Bind() {
  XInputBinding binding = {nullptr, nullptr, nullptr, nullptr};
  const HMODULE module = LoadXInputLibrary();
  if (module == nullptr) return binding;
  binding.getState = reinterpret_cast<GetStateFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "XInputGetState")));
  binding.getKeystroke = reinterpret_cast<GetKeystrokeFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "XInputGetKeystroke")));
  binding.enable =
      reinterpret_cast<EnableFn>(reinterpret_cast<void*>(GetProcAddress(module, "XInputEnable")));
  binding.setState = reinterpret_cast<SetStateFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "XInputSetState")));
  return binding;
}

// Bound once, on whichever thread asks first; the poll thread and the UI
// thread may both ask at start-up, and static initialisation is thread-safe.
const XInputBinding& Binding() {
  static const XInputBinding binding = Bind();
  return binding;
}

}  // namespace

extern "C" DWORD WINAPI XInputGetState(DWORD userIndex, XINPUT_STATE* state) {
  const GetStateFn getState = Binding().getState;
  return getState ? getState(userIndex, state) : ERROR_DEVICE_NOT_CONNECTED;
}

extern "C" DWORD WINAPI XInputGetKeystroke(DWORD userIndex, DWORD reserved,
                                           XINPUT_KEYSTROKE* keystroke) {
  const GetKeystrokeFn getKeystroke = Binding().getKeystroke;
  return getKeystroke ? getKeystroke(userIndex, reserved, keystroke) : ERROR_DEVICE_NOT_CONNECTED;
}

extern "C" void WINAPI XInputEnable(BOOL enable) {
  const EnableFn enableFn = Binding().enable;
  if (enableFn) enableFn(enable);
}

extern "C" DWORD WINAPI XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration) {
  const SetStateFn setState = Binding().setState;
  return setState ? setState(userIndex, vibration) : ERROR_DEVICE_NOT_CONNECTED;
}
