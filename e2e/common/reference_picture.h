// The help picture as the executable holds it, read without the program's own
// code: the 100 % bitmap as stored, the larger scales' PNG data decoded here by
// Windows' imaging component; and the digests of the pictures as the artwork
// generator drew them (res/picture_digests.h), which a picture read so must
// match, so that what the window is compared with never rests on a decoder
// alone.
#pragma once

#include <windows.h>
#include <wincrypt.h>
#include <initguid.h>
#include <wincodec.h>

#include <cstdio>
#include <string>
#include <vector>

#include "picture_digests.h"
#include "resource.h"

struct ReferencePicture {
  int width = 0, height = 0;
  std::vector<COLORREF> pixels;  // row by row from the top; empty if unread
  COLORREF At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The resource that holds the picture drawn for `dpi`, or 0 where none is.
inline UINT DrawnPictureResource(UINT dpi) {
  switch (dpi) {
    case 96:
      return IDB_LAYOUT;
    case 120:
      return IDR_LAYOUT_125;
    case 144:
      return IDR_LAYOUT_150;
    case 168:
      return IDR_LAYOUT_175;
    case 192:
      return IDR_LAYOUT_200;
    case 216:
      return IDR_LAYOUT_225;
    case 240:
      return IDR_LAYOUT_250;
    case 288:
      return IDR_LAYOUT_300;
    default:
      return 0;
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
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IWICImagingFactory* factory = nullptr;
  IWICStream* stream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converted = nullptr;
  UINT width = 0, height = 0;
  if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
      SUCCEEDED(factory->CreateStream(&stream)) &&
      SUCCEEDED(stream->InitializeFromMemory(const_cast<BYTE*>(data), size)) &&
      SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand,
                                                 &decoder)) &&
      SUCCEEDED(decoder->GetFrame(0, &frame)) &&
      SUCCEEDED(factory->CreateFormatConverter(&converted)) &&
      SUCCEEDED(converted->Initialize(frame, GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone,
                                      nullptr, 0.0, WICBitmapPaletteTypeCustom)) &&
      SUCCEEDED(converted->GetSize(&width, &height))) {
    std::vector<BYTE> bits(static_cast<size_t>(width) * 3 * height);
    if (SUCCEEDED(converted->CopyPixels(nullptr, width * 3, static_cast<UINT>(bits.size()),
                                        bits.data()))) {
      picture.width = static_cast<int>(width);
      picture.height = static_cast<int>(height);
      for (size_t i = 0; i < bits.size(); i += 3)
        picture.pixels.push_back(RGB(bits[i + 2], bits[i + 1], bits[i]));
    }
  }
  for (IUnknown* object : std::vector<IUnknown*>{converted, frame, decoder, stream, factory}) {
    if (object != nullptr) object->Release();
  }
  if (SUCCEEDED(com)) CoUninitialize();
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

// SHA-256 of the picture's rows of red, green, blue bytes, top row first, in
// lower-case hex, as the generator writes it; empty if it cannot be computed.
inline std::string PixelDigest(const ReferencePicture& picture) {
  std::vector<BYTE> rows;
  for (COLORREF c : picture.pixels) {
    rows.insert(rows.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
  }
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  BYTE digest[32] = {};
  DWORD length = sizeof(digest);
  const bool done =
      CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
      CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) &&
      CryptHashData(hash, rows.data(), static_cast<DWORD>(rows.size()), 0) &&
      CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0) && length == sizeof(digest);
  if (hash != 0) CryptDestroyHash(hash);
  if (provider != 0) CryptReleaseContext(provider, 0);
  if (!done) return std::string();
  std::string hex;
  for (BYTE byte : digest) {
    char pair[3];
    snprintf(pair, sizeof(pair), "%02x", byte);
    hex += pair;
  }
  return hex;
}

// The digest of the picture that the generator drew for `dpi`; empty where it
// drew none.
inline std::string GeneratorDigest(UINT dpi) {
  for (const DrawnPictureDigest& drawn : DRAWN_PICTURE_DIGESTS) {
    if (drawn.dpi == dpi) return drawn.sha256;
  }
  return std::string();
}
