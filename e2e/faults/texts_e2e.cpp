// The tooltips and the balloon in the user-interface language, with the
// version block's version. Named Texts*, so that the language runs take it.
#include "faults_fixture.h"

namespace faults_e2e {

std::string Format(const char* format, const char* version) {
  char text[128];
  snprintf(text, sizeof(text), format, version);
  return text;
}

// The tooltips and the balloon come from the resources of the user-interface
// language, and the tooltip's version from the version block (0.0 without one).
TEST_F(Faults, TextsFollowTheLanguageAndTheVersionBlock) {
  ASSERT_NE(g_texts, nullptr) << "the texts tests run with the language they read: en or ja";
  ASSERT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), g_texts->primary)
      << "this run's user-interface language is not " << g_texts->language;
  struct Case {
    const wchar_t* program;
    const char* version;
  };
  const Case cases[] = {
      {L"KorvaneFaults.exe", "1.1"},
      {L"KorvaneNoVersion.exe", "0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.program));
    const std::string enabledTip = Format(g_texts->enabledFormat, c.version);
    const std::string disabledTip = Format(g_texts->disabledFormat, c.version);
    DeleteFileW(log_.c_str());
    const HANDLE process = Launch(c.program, L"");
    ASSERT_NE(process, nullptr);
    const HWND window = WaitForWindow();
    ASSERT_NE(window, nullptr);
    Send(window, WM_COMMAND, IDM_DISABLE);
    Send(window, WMU_GESTURE_ENABLE);
    PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
    EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);

    const std::vector<Request> log = Log();
    ASSERT_EQ(Operations(log),
              (std::vector<std::string>{"ADD", "MODIFY", "MODIFY", "MODIFY", "DELETE"}));
    EXPECT_EQ(log[0].tip, enabledTip);
    EXPECT_EQ(log[1].icon, "disabled");
    EXPECT_EQ(log[1].tip, disabledTip);
    const Request& balloon = log[2];
    EXPECT_EQ(balloon.flags, static_cast<unsigned>(NIF_INFO | NIF_REALTIME));
    EXPECT_EQ(balloon.info, g_texts->balloon);
    EXPECT_EQ(balloon.title, "Korvane");
    EXPECT_EQ(balloon.infoFlags, static_cast<unsigned>(NIIF_INFO));
    EXPECT_EQ(balloon.timeout, BALLOON_TIMEOUT_MS);
    EXPECT_EQ(log[3].icon, "enabled");
    EXPECT_EQ(log[3].tip, enabledTip);
  }
}

}  // namespace faults_e2e
