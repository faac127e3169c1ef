// Only the picture of the DPI in use is loaded. The drawn ones of the larger
// scales are PNG data, decoded by the program itself.
#include "picture.h"

#include "png.h"
#include "resource.h"

namespace {

struct Drawn {
  UINT dpi;
  UINT resource;
};

// In DPI order; the first is today's bitmap resource.
const Drawn DRAWN[] = {
    {96, IDB_LAYOUT},      {120, IDR_LAYOUT_125}, {144, IDR_LAYOUT_150}, {168, IDR_LAYOUT_175},
    {192, IDR_LAYOUT_200}, {216, IDR_LAYOUT_225}, {240, IDR_LAYOUT_250}, {288, IDR_LAYOUT_300},
};

// A top-down 24-bit bitmap whose rows the caller may write.
HBITMAP CreatePictureBitmap(int width, int height, BYTE** rows) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  *rows = static_cast<BYTE*>(bits);
  return bitmap;
}

HBITMAP DecodeDrawn(HINSTANCE instance, UINT resource) {
  const HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(resource), RT_RCDATA);
  if (found == nullptr) return nullptr;
  const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(instance, found)));
  const size_t size = SizeofResource(instance, found);
  int width = 0, height = 0;
  if (data == nullptr || !PngSize(data, size, &width, &height)) return nullptr;
  BYTE* rows = nullptr;
  const HBITMAP bitmap = CreatePictureBitmap(width, height, &rows);
  if (bitmap == nullptr) return nullptr;
  if (!DecodePng(data, size, rows, (static_cast<size_t>(width) * 3 + 3) & ~size_t{3})) {
    DeleteObject(bitmap);
    return nullptr;
  }
  return bitmap;
}

HBITMAP LoadDrawn(HINSTANCE instance, const Drawn& drawn) {
  if (drawn.resource == IDB_LAYOUT) {
    return static_cast<HBITMAP>(
        LoadImageW(instance, MAKEINTRESOURCEW(IDB_LAYOUT), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
  }
  return DecodeDrawn(instance, drawn.resource);
}

// HALFTONE averages the source pixels that fall on each target pixel, where
// the default mode would drop whole rows and columns.
HBITMAP Scaled(HBITMAP source, SIZE size) {
  BITMAP from = {};
  BYTE* rows = nullptr;
  const HBITMAP target = GetObjectW(source, sizeof(from), &from) != 0
                             ? CreatePictureBitmap(size.cx, size.cy, &rows)
                             : nullptr;
  if (target == nullptr) return nullptr;
  const HDC sourceDC = CreateCompatibleDC(nullptr);
  const HDC targetDC = CreateCompatibleDC(nullptr);
  const HGDIOBJ oldSource = SelectObject(sourceDC, source);
  const HGDIOBJ oldTarget = SelectObject(targetDC, target);
  SetStretchBltMode(targetDC, HALFTONE);
  SetBrushOrgEx(targetDC, 0, 0, nullptr);  // as HALFTONE requires
  StretchBlt(targetDC, 0, 0, size.cx, size.cy, sourceDC, 0, 0, from.bmWidth, from.bmHeight, SRCCOPY);
  SelectObject(sourceDC, oldSource);
  SelectObject(targetDC, oldTarget);
  DeleteDC(sourceDC);
  DeleteDC(targetDC);
  return target;
}

}  // namespace

SIZE PictureSize(UINT dpi) {
  return SIZE{MulDiv(LAYOUT_WIDTH, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
              MulDiv(LAYOUT_HEIGHT, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
}

HBITMAP LoadPicture(HINSTANCE instance, UINT dpi) {
  const Drawn* drawn = &DRAWN[ARRAYSIZE(DRAWN) - 1];
  for (const Drawn& candidate : DRAWN) {
    if (candidate.dpi >= dpi) {
      drawn = &candidate;
      break;
    }
  }
  const HBITMAP picture = LoadDrawn(instance, *drawn);
  if (picture == nullptr || drawn->dpi == dpi) return picture;
  const HBITMAP scaled = Scaled(picture, PictureSize(dpi));
  DeleteObject(picture);
  return scaled;
}
