// The fault probe's entry: where the programs are, and which language the
// texts tests read.
#include "faults_fixture.h"

namespace faults_e2e {
namespace {

const Texts LANGUAGES[] = {
    {"en", LANG_ENGLISH, "Korvane Ver.%s", "Korvane Ver.%s (Disabled)", "Korvane Enabled",
     "Disable", "Exit",
     "Windows does not let Korvane control %s, which runs with more rights than Korvane (as "
     "administrator, "
     "for example). Switch to another window, or use the mouse and keyboard.",
     "Windows does not let Korvane control the program in front, which runs with more rights than "
     "Korvane "
     "(as administrator, for example). Switch to another window, or use the mouse and keyboard."},
    {"ja", LANG_JAPANESE, "Korvane Ver.%s", "Korvane Ver.%s (\u505c\u6b62\u4e2d)",
     "Korvane\u304c\u6709\u52b9\u306b\u306a\u308a\u307e\u3057\u305f",
     "\u4e00\u6642\u505c\u6b62\u3059\u308b", "\u7d42\u4e86",
     "%s\u306fKorvane\u3088\u308a\u9ad8\u3044\u6a29\u9650\uff08\u7ba1\u7406\u8005\u3068"
     "\u3057\u3066\u306e\u5b9f\u884c\u306a\u3069\uff09\u3067\u52d5\u3044\u3066\u3044\u308b"
     "\u305f\u3081\u3001Windows\u306fKorvane\u304b\u3089\u306e\u64cd\u4f5c\u3092\u8a31\u53ef"
     "\u3057\u307e\u305b\u3093\u3002\u5225\u306e\u30a6\u30a3\u30f3\u30c9\u30a6\u306b\u5207"
     "\u308a\u66ff\u3048\u308b\u304b\u3001\u30de\u30a6\u30b9\u3068\u30ad\u30fc\u30dc\u30fc"
     "\u30c9\u3092\u4f7f\u3063\u3066\u304f\u3060\u3055\u3044\u3002",
     "\u6700\u524d\u9762\u306e\u30d7\u30ed\u30b0\u30e9\u30e0\u306fKorvane\u3088\u308a\u9ad8"
     "\u3044\u6a29\u9650\uff08\u7ba1\u7406\u8005\u3068\u3057\u3066\u306e\u5b9f\u884c\u306a"
     "\u3069\uff09\u3067\u52d5\u3044\u3066\u3044\u308b\u305f\u3081\u3001Windows\u306fKo"
     "rvane\u304b\u3089\u306e\u64cd\u4f5c\u3092\u8a31\u53ef\u3057\u307e\u305b\u3093\u3002"
     "\u5225\u306e\u30a6\u30a3\u30f3\u30c9\u30a6\u306b\u5207\u308a\u66ff\u3048\u308b\u304b"
     "\u3001\u30de\u30a6\u30b9\u3068\u30ad\u30fc\u30dc\u30fc\u30c9\u3092\u4f7f\u3063\u3066"
     "\u304f\u3060\u3055\u3044\u3002"},
};

// The user-interface language's name in English, for a skip's reason.
std::string LanguageShown() {
  wchar_t name[64] = L"another language";
  GetLocaleInfoW(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), LOCALE_SENGLISHLANGUAGENAME,
                 name, 64);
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
  if (argc == 2 && std::wstring(argv[1]) == e2e::READ_RESETS_BLOCKED)
    return e2e::ReadResetsBlocked();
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
  if (e2e::DisplayDpi() != USER_DEFAULT_SCREEN_DPI)
    g_run += "-" + std::to_string(e2e::DisplayDpi());
  if (g_texts != nullptr) {
    g_run = g_texts->language;
    if (PRIMARYLANGID(GetUserDefaultUILanguage()) != g_texts->primary) {
      return e2e::Skip(std::string("these tests read the texts in ") +
                       (g_texts->primary == LANG_JAPANESE ? "Japanese" : "English") +
                       ", and this PC shows " + LanguageShown());
    }
  }
  if (e2e::KorvaneAlreadyRuns()) {
    return e2e::Skip(
        "Korvane is running on this PC; exit it from its tray icon and run the tests again");
  }
  ::testing::AddGlobalTestEnvironment(new e2e::SessionSettingsKept);
  return RUN_ALL_TESTS();
}
