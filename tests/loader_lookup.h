// GetProcAddress's work done by the loader itself, for fakes that replace
// GetProcAddress and still need the real function behind a name or ordinal.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <cstring>

// Link with ntdll.
extern "C" NTSTATUS NTAPI LdrGetProcedureAddress(HMODULE module, ANSI_STRING* name, ULONG ordinal,
                                                 void** address);

inline FARPROC LoaderLookup(HMODULE module, LPCSTR name) {
  const bool byName = HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0;
  ANSI_STRING text = {};
  if (byName) {
    text.Buffer = const_cast<char*>(name);
    text.Length = static_cast<USHORT>(strlen(name));
    text.MaximumLength = text.Length + 1;
  }
  void* address = nullptr;
  const ULONG ordinal = byName ? 0 : static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(name));
  if (LdrGetProcedureAddress(module, byName ? &text : nullptr, ordinal, &address) != 0) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(address);
}
