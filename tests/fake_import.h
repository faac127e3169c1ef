// Points the import pointer of a platform function at a fake, so that code
// calling it through the import table (as the platform headers declare it)
// reaches the fake and the import library's member is never linked in. The
// 32-bit name is the decorated __stdcall one: bytes is the size of the
// arguments.
#pragma once

#ifdef __i386__
#define FAKE_IMPORT_LABEL(name, bytes) "__imp__" #name "@" #bytes
#else
#define FAKE_IMPORT_LABEL(name, bytes) "__imp_" #name
#endif

// Needs a function Fake_<name> with the platform function's signature.
#define FAKE_IMPORT(name, bytes)                                                         \
  extern "C" {                                                                           \
  extern decltype(&Fake_##name) ImportOf_##name __asm__(FAKE_IMPORT_LABEL(name, bytes)); \
  decltype(&Fake_##name) ImportOf_##name = &Fake_##name;                                 \
  }
