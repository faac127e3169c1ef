// What the poll thread and the UI thread share; everything else the poll
// thread keeps in its own PollThreadState (poll_loop.h), which no other
// thread touches. The two messages are numbered in messages.h.
//
//   shared                   written by                    read by
//   g_disabled               UI thread (menu, tray, the    poll thread, once a cycle
//                            gesture's handler)
//   g_stopRequested          UI thread (RequestPollStop)   poll thread, once a cycle
//   g_pollWake               poll thread, once as it       UI thread, to cut a wait for
//                            starts; signalled by the UI   a controller short
//   WMU_GESTURE_ENABLE       poll thread (sent: waits)     UI thread, which clears
//                                                          g_disabled before it returns
//   WMU_FOREGROUND_BLOCKED   poll thread (posted: never    UI thread, which shows the
//                            waits)                        balloon
#pragma once

#include <atomic>

#include "messages.h"
#include "platform.h"

extern std::atomic<LONG> g_disabled;
extern std::atomic<LONG> g_stopRequested;
// The poll thread's wake-up event: made by the thread as it starts and never
// closed, so the UI thread never signals a closed handle; empty when it could
// not be made (a wait then fails at once).
extern std::atomic<HANDLE> g_pollWake;
