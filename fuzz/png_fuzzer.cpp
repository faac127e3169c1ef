// Coverage-guided fuzzer of the help picture's PNG decoder. Any input is
// decoded into rows of exactly the size its header gives, with padding after
// each row, so AddressSanitizer sees any read past the input and any write
// past the rows, and a write into the padding shows. A decode reported TRUE
// must have written every byte of the picture: decoded again into rows filled
// with other bytes, it gives the same picture. A header that PngSize refuses
// DecodePng refuses too.
//
// Input layout: a PNG file as it is; or, for an input that does not start
// with the PNG signature, the picture's width and height (u16 each, big
// endian) and then its zlib stream, which is decoded from a PNG file of one
// IDAT chunk. Mutations then reach the deflate data without breaking the
// chunk that holds it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "png.h"
#include "png_vectors.h"

namespace {

constexpr size_t PADDING = 3;
// Beyond every committed picture (1200 x 720): larger ones would spend the
// run filling their buffers rather than in the decoder.
constexpr size_t MAX_PIXELS = 1 << 20;

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Decodes into rows whose every byte is `fill` to begin with; fails the run
// on a write into the padding.
BOOL Decode(const png_vectors::Bytes& png, int width, int height, BYTE fill, std::vector<BYTE>* rows) {
  const size_t length = static_cast<size_t>(width) * 3, stride = length + PADDING;
  rows->assign(stride * height, fill);
  const BOOL decoded = DecodePng(png.data(), png.size(), rows->data(), stride);
  for (int y = 0; y < height; ++y) {
    for (size_t x = length; x < stride; ++x) {
      if ((*rows)[y * stride + x] != fill) Fail("a write past a row of the picture");
    }
  }
  return decoded;
}

void Check(const png_vectors::Bytes& png) {
  int width = 0, height = 0;
  if (!PngSize(png.data(), png.size(), &width, &height)) {
    BYTE none[1];
    if (DecodePng(png.data(), png.size(), none, 0)) Fail("a picture decoded whose header PngSize refuses");
    return;
  }
  if (width < 1 || height < 1 || width > 8192 || height > 8192) Fail("a side outside 1 to 8192 taken");
  if (static_cast<size_t>(width) * height > MAX_PIXELS) return;
  std::vector<BYTE> zeros, ones;
  if (!Decode(png, width, height, 0x00, &zeros)) return;
  if (!Decode(png, width, height, 0xFF, &ones)) Fail("the same data decoded once, then refused");
  const size_t length = static_cast<size_t>(width) * 3, stride = length + PADDING;
  for (int y = 0; y < height; ++y) {
    if (!std::equal(zeros.begin() + y * stride, zeros.begin() + y * stride + length,
                    ones.begin() + y * stride)) {
      Fail("a decode reported TRUE that left bytes of the picture unwritten");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const png_vectors::Bytes& signature = png_vectors::Signature();
  if (size >= signature.size() && std::equal(signature.begin(), signature.end(), data)) {
    Check(png_vectors::Bytes(data, data + size));
  } else if (size >= 4) {
    const uint32_t width = (uint32_t{data[0]} << 8) | data[1], height = (uint32_t{data[2]} << 8) | data[3];
    Check(png_vectors::Png({width, height}, png_vectors::Bytes(data + 4, data + size)));
  }
  return 0;
}
