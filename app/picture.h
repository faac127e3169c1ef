// The help picture for the DPI in use: the one drawn for that scale where
// there is one, else the nearest larger drawn one (the largest, above 300 %)
// scaled down (or up) to the picture's size at that DPI.
#pragma once

#include <windows.h>

// The picture's size at 100 %; at another DPI, this times DPI / 96.
constexpr int PICTURE_WIDTH = 400;
constexpr int PICTURE_HEIGHT = 240;

SIZE PictureSize(UINT dpi);
// A bitmap of PictureSize(dpi), or nullptr when the picture cannot be loaded.
HBITMAP LoadPicture(HINSTANCE instance, UINT dpi);
// A drawn picture's PNG data as a bitmap for the window, or nullptr where
// Windows cannot decode it or it is not of the `expected` size. Run on the
// UI thread, which it leaves in the COM state it found.
HBITMAP DecodePicturePng(const void* data, DWORD size, SIZE expected);
