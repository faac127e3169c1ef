// The table of the calls that an older Windows lacks, and on Windows its one
// lookup.
#include "optional_calls.h"

OptionalCalls g_optionalCalls = {};

#ifdef _WIN32

namespace {

// kernel32 and user32 are imported, so loaded; shcore is often loaded
// already, and is otherwise taken from the system folder only.
HMODULE SystemModule(const wchar_t* name) {
  const HMODULE loaded = GetModuleHandleW(name);
  return loaded != nullptr ? loaded : LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

template <typename Function>
Function Lookup(HMODULE module, const char* name) {
  return module == nullptr
             ? nullptr
             : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

void ResolveOptionalCalls() {
#define KORVANE_RESOLVE_OPTIONAL_CALL(module, name, result, parameters, since) \
  g_optionalCalls.name =                                                       \
      Lookup<decltype(g_optionalCalls.name)>(SystemModule(L"" #module ".dll"), #name);
  KORVANE_OPTIONAL_CALLS(KORVANE_RESOLVE_OPTIONAL_CALL)
#undef KORVANE_RESOLVE_OPTIONAL_CALL
}

#endif
