// The help picture's PNG decoder on pictures written bit by bit (every kind of
// deflate block) and on a committed one, whole and damaged: what decodes gives
// its picture, what is damaged or of another kind is refused, and no write
// ever leaves the picture's rows.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "png.h"
#include "png_vectors.h"

// res/layout-125.png, as bytes of the test program (committed_picture.cpp,
// written by the build).
extern const unsigned char COMMITTED_PICTURE[];
extern const std::size_t COMMITTED_PICTURE_SIZE;

namespace {

using namespace png_vectors;

constexpr uint8_t UNWRITTEN = 0xA5;
// Bytes after each row that are not the picture's, so that a write past a row
// or at the wrong stride shows.
constexpr size_t PADDING = 5;

// Rows for a picture of the given size, PADDING bytes longer than its rows, and
// one more row after the last; every byte UNWRITTEN to begin with.
class Rows {
 public:
  Rows(int width, int height)
      : length_(static_cast<size_t>(width) * 3),
        stride_(length_ + PADDING),
        height_(static_cast<size_t>(height)),
        bytes_(stride_ * (height_ + 1), UNWRITTEN) {}

  // The rows of the picture that `png` says it holds (none, if it says none).
  static Rows For(const Bytes& png) {
    int width = 0, height = 0;
    if (!PngSize(png.data(), png.size(), &width, &height)) return Rows(0, 0);
    return Rows(width, height);
  }

  BOOL Decode(const Bytes& png) { return DecodePng(png.data(), png.size(), bytes_.data(), stride_); }

  // Where the decoder wrote outside the picture, as "row, byte"; empty if
  // nowhere.
  std::string WrittenOutside() const {
    for (size_t i = 0; i < bytes_.size(); ++i) {
      const size_t row = i / stride_, column = i % stride_;
      if ((row >= height_ || column >= length_) && bytes_[i] != UNWRITTEN) {
        return std::to_string(row) + ", " + std::to_string(column);
      }
    }
    return "";
  }

  // The picture as red, green, blue, top row first.
  Bytes Rgb() const {
    Bytes out;
    for (size_t y = 0; y < height_; ++y) {
      for (size_t x = 0; x < length_; x += 3) {
        const uint8_t* bgr = bytes_.data() + y * stride_ + x;
        out.insert(out.end(), {bgr[2], bgr[1], bgr[0]});
      }
    }
    return out;
  }

 private:
  size_t length_, stride_, height_;
  Bytes bytes_;
};

Bytes Committed() { return Bytes(COMMITTED_PICTURE, COMMITTED_PICTURE + COMMITTED_PICTURE_SIZE); }

// The file with its header and another zlib stream, in one IDAT chunk.
Bytes WithStream(const Bytes& png, const Bytes& stream) {
  Bytes out(png.begin(), png.begin() + 33);
  PutChunk(&out, "IDAT", stream);
  PutChunk(&out, "IEND", {});
  return out;
}

Bytes Cut(const Bytes& data, size_t size) { return Bytes(data.begin(), data.begin() + size); }

TEST(DecodePng, GivesThePictureOfEveryKindOfBlock) {
  for (const Vector& vector : Vectors()) {
    SCOPED_TRACE(vector.name);
    int width = 0, height = 0;
    EXPECT_TRUE(PngSize(vector.png.data(), vector.png.size(), &width, &height));
    EXPECT_EQ(width, vector.picture.width);
    EXPECT_EQ(height, vector.picture.height);
    Rows rows(width, height);
    EXPECT_TRUE(rows.Decode(vector.png));
    EXPECT_EQ(rows.Rgb(), vector.picture.rgb);
    EXPECT_EQ(rows.WrittenOutside(), "");
  }
}

// Drawn by the generator on a white canvas; its zlib stream holds dynamic
// blocks. Decoding succeeds only if the stream fills the picture exactly and
// its checksum agrees.
TEST(DecodePng, GivesTheCommittedPictureInOneOrManyChunks) {
  const Bytes committed = Committed();
  Rows whole = Rows::For(committed);
  ASSERT_TRUE(whole.Decode(committed));
  EXPECT_EQ(whole.WrittenOutside(), "");
  int width = 0, height = 0;
  ASSERT_TRUE(PngSize(committed.data(), committed.size(), &width, &height));
  ASSERT_EQ(width, 500);
  ASSERT_EQ(height, 300);
  const Bytes rgb = whole.Rgb();
  for (size_t corner : {size_t{0}, size_t{499}, size_t{299 * 500}, size_t{300 * 500 - 1}}) {
    EXPECT_EQ(Bytes(rgb.begin() + corner * 3, rgb.begin() + corner * 3 + 3), Bytes(3, 255))
        << "pixel " << corner;
  }

  // The same stream in IDAT chunks of 1000 bytes, the last one shorter.
  const Bytes stream = StreamOf(committed);
  std::vector<size_t> cuts;
  for (size_t at = 1000; at < stream.size(); at += 1000) cuts.push_back(at);
  const Bytes chunked = Png({500, 300}, stream, cuts);
  Rows pieces = Rows::For(chunked);
  ASSERT_TRUE(pieces.Decode(chunked));
  EXPECT_EQ(pieces.Rgb(), rgb);
}

TEST(PngSize, TakesEverySideUpToItsLimit) {
  const struct { uint32_t width, height; } cases[] = {{1, 1}, {8192, 1}, {1, 8192}, {8192, 8192}};
  for (const auto& c : cases) {
    const Bytes png = Png({c.width, c.height}, {});
    int width = 0, height = 0;
    EXPECT_TRUE(PngSize(png.data(), png.size(), &width, &height)) << c.width << " x " << c.height;
    EXPECT_EQ(width, static_cast<int>(c.width));
    EXPECT_EQ(height, static_cast<int>(c.height));
  }
}

struct Damaged {
  std::string name;
  Bytes png;
  // Whether the damage is in the signature or the header, so that PngSize
  // refuses it too; otherwise PngSize takes it and only decoding refuses it.
  bool inHeader;
};

Bytes SmallPng(const Bytes& deflate, const Bytes& inflated = Filtered(Small())) {
  return Png(HeaderOf(Small()), Zlib(deflate, inflated));
}

Bytes SmallStored() { return SmallPng(OneStoredBlock(Small())); }

Bytes WithByte(Bytes data, size_t at, uint8_t value) {
  data[at] = value;
  return data;
}

// Small()'s signature and header, then the given chunks.
Bytes SmallHeaderThen(const std::vector<Chunk>& chunks) {
  Bytes out = Cut(SmallStored(), 33);
  for (const Chunk& chunk : chunks) PutChunk(&out, chunk.type, chunk.data);
  return out;
}

Bytes WithHeader(const std::function<void(Header*)>& change) {
  Header header = HeaderOf(Small());
  change(&header);
  return Png(header, Zlib(OneStoredBlock(Small()), Filtered(Small())));
}

// A zlib stream of Small()'s size whose deflate data `write` writes.
Bytes Deflated(const std::function<void(BitWriter*)>& write) {
  BitWriter out;
  write(&out);
  return SmallPng(out.bytes());
}

Bytes StoredBlock(const Bytes& data, bool last = true) {
  BitWriter out;
  Stored(&out, last, data);
  return out.bytes();
}

// The data in one stored block, its checksum right, in a file of Small()'s size.
Bytes StoredPng(const Bytes& data, bool last = true) { return SmallPng(StoredBlock(data, last), data); }

// A fixed-code block of Small()'s size: the literals, then `more`, then the end.
Bytes FixedBlock(const Bytes& literals, const std::function<void(BitWriter*)>& more = nullptr) {
  return Deflated([&](BitWriter* out) {
    BlockHeader(out, true, FIXED_BLOCK);
    for (uint8_t literal : literals) FixedSymbol(out, literal);
    if (more) more(out);
    FixedSymbol(out, 256);
  });
}

Bytes FixedCopyAfter(const Bytes& literals, const Copy& copy) {
  return FixedBlock(literals, [&](BitWriter* out) { FixedCopy(out, copy); });
}

// A dynamic block of Small()'s size with the given header, then `data`'s
// bits (32 zero bits unless given).
Bytes DynamicBlock(int literalCount, int distanceCount, const std::vector<LengthOp>& ops, uint32_t data = 0,
                   int dataBits = 32) {
  return Deflated([&](BitWriter* out) {
    DynamicHeader(out, true, literalCount, distanceCount, ops);
    out->Code(data, dataBits);
  });
}

// TinyDynamic() with `change` made to it. Each change leaves the data
// decodable by a reader that misses the damage, so that only the check for
// that damage refuses it.
Bytes TinyDynamicWith(const std::function<void(TinyDynamic*)>& change) {
  TinyDynamic tiny;
  change(&tiny);
  return Png(HeaderOf(Black()), Zlib(tiny.Deflate(), Filtered(Black())));
}

// EveryByte()'s stream without the last byte, which holds the end code's
// last bits: the data ends inside that code, though the checksum is right.
Bytes FixedCutInItsEndCode() {
  BitWriter out;
  EveryByteFixedSymbols(&out);
  const size_t before = out.bitCount();
  FixedSymbol(&out, 256);
  // The end code (7 bits) must span two bytes for the cut to fall inside it.
  EXPECT_GE(before % 8, 2u);
  const Bytes deflate = Cut(out.bytes(), before / 8 + 1);
  return Png(HeaderOf(EveryByte()), Zlib(deflate, Filtered(EveryByte())));
}

// ShadesCodes() with some symbols' code lengths changed, {symbol, length}
// each, as a dynamic block whose data is `data`'s bits.
using Lengths = std::vector<std::pair<int, int>>;
Bytes ShadesCodesWith(const Lengths& literalChanges, const Lengths& distanceChanges, uint32_t data = 0,
                      int dataBits = 32) {
  const DynamicCodes shades = ShadesCodes();
  std::vector<int> literals = shades.literalLengths, distances = shades.distanceLengths;
  for (const auto& change : literalChanges) literals[change.first] = change.second;
  for (const auto& change : distanceChanges) distances[change.first] = change.second;
  return Deflated([&](BitWriter* out) {
    DynamicCodes(literals, distances).Header(out, true);
    out->Code(data, dataBits);
  });
}

Bytes WithFilter(uint8_t filter) {
  return StoredPng(WithByte(Filtered(Small()), 2 * (1 + 9), filter));  // the last row's filter byte
}

// The two header bytes of a zlib stream, the check bits made right.
Bytes WithZlibHeader(uint8_t method, uint8_t flags) {
  flags = static_cast<uint8_t>(flags & ~0x1F);
  flags = static_cast<uint8_t>(flags + (31 - (method * 256 + flags) % 31) % 31);
  Bytes stream = StreamOf(SmallStored());
  stream[0] = method;
  stream[1] = flags;
  return WithStream(SmallStored(), stream);
}

Bytes WithStreamByteFlipped(size_t fromEnd, uint8_t flip) {
  Bytes stream = StreamOf(SmallStored());
  stream[stream.size() - 1 - fromEnd] ^= flip;
  return WithStream(SmallStored(), stream);
}

std::vector<Damaged> DamagedCases() {
  const Bytes small = SmallStored();
  const Bytes rows = Filtered(Small());
  const Bytes allButLast(rows.begin(), rows.end() - 1);
  Bytes oneMore = rows;
  oneMore.push_back(0);
  const uint16_t length = static_cast<uint16_t>(rows.size());
  // clang-format off
  std::vector<Damaged> cases = {
      {"no data", {}, true},
      {"cut in the signature", Cut(small, 7), true},
      {"cut in the header", Cut(small, 32), true},
      {"another signature", WithByte(small, 1, 'Q'), true},
      {"a header of 12 bytes", WithByte(small, 11, 12), true},
      {"another chunk first", WithByte(small, 15, 'X'), true},
      {"width 0", WithHeader([](Header* h) { h->width = 0; }), true},
      {"height 0", WithHeader([](Header* h) { h->height = 0; }), true},
      {"width 8193", WithHeader([](Header* h) { h->width = 8193; }), true},
      {"height 8193", WithHeader([](Header* h) { h->height = 8193; }), true},
      {"width 2^31", WithHeader([](Header* h) { h->width = 0x80000000u; }), true},
      {"16 bits a sample", WithHeader([](Header* h) { h->depth = 16; }), true},
      {"grey", WithHeader([](Header* h) { h->colour = 0; }), true},
      {"palette", WithHeader([](Header* h) { h->colour = 3; }), true},
      {"RGB with alpha", WithHeader([](Header* h) { h->colour = 6; }), true},
      {"compression method 1", WithHeader([](Header* h) { h->compression = 1; }), true},
      {"filter method 1", WithHeader([](Header* h) { h->filter = 1; }), true},
      {"interlaced", WithHeader([](Header* h) { h->interlace = 1; }), true},

      {"no image data", SmallHeaderThen({{"IEND", {}}}), false},
      {"image data only after the end chunk",
       SmallHeaderThen({{"IEND", {}}, {"IDAT", StreamOf(small)}}), false},
      {"cut in a chunk's length", Cut(small, 35), false},
      {"cut in the image data", Cut(small, small.size() - 12 - 10), false},
      {"cut in the image data's checksum", Cut(small, small.size() - 12 - 1), false},
      {"a chunk longer than the file by 1",
       WithByte(Cut(small, small.size() - 12), 36, static_cast<uint8_t>(small[36] + 1)), false},
      {"a chunk of 2^32 - 1 bytes",
       WithByte(WithByte(WithByte(WithByte(small, 33, 0xFF), 34, 0xFF), 35, 0xFF), 36, 0xFF), false},

      {"zlib method 9", WithZlibHeader(0x79, 0x00), false},
      {"zlib window of 64 KiB", WithZlibHeader(0x88, 0x00), false},
      {"zlib check bits wrong", WithByte(small, 42, static_cast<uint8_t>(small[42] + 1)), false},
      {"zlib preset dictionary", WithZlibHeader(0x78, 0x20), false},
      {"zlib stream of 5 bytes", WithStream(small, {0x78, 0x01, 0, 0, 0}), false},
      {"Adler-32 low byte", WithStreamByteFlipped(0, 0x01), false},
      {"Adler-32 high byte", WithStreamByteFlipped(3, 0x80), false},
      {"block type 3, a dynamic block but for that",
       TinyDynamicWith([](TinyDynamic* t) { t->type = 3; }), false},
      {"no last block", StoredPng(rows, false), false},

      {"stored length's complement wrong",
       Deflated([&](BitWriter* out) {
         StoredHeader(out, true, length, static_cast<uint16_t>(~length ^ 1));
         out->Raw(rows);
       }),
       false},
      // The picture's size, with a third of it there.
      {"stored block past the data",
       Deflated([&](BitWriter* out) {
         StoredHeader(out, true, length, static_cast<uint16_t>(~length));
         out->Raw(Cut(rows, 10));
       }),
       false},
      {"stored block cut in its length",
       Deflated([](BitWriter* out) { BlockHeader(out, true, STORED_BLOCK); }), false},
      {"stored block a byte longer than the picture", StoredPng(oneMore), false},
      {"stored block a byte shorter than the picture", StoredPng(allButLast), false},
      // The picture's last byte is 0, as the rows are before they are written.
      {"stored block a byte short, the checksum that of the whole picture",
       Png(HeaderOf(Black()), Zlib(StoredBlock({0, 0, 0}), Filtered(Black()))), false},

      {"fixed-code literal past the picture", FixedBlock(oneMore), false},
      {"fixed-code literals a byte short", FixedBlock(allButLast), false},
      {"fixed-code block cut inside its end code", FixedCutInItsEndCode(), false},
      {"fixed-code copy a byte past the picture",
       FixedCopyAfter(Cut(rows, rows.size() - 3), {258, 0, 0, 0, 0, 0}), false},
      {"fixed-code copy of 258 bytes", FixedCopyAfter({0}, {285, 0, 0, 0, 0, 0}), false},
      {"fixed-code copy from before the start", FixedCopyAfter({0}, {257, 0, 0, 1, 0, 0}), false},
      {"fixed-code length symbol 286", FixedBlock({0}, [](BitWriter* out) { FixedSymbol(out, 286); }), false},
      {"fixed-code length symbol 287", FixedBlock({0}, [](BitWriter* out) { FixedSymbol(out, 287); }), false},
      {"fixed-code distance symbol 30", FixedCopyAfter({0, 1, 2}, {257, 0, 0, 30, 0, 0}), false},
      {"fixed-code distance symbol 31", FixedCopyAfter({0, 1, 2}, {257, 0, 0, 31, 0, 0}), false},

      {"dynamic: 287 literal/length codes",
       TinyDynamicWith([](TinyDynamic* t) { t->literalCount = 287; t->literals.resize(287); }), false},
      {"dynamic: 31 distance codes",
       TinyDynamicWith([](TinyDynamic* t) { t->distanceCount = 31; t->distances.resize(31); }), false},
      {"dynamic: a repeat before any length", DynamicBlock(257, 1, {{16, 0}}), false},
      {"dynamic: zeros past the last length", DynamicBlock(257, 1, {{18, 127}, {18, 127}}), false},
      // The last literal/length's 2 repeated 3 times, over the one distance.
      {"dynamic: a repeat past the last length",
       TinyDynamicWith([](TinyDynamic* t) {
         t->ops = {{2, 0}, {18, 127}, {18, 106}, {1, 0}, {2, 0}, {16, 0}};
         t->distances = {2};
       }),
       false},
      {"dynamic: bits that are no code-length code's", DynamicBlock(257, 1, {}, 0x7FFF, 15), false},
      // A code the lengths have no room for, after the codes that the block uses.
      {"dynamic: code-length code over-full",
       TinyDynamicWith([](TinyDynamic* t) { t->codeLengthLengths[17] = 3; }), false},
      {"dynamic: no code for the block's end", ShadesCodesWith({{256, 0}}, {}), false},
      {"dynamic: literal/length code over-full",
       TinyDynamicWith([](TinyDynamic* t) { t->literalCount = 259; t->literals.push_back(2); }), false},
      {"dynamic: distance code over-full",
       TinyDynamicWith([](TinyDynamic* t) { t->distanceCount = 3; t->distances = {1, 1, 1}; }), false},
      {"dynamic: bits that are no code's", ShadesCodesWith({}, {}, 0x7FFF, 15), false},

      {"filter 3 (average)", WithFilter(3), false},
      {"filter 4 (Paeth)", WithFilter(4), false},
      {"filter 255", WithFilter(255), false},
  };
  // clang-format on

  // Streams cut short, with chunks that hold what is left: every read stops
  // at the data's end.
  std::vector<Vector> whole;
  for (const Vector& vector : Vectors()) {
    if (vector.name == "one stored block" || vector.name == "fixed-code copies" ||
        vector.name == "dynamic codes") {
      whole.push_back(vector);
    }
  }
  EXPECT_EQ(whole.size(), 3u);
  whole.push_back({"the committed picture", {}, Committed()});
  for (const Vector& w : whole) {
    const Bytes stream = StreamOf(w.png);
    for (size_t size : {size_t{2}, size_t{6}, size_t{7}, size_t{8}, size_t{9}, stream.size() / 2,
                        stream.size() - 5, stream.size() - 1}) {
      cases.push_back({w.name + ", stream cut to " + std::to_string(size) + " bytes",
                       WithStream(w.png, Cut(stream, size)), false});
    }
  }
  return cases;
}

TEST(DecodePng, RefusesDamageWithoutWritingOutsideTheRows) {
  for (const Damaged& damaged : DamagedCases()) {
    SCOPED_TRACE(damaged.name);
    int width = 0, height = 0;
    EXPECT_EQ(PngSize(damaged.png.data(), damaged.png.size(), &width, &height) != FALSE, !damaged.inHeader);
    Rows rows = Rows::For(damaged.png);
    EXPECT_FALSE(rows.Decode(damaged.png));
    EXPECT_EQ(rows.WrittenOutside(), "");
  }
}

}  // namespace
