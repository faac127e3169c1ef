// The help picture as the executable holds it, read without the program's own
// code: the 100 % bitmap as stored, the larger scales' PNG data decoded by
// Windows' imaging component, so that a fault of the program's decoder shows.
#pragma once

#include <windows.h>
#include <initguid.h>
#include <wincodec.h>

#include <vector>

#include "resource.h"

struct ReferencePicture {
  int width = 0, height = 0;
  std::vector<COLORREF> pixels;  // row by row from the top; empty if unread
  COLORREF At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The resource that holds the picture drawn for `dpi`, or 0 where none is.
inline UINT DrawnPictureResource(UINT dpi) {
  switch (dpi) {
    case 96: return IDB_LAYOUT;
    case 120: return IDR_LAYOUT_125;
    case 144: return IDR_LAYOUT_150;
    case 168: return IDR_LAYOUT_175;
    case 192: return IDR_LAYOUT_200;
    case 216: return IDR_LAYOUT_225;
    case 240: return IDR_LAYOUT_250;
    case 288: return IDR_LAYOUT_300;
    default: return 0;
  }
}

inline ReferencePicture StoredBitmap(const BITMAPINFOHEADER* header) {
  ReferencePicture picture;
  picture.width = header->biWidth;
  picture.height = header->biHeight;
  const BYTE* bits = reinterpret_cast<const BYTE*>(header + 1);
  const int stride = (header->biWidth * 3 + 3) & ~3;
  for (int y = 0; y < picture.height; ++y) {
    const BYTE* row = bits + (picture.height - 1 - y) * stride;  // bottom-up
    for (int x = 0; x < picture.width; ++x) {
      picture.pixels.push_back(RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]));
    }
  }
  return picture;
}

inline ReferencePicture DecodedPng(const BYTE* data, DWORD size) {
  ReferencePicture picture;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IWICImagingFactory* factory = nullptr;
  IWICStream* stream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICBitmapSource* converted = nullptr;
  UINT width = 0, height = 0;
  if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
      SUCCEEDED(factory->CreateStream(&stream)) &&
      SUCCEEDED(stream->InitializeFromMemory(const_cast<BYTE*>(data), size)) &&
      SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand,
                                                 &decoder)) &&
      SUCCEEDED(decoder->GetFrame(0, &frame)) &&
      SUCCEEDED(WICConvertBitmapSource(GUID_WICPixelFormat24bppBGR, frame, &converted)) &&
      SUCCEEDED(converted->GetSize(&width, &height))) {
    std::vector<BYTE> bits(static_cast<size_t>(width) * 3 * height);
    if (SUCCEEDED(converted->CopyPixels(nullptr, width * 3, static_cast<UINT>(bits.size()), bits.data()))) {
      picture.width = static_cast<int>(width);
      picture.height = static_cast<int>(height);
      for (size_t i = 0; i < bits.size(); i += 3) picture.pixels.push_back(RGB(bits[i + 2], bits[i + 1], bits[i]));
    }
  }
  for (IUnknown* object : std::vector<IUnknown*>{converted, frame, decoder, stream, factory}) {
    if (object != nullptr) object->Release();
  }
  return picture;
}

// The picture drawn for `dpi` in `module` (an executable loaded as data, or
// this one); empty where there is none.
inline ReferencePicture DrawnPicture(HMODULE module, UINT dpi) {
  const UINT id = DrawnPictureResource(dpi);
  const HRSRC found = id == 0 ? nullptr
                              : FindResourceW(module, MAKEINTRESOURCEW(id),
                                              id == IDB_LAYOUT ? RT_BITMAP : RT_RCDATA);
  if (found == nullptr) return ReferencePicture{};
  const void* data = LockResource(LoadResource(module, found));
  if (id == IDB_LAYOUT) return StoredBitmap(static_cast<const BITMAPINFOHEADER*>(data));
  return DecodedPng(static_cast<const BYTE*>(data), SizeofResource(module, found));
}
