// The fault probe's entry: where the programs are, and which language the
// texts tests read.
#include "faults_fixture.h"

namespace faults_e2e {
namespace {

const Texts LANGUAGES[] = {
    {"en", LANG_ENGLISH, "Korvane Ver.%s", "Korvane Ver.%s (Disabled)", "Korvane Enabled",
     "Disable", "Exit"},
    {"ja", LANG_JAPANESE, "Korvane Ver.%s", "Korvane Ver.%s (\u505c\u6b62\u4e2d)",
     "Korvane\u304c\u6709\u52b9\u306b\u306a\u308a\u307e\u3057\u305f",
     "\u4e00\u6642\u505c\u6b62\u3059\u308b", "\u7d42\u4e86"},
};

// The user-interface language's name in English, for a skip's reason.
std::string LanguageShown() {
  wchar_t name[64] = L"another language";
  GetLocaleInfoW(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), LOCALE_SENGLISHLANGUAGENAME, name, 64);
  return Narrow(name);
}

}  // namespace
}  // namespace faults_e2e

using namespace faults_e2e;

// usage: faults_e2e [gtest flags] [FOLDER-OF-THE-PROGRAMS] [en|ja]
// Without a folder, the programs beside this one (the test bundle). With a
// language, the texts tests, which read the texts in that language: skipped
// where Windows shows another.
int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wstring(argv[1]) == e2e::READ_RESETS_BLOCKED) return e2e::ReadResetsBlocked();
  ::testing::InitGoogleTest(&argc, argv);
  e2e::BecomeDpiAware();
  if (argc >= 2) {
    for (const Texts& texts : LANGUAGES) {
      if (Narrow(argv[argc - 1]) == texts.language) g_texts = &texts;
    }
  }
  const int folders = argc - 1 - (g_texts != nullptr);
  if (folders > 1) {
    fprintf(stderr, "usage: faults_e2e [gtest flags] [FOLDER-OF-THE-PROGRAMS] [en|ja]\n");
    return 2;
  }
  if (folders == 1) {
    g_dir = e2e::WindowsPath(argv[1]);
  } else {
    g_dir = e2e::BesideThisProgram(L"");
    g_dir.pop_back();
  }
  // Runs at other display scales may overlap this one too.
  if (e2e::DisplayDpi() != USER_DEFAULT_SCREEN_DPI) g_run += "-" + std::to_string(e2e::DisplayDpi());
  if (g_texts != nullptr) {
    g_run = g_texts->language;
    if (PRIMARYLANGID(GetUserDefaultUILanguage()) != g_texts->primary) {
      return e2e::Skip(std::string("these tests read the texts in ") +
                       (g_texts->primary == LANG_JAPANESE ? "Japanese" : "English") +
                       ", and this PC shows " + LanguageShown());
    }
  }
  if (e2e::KorvaneAlreadyRuns()) {
    return e2e::Skip("Korvane is running on this PC; exit it from its tray icon and run the tests again");
  }
  ::testing::AddGlobalTestEnvironment(new e2e::SessionSettingsKept);
  return RUN_ALL_TESTS();
}
