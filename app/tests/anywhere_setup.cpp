// Set-up of the shell tests wherever they run, a Windows PC too: the texts
// they expect are the English ones, whatever language the user's Windows
// shows; and the foreground window and the rest of the session's settings,
// which the tests change as they show their windows, go back as they were.
#include <windows.h>

#include "standalone.h"

namespace {

// The resource loader takes the thread's user-interface language on Windows,
// the thread's locale under Wine.
class EnglishTexts : public ::testing::Environment {
 public:
  void SetUp() override {
    const LANGID english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    SetThreadUILanguage(english);
    SetThreadLocale(MAKELCID(english, SORT_DEFAULT));
  }
};

::testing::Environment* const g_englishTexts =
    ::testing::AddGlobalTestEnvironment(new EnglishTexts);
::testing::Environment* const g_sessionKept =
    ::testing::AddGlobalTestEnvironment(new e2e::SessionSettingsKept);

}  // namespace
