// The shell tests show their windows and bring them to the front: the
// foreground window and the rest of the session's settings go back as they
// were once the tests are done.
#include "standalone.h"

namespace {

::testing::Environment* const g_sessionKept =
    ::testing::AddGlobalTestEnvironment(new e2e::SessionSettingsKept);

}  // namespace
