// Only the picture of the DPI in use is loaded. The drawn ones of the larger
// scales are PNG data, which Windows' imaging component decodes.
#include "picture.h"

// The GUIDs of the imaging component, defined here from its header.
#include <initguid.h>
#include <wincodec.h>

#include "resource.h"

namespace {

struct PictureResource {
  UINT dpi;
  UINT id;
};

// In DPI order; the first is today's bitmap resource.
const PictureResource PICTURE_RESOURCES[] = {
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

HBITMAP DecodePictureResource(HINSTANCE instance, const PictureResource& resource) {
  const HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(resource.id), RT_RCDATA);
  if (found == nullptr) return nullptr;
  const void* data = LockResource(LoadResource(instance, found));
  if (data == nullptr) return nullptr;
  return DecodePicturePng(data, SizeofResource(instance, found), PictureSize(resource.dpi));
}

HBITMAP LoadPictureResource(HINSTANCE instance, const PictureResource& resource) {
  if (resource.id == IDB_LAYOUT) {
    return static_cast<HBITMAP>(
        LoadImageW(instance, MAKEINTRESOURCEW(IDB_LAYOUT), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
  }
  return DecodePictureResource(instance, resource);
}

// HALFTONE averages the source pixels that fall on each target pixel, where
// the default mode would drop whole rows and columns.
HBITMAP ScaledPicture(HBITMAP source, SIZE size) {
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
  StretchBlt(targetDC, 0, 0, size.cx, size.cy, sourceDC, 0, 0, from.bmWidth, from.bmHeight,
             SRCCOPY);
  SelectObject(sourceDC, oldSource);
  SelectObject(targetDC, oldTarget);
  DeleteDC(sourceDC);
  DeleteDC(targetDC);
  return target;
}

}  // namespace

HBITMAP DecodePicturePng(const void* data, DWORD size, SIZE expected) {
  // COM for the decode only: the window needs nothing else of it, and the
  // codec's library and memory go again with the apartment. Where the thread
  // already has a multithreaded apartment, the decode runs in that one.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IWICImagingFactory* factory = nullptr;
  IWICStream* stream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  UINT width = 0, height = 0;
  HBITMAP bitmap = nullptr;
  BYTE* rows = nullptr;
  // The factory by Windows 7's identifier, through COM, which loads the
  // component by its registered full path, never from the program's folder;
  // the pixels converted to the window's bitmaps' blue, green, red bytes.
  if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
      SUCCEEDED(factory->CreateStream(&stream)) &&
      SUCCEEDED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(data)), size)) &&
      SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand,
                                                 &decoder)) &&
      SUCCEEDED(decoder->GetFrame(0, &frame)) &&
      SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
      SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone,
                                      nullptr, 0.0, WICBitmapPaletteTypeCustom)) &&
      SUCCEEDED(converter->GetSize(&width, &height)) &&
      // Of another size it is not the picture of that scale; this also
      // bounds the bitmap that damaged data could ask for.
      static_cast<LONG>(width) == expected.cx && static_cast<LONG>(height) == expected.cy) {
    bitmap = CreatePictureBitmap(expected.cx, expected.cy, &rows);
  }
  if (bitmap != nullptr) {
    const UINT stride = (width * 3 + 3) & ~3u;
    if (rows == nullptr || FAILED(converter->CopyPixels(nullptr, stride, stride * height, rows))) {
      DeleteObject(bitmap);
      bitmap = nullptr;
    }
  }
  IUnknown* const objects[] = {converter, frame, decoder, stream, factory};
  for (IUnknown* object : objects) {
    if (object != nullptr) object->Release();
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return bitmap;
}

SIZE PictureSize(UINT dpi) {
  return SIZE{MulDiv(PICTURE_WIDTH, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
              MulDiv(PICTURE_HEIGHT, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
}

HBITMAP LoadPicture(HINSTANCE instance, UINT dpi) {
  const PictureResource* resource = &PICTURE_RESOURCES[ARRAYSIZE(PICTURE_RESOURCES) - 1];
  for (const PictureResource& candidate : PICTURE_RESOURCES) {
    if (candidate.dpi >= dpi) {
      resource = &candidate;
      break;
    }
  }
  const HBITMAP picture = LoadPictureResource(instance, *resource);
  if (picture == nullptr || resource->dpi == dpi) return picture;
  const HBITMAP scaled = ScaledPicture(picture, PictureSize(dpi));
  DeleteObject(picture);
  return scaled;
}
