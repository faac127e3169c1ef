// The window classes of the tests' own programs besides Korvane: the probes'
// window that stands in front of Korvane's, and the input recorder's.
#pragma once

namespace e2e {

constexpr wchar_t PROBE_CLASS[] = L"KorvaneE2EFront";
constexpr wchar_t RECORDER_CLASS[] = L"KorvaneE2ERecorder";

}  // namespace e2e
