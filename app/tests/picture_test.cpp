// The drawn pictures' decode by Windows' imaging component: the generator's
// pixels from the program's own data, nothing from damaged data or from a
// picture of another size, and the thread's COM state as it was.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "picture.h"
#include "reference_picture.h"
#include "resource.h"

namespace {

std::vector<BYTE> ResourceBytes(UINT id) {
  const HMODULE self = GetModuleHandleW(nullptr);
  const HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(id), RT_RCDATA);
  if (found == nullptr) return {};
  const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(self, found)));
  return std::vector<BYTE>(data, data + SizeofResource(self, found));
}

DWORD WINAPI RunWork(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return 0;
}

// Runs `work` on a thread of its own, whose COM state nothing else has touched.
void OnNewThread(const std::function<void()>& work) {
  const HANDLE thread =
      CreateThread(nullptr, 0, RunWork, const_cast<std::function<void()>*>(&work), 0, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

// The bitmap's pixels, row by row from the top.
ReferencePicture PixelsOf(HBITMAP bitmap) {
  ReferencePicture picture;
  BITMAP info = {};
  if (GetObjectW(bitmap, sizeof(info), &info) == 0) return picture;
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof(format.bmiHeader);
  format.bmiHeader.biWidth = info.bmWidth;
  format.bmiHeader.biHeight = -info.bmHeight;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<DWORD> rows(static_cast<size_t>(info.bmWidth) * info.bmHeight);
  const HDC screen = GetDC(nullptr);
  GetDIBits(screen, bitmap, 0, info.bmHeight, rows.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  picture.width = info.bmWidth;
  picture.height = info.bmHeight;
  for (DWORD p : rows) picture.pixels.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
  return picture;
}

// Every drawn picture decodes into the generator's pixels, whichever COM
// apartment the thread is in (none, the program's own, or a multithreaded
// one it already had), and the thread leaves the decode in the state it came.
TEST(Picture, DrawnPicturesDecodeToTheGeneratorsPixels) {
  struct Case {
    const char* name;
    DWORD apartment;  // ~0u: none
  };
  const Case cases[] = {
      {"without COM", ~0u},
      {"in a single-threaded apartment", COINIT_APARTMENTTHREADED},
      {"in a multithreaded apartment", COINIT_MULTITHREADED},
  };
  const UINT drawn[][2] = {{120, IDR_LAYOUT_125}, {144, IDR_LAYOUT_150}, {168, IDR_LAYOUT_175},
                           {192, IDR_LAYOUT_200}, {216, IDR_LAYOUT_225}, {240, IDR_LAYOUT_250},
                           {288, IDR_LAYOUT_300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnNewThread([&] {
      if (c.apartment != ~0u) {
        ASSERT_EQ(CoInitializeEx(nullptr, c.apartment), S_OK);
      }
      for (const auto& [dpi, id] : drawn) {
        const std::vector<BYTE> data = ResourceBytes(id);
        ASSERT_FALSE(data.empty()) << dpi << " DPI";
        const HBITMAP bitmap =
            DecodePicturePng(data.data(), static_cast<DWORD>(data.size()), PictureSize(dpi));
        ASSERT_NE(bitmap, nullptr) << dpi << " DPI";
        EXPECT_EQ(PixelDigest(PixelsOf(bitmap)), GeneratorDigest(dpi)) << dpi << " DPI";
        DeleteObject(bitmap);
      }
      // The apartment the thread had, or none: a multithreaded one can be
      // entered only where no single-threaded one was left behind, and
      // entering the one the thread is in gives S_FALSE.
      const DWORD enter =
          c.apartment == ~0u ? static_cast<DWORD>(COINIT_MULTITHREADED) : c.apartment;
      const HRESULT again = CoInitializeEx(nullptr, enter);
      EXPECT_EQ(again, c.apartment == ~0u ? S_OK : S_FALSE);
      if (SUCCEEDED(again)) CoUninitialize();
      if (c.apartment != ~0u) CoUninitialize();
    });
  }
}

// Data that is not the picture of that scale gives no picture, and no crash:
// the window is then shown as without its picture.
TEST(Picture, DamagedOrOtherPicturesGiveNone) {
  const std::vector<BYTE> drawn = ResourceBytes(IDR_LAYOUT_125);
  ASSERT_GT(drawn.size(), 1000u);
  const SIZE size = PictureSize(120);
  struct Case {
    const char* name;
    std::vector<BYTE> data;
    SIZE expected;
  };
  std::vector<BYTE> signature = drawn;
  signature[1] = 'Q';  // "\x89QNG": no PNG
  std::vector<BYTE> header = drawn;
  header[16] =
      0x7F;  // the width's top byte: a picture far too wide, and the header's checksum wrong
  const Case cases[] = {
      {"nothing", {}, size},
      {"the signature alone", std::vector<BYTE>(drawn.begin(), drawn.begin() + 8), size},
      {"the first half", std::vector<BYTE>(drawn.begin(), drawn.begin() + drawn.size() / 2), size},
      {"all but the last 100 bytes", std::vector<BYTE>(drawn.begin(), drawn.end() - 100), size},
      {"a damaged signature", signature, size},
      {"a damaged header", header, size},
      {"not PNG at all", std::vector<BYTE>(4096, 0xA5), size},
      {"the picture of 125 % asked for as that of 150 %", drawn, PictureSize(144)},
      {"the picture of 125 % asked for a pixel narrower", drawn, SIZE{size.cx - 1, size.cy}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HBITMAP bitmap =
        DecodePicturePng(c.data.data(), static_cast<DWORD>(c.data.size()), c.expected);
    EXPECT_EQ(bitmap, nullptr);
    if (bitmap != nullptr) DeleteObject(bitmap);
  }
  // The whole data, asked for its own size, is the picture.
  const HBITMAP whole = DecodePicturePng(drawn.data(), static_cast<DWORD>(drawn.size()), size);
  EXPECT_NE(whole, nullptr);
  DeleteObject(whole);
}

}  // namespace
