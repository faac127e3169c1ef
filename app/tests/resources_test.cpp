// The resources as the program's loader finds them: both language forms of
// the strings and the tray menu, and the version block the tooltip reads.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reference_picture.h"
#include "resource.h"
#include "tray.h"

namespace {

const WORD ENGLISH = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
const WORD JAPANESE = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);

const void* Resource(LPCWSTR type, UINT id, WORD language) {
  const HMODULE module = GetModuleHandleW(nullptr);
  const HRSRC found = FindResourceExW(module, type, MAKEINTRESOURCEW(id), language);
  return found == nullptr ? nullptr : LockResource(LoadResource(module, found));
}

// A string table block holds 16 counted strings; the number picks block and slot.
std::wstring String(UINT id, WORD language) {
  const auto* entry = static_cast<const WCHAR*>(Resource(RT_STRING, id / 16 + 1, language));
  if (entry == nullptr) return L"<no block>";
  for (UINT slot = 0; slot < id % 16; ++slot) entry += 1 + *entry;
  return std::wstring(entry + 1, *entry);
}

TEST(Resources, StringsInBothLanguages) {
  struct Case {
    UINT id;
    std::wstring english, japanese;
  };
  const Case cases[] = {
      {IDS_APP_NAME, L"Korvane", L"Korvane"},
      {IDS_TIP_ENABLED, L"Korvane Ver.%d.%d", L"Korvane Ver.%d.%d"},
      {IDS_TIP_DISABLED, L"Korvane Ver.%d.%d (Disabled)",
       L"Korvane Ver.%d.%d (\x505C\x6B62\x4E2D)"},
      {IDS_BALLOON_ENABLED, L"Korvane Enabled",
       L"Korvane\x304C\x6709\x52B9\x306B\x306A\x308A\x307E\x3057\x305F"},
      {IDS_CLASS_NAME, L"KORVANE", L"KORVANE"},
      {IDS_BALLOON_BLOCKED,
       L"Windows does not let Korvane control %s, which runs with more rights than Korvane (as "
       L"administrator, "
       L"for example). Switch to another window, or use the mouse and keyboard.",
       L"%s\x306FKorvane\x3088\x308A\x9AD8\x3044\x6A29\x9650\xFF08\x7BA1\x7406\x8005\x3068"
       L"\x3057\x3066\x306E\x5B9F\x884C\x306A\x3069\xFF09\x3067\x52D5\x3044\x3066\x3044\x308B"
       L"\x305F\x3081\x3001Windows\x306FKorvane\x304B\x3089\x306E\x64CD\x4F5C\x3092\x8A31\x53EF"
       L"\x3057\x307E\x305B\x3093\x3002\x5225\x306E\x30A6\x30A3\x30F3\x30C9\x30A6\x306B\x5207"
       L"\x308A\x66FF\x3048\x308B\x304B\x3001\x30DE\x30A6\x30B9\x3068\x30AD\x30FC\x30DC\x30FC"
       L"\x30C9\x3092\x4F7F\x3063\x3066\x304F\x3060\x3055\x3044\x3002"},
      {IDS_BALLOON_BLOCKED_NO_NAME,
       L"Windows does not let Korvane control the program in front, which runs with more rights "
       L"than Korvane "
       L"(as administrator, for example). Switch to another window, or use the mouse and keyboard.",
       L"\x6700\x524D\x9762\x306E\x30D7\x30ED\x30B0\x30E9\x30E0\x306FKorvane\x3088\x308A\x9AD8"
       L"\x3044\x6A29\x9650\xFF08\x7BA1\x7406\x8005\x3068\x3057\x3066\x306E\x5B9F\x884C\x306A"
       L"\x3069\xFF09\x3067\x52D5\x3044\x3066\x3044\x308B\x305F\x3081\x3001Windows\x306FKo"
       L"rvane\x304B\x3089\x306E\x64CD\x4F5C\x3092\x8A31\x53EF\x3057\x307E\x305B\x3093\x3002"
       L"\x5225\x306E\x30A6\x30A3\x30F3\x30C9\x30A6\x306B\x5207\x308A\x66FF\x3048\x308B\x304B"
       L"\x3001\x30DE\x30A6\x30B9\x3068\x30AD\x30FC\x30DC\x30FC\x30C9\x3092\x4F7F\x3063\x3066"
       L"\x304F\x3060\x3055\x3044\x3002"},
      {IDS_APP_NAME - 1, L"", L""},  // nothing else shares the block
  };
  for (const Case& c : cases) {
    EXPECT_EQ(String(c.id, ENGLISH), c.english) << c.id;
    EXPECT_EQ(String(c.id, JAPANESE), c.japanese) << c.id;
  }
  // The balloon's 256 characters hold either blocked text whole, the named
  // one with a program's file name of up to 64 characters.
  for (const WORD language : {ENGLISH, JAPANESE}) {
    EXPECT_LE(String(IDS_BALLOON_BLOCKED, language).size() - 2 + 64, BALLOON_TEXT_CHARS - 1)
        << language;
    EXPECT_LE(String(IDS_BALLOON_BLOCKED_NO_NAME, language).size(), BALLOON_TEXT_CHARS - 1)
        << language;
  }
}

TEST(Resources, TrayMenuInBothLanguages) {
  struct Case {
    WORD language;
    std::wstring disable, exit;
  };
  const Case cases[] = {
      {ENGLISH, L"Disable", L"Exit"},
      {JAPANESE, L"\x4E00\x6642\x505C\x6B62\x3059\x308B", L"\x7D42\x4E86"},
  };
  for (const Case& c : cases) {
    const void* resource = Resource(RT_MENU, IDR_TRAY_MENU, c.language);
    ASSERT_NE(resource, nullptr) << c.language;
    const HMENU menu = LoadMenuIndirectW(resource);
    ASSERT_EQ(GetMenuItemCount(menu), 1);
    const HMENU popup = GetSubMenu(menu, 0);
    ASSERT_EQ(GetMenuItemCount(popup), 3);
    const UINT ids[] = {IDM_DISABLE, 0, IDM_EXIT};
    const std::wstring texts[] = {c.disable, L"", c.exit};
    for (int position = 0; position < 3; ++position) {
      wchar_t text[64] = {};
      GetMenuStringW(popup, position, text, 64, MF_BYPOSITION);
      EXPECT_EQ(std::wstring(text), texts[position]) << c.language << " item " << position;
      EXPECT_EQ(GetMenuItemID(popup, position), ids[position]) << c.language;
      const UINT state = GetMenuState(popup, position, MF_BYPOSITION);
      EXPECT_EQ((state & MF_SEPARATOR) != 0, position == 1) << c.language;
      // A separator always reads as greyed.
      if (position != 1) {
        EXPECT_EQ(state & (MF_CHECKED | MF_GRAYED), 0u) << c.language << " item " << position;
      }
    }
    DestroyMenu(menu);
  }
}

// An icon group's directory as the resource holds it: a header of three
// words, then one packed entry per image.
#pragma pack(push, 2)
struct IconGroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bitsPerPixel;
  DWORD bytes;
  WORD id;
};
struct IconGroup {
  WORD reserved, type, count;
  IconGroupEntry entries[1];
};
#pragma pack(pop)

TEST(Resources, Artwork) {
  const HBITMAP picture =
      static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_LAYOUT),
                                      IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
  BITMAP info = {};
  ASSERT_NE(GetObjectW(picture, sizeof(info), &info), 0);
  EXPECT_EQ(info.bmWidth, 400);
  EXPECT_EQ(info.bmHeight, 240);
  const auto* stored =
      static_cast<const BITMAPINFOHEADER*>(Resource(RT_BITMAP, IDB_LAYOUT, JAPANESE));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->biWidth, 400);
  EXPECT_EQ(stored->biHeight, 240) << "positive: rows bottom-up";
  EXPECT_EQ(stored->biBitCount, 24);
  EXPECT_EQ(stored->biCompression, static_cast<DWORD>(BI_RGB));

  // Drawn for each display scale up to 300 %, at the picture's size times the
  // scale; the larger ones read here by Windows' own PNG decoder, into the
  // very pixels that the generator drew.
  for (UINT dpi = 96; dpi <= 288; dpi += 24) {
    if (dpi == 264) continue;  // 275 %: Windows offers no such scale
    const ReferencePicture drawn = DrawnPicture(GetModuleHandleW(nullptr), dpi);
    EXPECT_EQ(drawn.width, MulDiv(400, dpi, 96)) << dpi << " DPI";
    EXPECT_EQ(drawn.height, MulDiv(240, dpi, 96)) << dpi << " DPI";
    EXPECT_EQ(PixelDigest(drawn), GeneratorDigest(dpi)) << dpi << " DPI";
  }

  for (UINT id : {IDI_APP, IDI_DISABLED}) {
    const auto* group = static_cast<const IconGroup*>(Resource(RT_GROUP_ICON, id, JAPANESE));
    ASSERT_NE(group, nullptr) << id;
    ASSERT_EQ(group->count, 9) << id;
    std::vector<int> sizes;
    for (int i = 0; i < group->count; ++i) {
      const IconGroupEntry& entry = group->entries[i];
      sizes.push_back(entry.width);
      EXPECT_EQ(entry.height, entry.width) << id;
      EXPECT_EQ(entry.bitsPerPixel, 32) << id << " image " << i;
      // Stored as an uncompressed device-independent bitmap, image and mask.
      const auto* image =
          static_cast<const BITMAPINFOHEADER*>(Resource(RT_ICON, entry.id, JAPANESE));
      ASSERT_NE(image, nullptr) << id << " image " << i;
      EXPECT_EQ(image->biSize, sizeof(BITMAPINFOHEADER)) << id << " image " << i;
      EXPECT_EQ(image->biWidth, entry.width) << id << " image " << i;
      EXPECT_EQ(image->biHeight, 2 * entry.width) << id << " image " << i;
      EXPECT_EQ(image->biBitCount, 32) << id << " image " << i;
      EXPECT_EQ(image->biCompression, static_cast<DWORD>(BI_RGB)) << id << " image " << i;
    }
    EXPECT_EQ(sizes, (std::vector<int>{64, 48, 40, 36, 32, 28, 24, 20, 16})) << id;
  }
}

std::vector<BYTE> OwnVersionBlock() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  DWORD unused = 0;
  std::vector<BYTE> block(GetFileVersionInfoSizeW(path, &unused));
  if (!block.empty() && !GetFileVersionInfoW(path, 0, block.size(), block.data())) block.clear();
  return block;
}

#ifdef KORVANE_WITHOUT_VERSION
TEST(Version, MissingBlockGivesVersionZero) {
  ASSERT_TRUE(OwnVersionBlock().empty());
  // The version as the program starts with it, kept when there is no block.
  g_versionMajor = 0;
  g_versionMinor = 0;
  ReadFileVersion();
  EXPECT_EQ(g_versionMajor, 0);
  EXPECT_EQ(g_versionMinor, 0);
  wchar_t format[TIP_CHARS] = L"";
  ASSERT_GT(LoadStringW(GetModuleHandleW(nullptr), IDS_TIP_ENABLED, format, TIP_CHARS), 0);
  wchar_t tip[TIP_CHARS] = L"";
  FormatVersionText(tip, TIP_CHARS, format);
  EXPECT_EQ(std::wstring(tip), L"Korvane Ver.0.0");
}
#else
TEST(Version, FixedPartAndStrings) {
  g_versionMajor = 0;
  g_versionMinor = 0;
  ReadFileVersion();
  EXPECT_EQ(g_versionMajor, 1);
  EXPECT_EQ(g_versionMinor, 1);

  std::vector<BYTE> block = OwnVersionBlock();
  ASSERT_FALSE(block.empty());
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010001u);
  EXPECT_EQ(fixed->dwFileVersionLS, (2009u << 16) | 1219u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010001u);
  EXPECT_EQ(fixed->dwProductVersionLS, (2009u << 16) | 1219u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x17u);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, 4u);
  EXPECT_EQ(fixed->dwFileType, 1u);
  EXPECT_EQ(fixed->dwFileSubtype, 0u);

  const struct {
    const wchar_t* key;
    std::wstring value;
  } strings[] = {
      {L"FileDescription",
       L"Xbox360\x30B3\x30F3\x30C8\x30ED\x30FC\x30E9\x3067PC\x3092\x64CD\x4F5C\x3059\x308B"
       L"\x30C4\x30FC\x30EB Korvane"},
      {L"FileVersion", L"1, 1, 2009, 1219"},
      {L"InternalName", L"Korvane"},
      {L"OriginalFilename", L"Korvane.exe"},
      {L"ProductVersion", L"1, 1, 2009, 1219"},
  };
  for (const auto& s : strings) {
    const std::wstring query = std::wstring(L"\\StringFileInfo\\041104b0\\") + s.key;
    wchar_t* value = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &size))
        << query.size();
    EXPECT_EQ(std::wstring(value), s.value);
  }
  DWORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &size));
  ASSERT_EQ(size, 4u);
  EXPECT_EQ(*translation, (1200u << 16) | 0x0411u);
}
#endif

}  // namespace
