// The table of optional calls, resolved as the program resolves it: each
// pointer is the call of its own name from its own module, and each has the
// signature that the platform's headers give that call.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#undef WINVER
#define WINVER 0x0A00
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "fake_import.h"
#include "loader_lookup.h"
#include "optional_calls.h"

// Raised above, the headers declare every call of the table: a pointer of
// another type than the call of its name does not build.
#define KORVANE_SAME_TYPE(module, name, result, parameters, since)                \
  static_assert(std::is_same_v<decltype(OptionalCalls::name), decltype(&::name)>, \
                #name " has the type of its call");
KORVANE_OPTIONAL_CALLS(KORVANE_SAME_TYPE)
#undef KORVANE_SAME_TYPE

namespace {

// Every lookup made while recording: the module's file name and the call's.
bool g_recording = false;
std::vector<std::pair<std::wstring, std::string>> g_lookups;

std::wstring FileNameOf(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  std::wstring name = path;
  const size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](wchar_t c) { return std::towlower(c); });
  return name;
}

FARPROC WINAPI Fake_GetProcAddress(HMODULE module, LPCSTR name) {
  if (g_recording) {
    const bool byName = HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0;
    g_lookups.emplace_back(FileNameOf(module), byName ? name : "(an ordinal)");
  }
  return LoaderLookup(module, name);
}

}  // namespace

FAKE_IMPORT(GetProcAddress, 8)

namespace {

struct Entry {
  const wchar_t* module;
  const char* name;
  void* pointer;  // the table's
};

// Each call by the name Microsoft documents for it, from the DLL that exports
// it; where this system lacks it, the table holds null as the loader does.
TEST(OptionalCalls, EachIsItsOwnCallFromItsOwnModule) {
  g_lookups.clear();
  g_recording = true;
  ResolveOptionalCalls();
  g_recording = false;
  const OptionalCalls& t = g_optionalCalls;
  const Entry entries[] = {
      {L"kernel32.dll", "SetProcessInformation", reinterpret_cast<void*>(t.SetProcessInformation)},
      {L"shcore.dll", "GetDpiForMonitor", reinterpret_cast<void*>(t.GetDpiForMonitor)},
      {L"user32.dll", "PhysicalToLogicalPointForPerMonitorDPI",
       reinterpret_cast<void*>(t.PhysicalToLogicalPointForPerMonitorDPI)},
      {L"user32.dll", "GetDpiForWindow", reinterpret_cast<void*>(t.GetDpiForWindow)},
      {L"user32.dll", "GetDpiForSystem", reinterpret_cast<void*>(t.GetDpiForSystem)},
      {L"user32.dll", "GetSystemMetricsForDpi", reinterpret_cast<void*>(t.GetSystemMetricsForDpi)},
      {L"user32.dll", "AdjustWindowRectExForDpi",
       reinterpret_cast<void*>(t.AdjustWindowRectExForDpi)},
      {L"user32.dll", "GetWindowDpiAwarenessContext",
       reinterpret_cast<void*>(t.GetWindowDpiAwarenessContext)},
      {L"user32.dll", "GetAwarenessFromDpiAwarenessContext",
       reinterpret_cast<void*>(t.GetAwarenessFromDpiAwarenessContext)},
  };

  std::vector<std::pair<std::wstring, std::string>> expected;
  for (const Entry& e : entries) expected.emplace_back(e.module, e.name);
  std::vector<std::pair<std::wstring, std::string>> asked = g_lookups;
  std::sort(expected.begin(), expected.end());
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, expected) << "the lookups asked for other calls, or in other modules";

  for (const Entry& e : entries) {
    const HMODULE module = LoadLibraryExW(e.module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const void* own =
        module == nullptr ? nullptr : reinterpret_cast<void*>(LoaderLookup(module, e.name));
    EXPECT_EQ(e.pointer, own) << "the table's " << e.name << " is not the module's own";
    if (own == nullptr) std::printf("this system lacks %s\n", e.name);
  }
}

}  // namespace
