// Which of the program's two icons a handle shows, and at what size, told by
// its pixels: an icon that is loaded not shared is a handle of its own, equal
// to no other load of the same resource.
#pragma once

#include <windows.h>

#include <vector>

#include "resource.h"

struct IconLook {
  UINT id = 0;  // IDI_APP or IDI_DISABLED; 0 for none of them, or no icon
  int size = 0;
  bool operator==(const IconLook& other) const { return id == other.id && size == other.size; }
};

// The colour and mask pixels of an icon, as 32-bit rows; empty for no icon.
inline std::vector<DWORD> IconPixels(HICON icon, int* size) {
  ICONINFO info = {};
  std::vector<DWORD> pixels;
  if (icon == nullptr || !GetIconInfo(icon, &info)) return pixels;
  BITMAP colour = {};
  const HBITMAP shown = info.hbmColor != nullptr ? info.hbmColor : info.hbmMask;
  if (GetObjectW(shown, sizeof(colour), &colour) != 0) {
    *size = colour.bmWidth;
    const HDC screen = GetDC(nullptr);
    for (const HBITMAP bitmap : {info.hbmColor, info.hbmMask}) {
      if (bitmap == nullptr) continue;
      BITMAP part = {};
      GetObjectW(bitmap, sizeof(part), &part);
      BITMAPINFO format = {};
      format.bmiHeader.biSize = sizeof(format.bmiHeader);
      format.bmiHeader.biWidth = part.bmWidth;
      format.bmiHeader.biHeight = part.bmHeight;
      format.bmiHeader.biPlanes = 1;
      format.bmiHeader.biBitCount = 32;
      format.bmiHeader.biCompression = BI_RGB;
      std::vector<DWORD> rows(static_cast<size_t>(part.bmWidth) * part.bmHeight);
      GetDIBits(screen, bitmap, 0, part.bmHeight, rows.data(), &format, DIB_RGB_COLORS);
      pixels.insert(pixels.end(), rows.begin(), rows.end());
    }
    ReleaseDC(nullptr, screen);
  }
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return pixels;
}

// Compared with each icon of `module` loaded at the handle's own size.
inline IconLook LookOfIcon(HICON icon, HMODULE module) {
  IconLook look;
  const std::vector<DWORD> pixels = IconPixels(icon, &look.size);
  if (pixels.empty()) return look;
  for (const UINT id : {IDI_APP, IDI_DISABLED}) {
    const HICON candidate = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON,
                                                          look.size, look.size, LR_DEFAULTCOLOR));
    int size = 0;
    const bool same = IconPixels(candidate, &size) == pixels && size == look.size;
    if (candidate != nullptr) DestroyIcon(candidate);
    if (same) {
      look.id = id;
      break;
    }
  }
  return look;
}
