// Cost of one poll cycle (read, condition, drain, synthesise, and in a cycle
// that sends the look at the foreground) against the fake platform, the
// platform calls a cycle makes and how many of them look at the foreground,
// and proof that a cycle allocates nothing: operator new is counted.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "buttons.h"
#include "fake_platform.h"
#include "poll_loop.h"

namespace {

std::atomic<long> g_allocations{0};

constexpr int CYCLES_PER_RUN = 256;

fake::Frame AtRest() { return fake::Frame{}; }

fake::Frame Deflected() {
  fake::Frame frame;
  frame.pad.sThumbLX = 21000;
  frame.pad.sThumbLY = -17000;
  frame.pad.sThumbRX = 30000;
  frame.pad.sThumbRY = -25000;
  return frame;
}

// Sixteen events a cycle: presses, repeats and releases across the table.
fake::Frame KeystrokeBurst() {
  fake::Frame frame = Deflected();
  const WORD codes[] = {VK_PAD_A, VK_PAD_DPAD_UP, VK_PAD_RSHOULDER, VK_PAD_Y};
  for (WORD code : codes) {
    for (WORD flags :
         {WORD(XINPUT_KEYSTROKE_KEYDOWN), WORD(XINPUT_KEYSTROKE_KEYDOWN | XINPUT_KEYSTROKE_REPEAT),
          WORD(XINPUT_KEYSTROKE_KEYDOWN | XINPUT_KEYSTROKE_REPEAT), WORD(XINPUT_KEYSTROKE_KEYUP)}) {
      XINPUT_KEYSTROKE keystroke = {};
      keystroke.VirtualKey = code;
      keystroke.Flags = flags;
      frame.keystrokes.push_back(keystroke);
    }
  }
  return frame;
}

XINPUT_KEYSTROKE Keystroke(WORD code, WORD flags) {
  XINPUT_KEYSTROKE keystroke = {};
  keystroke.VirtualKey = code;
  keystroke.Flags = flags;
  return keystroke;
}

// The left button and the Windows key let go of while the system refuses
// every release: each cycle sends both again, and their controller releases
// find them pending.
fake::Frame ReleasesRefused() {
  fake::Frame frame = Deflected();
  frame.keystrokes = {Keystroke(VK_PAD_A, XINPUT_KEYSTROKE_KEYUP),
                      Keystroke(VK_PAD_X, XINPUT_KEYSTROKE_KEYUP)};
  return frame;
}

void RefuseReleases() {
  fake::QueueKeystrokes({Keystroke(VK_PAD_A, XINPUT_KEYSTROKE_KEYDOWN),
                         Keystroke(VK_PAD_X, XINPUT_KEYSTROKE_KEYDOWN)});
  DrainKeystrokes(fake::Poll());
  fake::SetRefusal([](const INPUT& input) {
    return input.type == INPUT_KEYBOARD ? (input.ki.dwFlags & KEYEVENTF_KEYUP) != 0
                                        : input.mi.dwFlags == MOUSEEVENTF_LEFTUP;
  });
}

// A window of a process above Korvane's level: Task Manager run as
// administrator.
const HWND ELEVATED = fake::Window(2);

void ElevatedInFront() { fake::SetFocus(ELEVATED); }

// The focus moves between the elevated window and another every cycle, so
// that every cycle looks its process up: its token, its level, its name.
fake::Frame ForegroundSwitching() {
  fake::Frame frame = Deflected();
  frame.onRead = [] {
    static bool elevated = false;
    elevated = !elevated;
    fake::SetFocus(elevated ? ELEVATED : fake::Window(1));
  };
  return frame;
}

void RunCycles(benchmark::State& state, fake::Frame (*make)(), void (*setUp)() = nullptr) {
  const long setupStart = g_allocations.load();
  fake::Reset();
  fake::SetFocus(fake::Window(1));
  fake::AddProcess(7, L"C:\\Windows\\explorer.exe");
  fake::AddWindow(fake::Window(1), nullptr, 7);
  fake::AddProcess(8, L"C:\\Windows\\System32\\Taskmgr.exe");
  fake::SetIntegrity(8, SECURITY_MANDATORY_HIGH_RID);
  fake::AddWindow(ELEVATED, nullptr, 8);
  if (setUp) setUp();
  // A run without a cycle: the thread's start and end, left out of the
  // calls a cycle makes.
  fake::PlayFrames({});
  fake::ClearCalls();
  fake::RunPollThread();
  const long bareCalls = fake::PlatformCallCount();
  const long bareLooks = fake::ForegroundCallCount();
  g_stopRequested = 0;
  fake::PlayFrames(std::vector<fake::Frame>(CYCLES_PER_RUN, make()));
  // One run first so that the fake's records have reached their capacity.
  fake::ClearCalls();
  fake::RunPollThread();
  // The timed runs count the looks without listing them, which would cost
  // more than some whole cycles; this run listed them, and the count agrees.
  if (fake::ForegroundCallCount() != static_cast<long>(fake::ForegroundCalls().size())) {
    state.SkipWithError("the looks counted and the looks listed differ");
    return;
  }
  fake::ListForegroundCalls(false);
  // Shows the counter is live: setting the fake up does allocate.
  state.counters["allocs_in_setup"] = static_cast<double>(g_allocations.load() - setupStart);
  long allocations = 0;
  long calls = 0, looks = 0;
  for (auto _ : state) {
    fake::ClearCalls();
    fake::RewindFrames();
    g_stopRequested = 0;
    const long before = g_allocations.load();
    fake::RunPollThread();
    allocations += g_allocations.load() - before;
    calls = fake::PlatformCallCount();
    looks = fake::ForegroundCallCount();
  }
  state.counters["platform_calls_per_cycle"] =
      static_cast<double>(calls - bareCalls) / CYCLES_PER_RUN;
  state.counters["foreground_calls_per_cycle"] =
      static_cast<double>(looks - bareLooks) / CYCLES_PER_RUN;
  const double cycles = static_cast<double>(state.iterations()) * CYCLES_PER_RUN;
  state.SetItemsProcessed(static_cast<int64_t>(cycles));
  state.counters["ns_per_cycle"] =
      benchmark::Counter(cycles, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_cycle"] = static_cast<double>(allocations) / cycles;
}

void BM_CycleSticksAtRest(benchmark::State& state) { RunCycles(state, AtRest); }
void BM_CycleSticksDeflected(benchmark::State& state) { RunCycles(state, Deflected); }
void BM_CycleKeystrokeBurst(benchmark::State& state) { RunCycles(state, KeystrokeBurst); }
void BM_CycleReleasesRefused(benchmark::State& state) {
  RunCycles(state, ReleasesRefused, RefuseReleases);
}
// Each cycle looks up the process of a window that has just come in front.
void BM_CycleForegroundSwitching(benchmark::State& state) { RunCycles(state, ForegroundSwitching); }
// An elevated window in front: the burst's presses and releases held back.
void BM_CycleKeystrokeBurstBlocked(benchmark::State& state) {
  RunCycles(state, KeystrokeBurst, ElevatedInFront);
}

BENCHMARK(BM_CycleSticksAtRest);
BENCHMARK(BM_CycleSticksDeflected);
BENCHMARK(BM_CycleKeystrokeBurst);
BENCHMARK(BM_CycleReleasesRefused);
BENCHMARK(BM_CycleForegroundSwitching);
BENCHMARK(BM_CycleKeystrokeBurstBlocked);

}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
