// Small PNG pictures written bit by bit, one for each kind of deflate block
// (stored, fixed codes, dynamic codes) and their mixtures, and the writers they
// are made with, which the decoder's tests also use to build damaged ones.
// Shared by the decoder's unit tests and the seeds of its fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace png_vectors {

using Bytes = std::vector<uint8_t>;

// Deflate's bit order: fields least significant bit first, Huffman codes most
// significant bit first, both packed from the low bit of each byte.
class BitWriter {
 public:
  void Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  void Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  void Align() {
    while (used_ != 0) Bit(0);
  }
  void Raw(const Bytes& bytes) {
    Align();
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  const Bytes& bytes() const { return bytes_; }
  size_t bitCount() const { return bytes_.size() * 8 - (used_ == 0 ? 0 : 8 - used_); }

 private:
  void Bit(uint32_t bit) {
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<uint8_t>(bytes_.back() | (bit << used_));
    used_ = (used_ + 1) % 8;
  }
  Bytes bytes_;
  int used_ = 0;
};

enum BlockType { STORED_BLOCK = 0, FIXED_BLOCK = 1, DYNAMIC_BLOCK = 2 };

// `type` 3 is no block's.
inline void BlockHeader(BitWriter* out, bool last, int type) {
  out->Bits(last ? 1 : 0, 1);
  out->Bits(static_cast<uint32_t>(type), 2);
}

// A stored block's header with the length and its complement as given.
inline void StoredHeader(BitWriter* out, bool last, uint16_t length, uint16_t complement) {
  BlockHeader(out, last, STORED_BLOCK);
  out->Raw({static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(complement),
            static_cast<uint8_t>(complement >> 8)});
}

inline void Stored(BitWriter* out, bool last, const Bytes& data) {
  const uint16_t length = static_cast<uint16_t>(data.size());
  StoredHeader(out, last, length, static_cast<uint16_t>(~length));
  out->Raw(data);
}

// A literal/length symbol in the fixed code, as the format tabulates it.
inline void FixedSymbol(BitWriter* out, int symbol) {
  if (symbol < 144) {
    out->Code(0x30 + symbol, 8);
  } else if (symbol < 256) {
    out->Code(0x190 + symbol - 144, 9);
  } else if (symbol < 280) {
    out->Code(symbol - 256, 7);
  } else {
    out->Code(0xC0 + symbol - 280, 8);
  }
}

// A length and a distance, each as its symbol, its count of extra bits and
// their value: {257, 0, 0, 4, 1, 1} is length 3, distance 6.
struct Copy {
  int lengthSymbol, lengthBits, lengthExtra;
  int distanceSymbol, distanceBits, distanceExtra;
};

// In the fixed code a distance symbol is its five bits.
inline void FixedCopy(BitWriter* out, const Copy& copy) {
  FixedSymbol(out, copy.lengthSymbol);
  out->Bits(static_cast<uint32_t>(copy.lengthExtra), copy.lengthBits);
  out->Code(static_cast<uint32_t>(copy.distanceSymbol), 5);
  out->Bits(static_cast<uint32_t>(copy.distanceExtra), copy.distanceBits);
}

// The canonical code of each symbol from the code lengths (0: no code).
inline std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  int counts[16] = {};
  for (int length : lengths) ++counts[length];
  counts[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + counts[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size(), 0);
  for (size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  }
  return codes;
}

// One symbol of the code-length alphabet: a length (0 to 15), or 16 (repeat
// the previous 3 to 6 times), 17 (3 to 10 zeros), 18 (11 to 138 zeros) with
// the repeat's extra bits.
struct LengthOp {
  int symbol, extra;
};

// The lengths as the fewest ops a greedy writer finds.
inline std::vector<LengthOp> RunLengths(const std::vector<int>& lengths) {
  std::vector<LengthOp> ops;
  for (size_t i = 0; i < lengths.size();) {
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
    if (lengths[i] == 0 && run >= 11) {
      const size_t n = run < 138 ? run : 138;
      ops.push_back({18, static_cast<int>(n - 11)});
      i += n;
    } else if (lengths[i] == 0 && run >= 3) {
      ops.push_back({17, static_cast<int>(run - 3)});
      i += run;
    } else {
      ops.push_back({lengths[i], 0});
      for (run -= 1, i += 1; run >= 3;) {
        const size_t n = run < 6 ? run : 6;
        ops.push_back({16, static_cast<int>(n - 3)});
        run -= n;
        i += n;
      }
    }
  }
  return ops;
}

// The code-length code's lengths in the order the header gives them.
constexpr int CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A dynamic block's header: the counts, the code-length code (from its
// lengths, by symbol; by default 5 bits each) and the ops that give the
// literal/length and the distance code lengths.
inline void DynamicHeader(BitWriter* out, bool last, int literalCount, int distanceCount,
                          const std::vector<LengthOp>& ops,
                          const std::vector<int>& codeLengthLengths = std::vector<int>(19, 5),
                          int type = DYNAMIC_BLOCK) {
  BlockHeader(out, last, type);
  out->Bits(static_cast<uint32_t>(literalCount - 257), 5);
  out->Bits(static_cast<uint32_t>(distanceCount - 1), 5);
  out->Bits(19 - 4, 4);
  for (int symbol : CODE_LENGTH_ORDER) out->Bits(static_cast<uint32_t>(codeLengthLengths[symbol]), 3);
  const std::vector<uint32_t> codes = CanonicalCodes(codeLengthLengths);
  for (const LengthOp& op : ops) {
    out->Code(codes[op.symbol], codeLengthLengths[op.symbol]);
    if (op.symbol == 16) out->Bits(static_cast<uint32_t>(op.extra), 2);
    if (op.symbol == 17) out->Bits(static_cast<uint32_t>(op.extra), 3);
    if (op.symbol == 18) out->Bits(static_cast<uint32_t>(op.extra), 7);
  }
}

// The codes of one dynamic block, for writing its symbols.
struct DynamicCodes {
  std::vector<int> literalLengths, distanceLengths;
  std::vector<uint32_t> literals, distances;

  DynamicCodes(std::vector<int> literalLengthsIn, std::vector<int> distanceLengthsIn)
      : literalLengths(std::move(literalLengthsIn)),
        distanceLengths(std::move(distanceLengthsIn)),
        literals(CanonicalCodes(literalLengths)),
        distances(CanonicalCodes(distanceLengths)) {}

  void Header(BitWriter* out, bool last) const {
    std::vector<int> all = literalLengths;
    all.insert(all.end(), distanceLengths.begin(), distanceLengths.end());
    DynamicHeader(out, last, static_cast<int>(literalLengths.size()),
                  static_cast<int>(distanceLengths.size()), RunLengths(all));
  }
  void Symbol(BitWriter* out, int symbol) const { out->Code(literals[symbol], literalLengths[symbol]); }
  void CopyOf(BitWriter* out, const Copy& copy) const {
    Symbol(out, copy.lengthSymbol);
    out->Bits(static_cast<uint32_t>(copy.lengthExtra), copy.lengthBits);
    out->Code(distances[copy.distanceSymbol], distanceLengths[copy.distanceSymbol]);
    out->Bits(static_cast<uint32_t>(copy.distanceExtra), copy.distanceBits);
  }
};

inline uint32_t Adler32(const Bytes& data) {
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

inline void PutBigEndian(Bytes* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

// A zlib stream (deflate, 32 KiB window, no dictionary) of the given blocks
// that inflate to `inflated`.
inline Bytes Zlib(const Bytes& deflate, const Bytes& inflated) {
  Bytes out = {0x78, 0x01};
  out.insert(out.end(), deflate.begin(), deflate.end());
  PutBigEndian(&out, Adler32(inflated));
  return out;
}

inline uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

inline void PutChunk(Bytes* out, const char* type, const Bytes& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  const size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  PutBigEndian(out, Crc32(out->data() + start, out->size() - start));
}

struct Header {
  uint32_t width, height;
  uint8_t depth = 8, colour = 2, compression = 0, filter = 0, interlace = 0;
};

inline const Bytes& Signature() {
  static const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return signature;
}

struct Chunk {
  const char* type;
  Bytes data;
};

// A PNG file: the header chunk, `before` chunks, the zlib stream cut into
// IDAT chunks at `cuts` (offsets into it, ascending), and the end chunk.
inline Bytes Png(const Header& header, const Bytes& stream, const std::vector<size_t>& cuts = {},
                 const std::vector<Chunk>& before = {}) {
  Bytes out = Signature();
  Bytes fields;
  PutBigEndian(&fields, header.width);
  PutBigEndian(&fields, header.height);
  fields.insert(fields.end(),
                {header.depth, header.colour, header.compression, header.filter, header.interlace});
  PutChunk(&out, "IHDR", fields);
  for (const Chunk& chunk : before) PutChunk(&out, chunk.type, chunk.data);
  size_t from = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(stream.size());
  for (size_t end : ends) {
    PutChunk(&out, "IDAT", Bytes(stream.begin() + from, stream.begin() + end));
    from = end;
  }
  PutChunk(&out, "IEND", {});
  return out;
}

inline uint32_t BigEndianAt(const Bytes& data, size_t at) {
  return (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) | (uint32_t{data[at + 2]} << 8) |
         data[at + 3];
}

// The zlib stream of a PNG file: its IDAT chunks' data, joined.
inline Bytes StreamOf(const Bytes& png) {
  Bytes stream;
  for (size_t at = 33; at + 12 <= png.size();) {
    const uint32_t length = BigEndianAt(png, at);
    if (length > png.size() - at - 12) break;
    if (std::string(png.begin() + at + 4, png.begin() + at + 8) == "IDAT") {
      stream.insert(stream.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
    }
    at += 12 + length;
  }
  return stream;
}

// A picture as the decoder should give it, red, green, blue from the top
// row, and the filter that each row is written with (0 none, 1 the pixel to
// the left, 2 the one above).
struct Picture {
  int width, height;
  Bytes rgb;
  Bytes filters;
};

// The rows as the zlib stream holds them: each its filter byte, then the
// differences the filter leaves.
inline Bytes Filtered(const Picture& picture) {
  const size_t length = static_cast<size_t>(picture.width) * 3;
  Bytes out;
  for (int y = 0; y < picture.height; ++y) {
    const size_t row = y * length;
    out.push_back(picture.filters[y]);
    for (size_t i = 0; i < length; ++i) {
      uint8_t prior = 0;
      if (picture.filters[y] == 1 && i >= 3) prior = picture.rgb[row + i - 3];
      if (picture.filters[y] == 2 && y > 0) prior = picture.rgb[row - length + i];
      out.push_back(static_cast<uint8_t>(picture.rgb[row + i] - prior));
    }
  }
  return out;
}

inline Header HeaderOf(const Picture& picture) {
  return {static_cast<uint32_t>(picture.width), static_cast<uint32_t>(picture.height)};
}

// Nine distinct pixels, the rows filtered with none, left and above.
inline Picture Small() {
  return {3,
          3,
          {10, 20, 30, 250, 5,   128, 0,   255, 1,   //
           7,  9,  11, 200, 100, 50,  13,  254, 99,  //
           40, 41, 42, 1,   2,   3,   255, 255, 255},
          {0, 1, 2}};
}

// A single row: every byte value once, then the stream's first five bytes
// (the row's filter byte, 0, and 0 to 3).
inline Picture EveryByte() {
  Picture picture{87, 1, {}, {0}};
  for (int i = 0; i < 256; ++i) picture.rgb.push_back(static_cast<uint8_t>(i));
  picture.rgb.insert(picture.rgb.end(), {0, 0, 1, 2, 3});
  return picture;
}

// Two colours in turn along three rows, the middle one filtered with above.
inline Picture Stripes() {
  Picture picture{100, 3, {}, {0, 2, 0}};
  const uint8_t colours[2][3] = {{1, 2, 3}, {200, 100, 50}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 100; ++x) picture.rgb.insert(picture.rgb.end(), colours[x % 2], colours[x % 2] + 3);
  }
  return picture;
}

// Two rows of bytes from 128 up, the lower one filtered with above, so that
// the stream's bytes are those and small differences.
inline Picture Shades() {
  return {4,
          2,
          {200, 150, 130, 129, 255, 128, 128, 128, 128, 128, 128, 128,  //
           201, 152, 133, 129, 255, 128, 128, 128, 128, 128, 128, 143},
          {0, 2}};
}

inline Bytes OneStoredBlock(const Picture& picture) {
  BitWriter out;
  Stored(&out, true, Filtered(picture));
  return out.bytes();
}

// The rows in three stored blocks, one of them empty.
inline Bytes ThreeStoredBlocks(const Picture& picture) {
  const Bytes data = Filtered(picture);
  BitWriter out;
  Stored(&out, false, Bytes(data.begin(), data.begin() + 5));
  Stored(&out, false, {});
  Stored(&out, true, Bytes(data.begin() + 5, data.end()));
  return out.bytes();
}

// EveryByte() in the fixed code but for the block's end: each byte value a
// literal, then a copy of 5 bytes from the very first (length 5, distance
// 257).
inline void EveryByteFixedSymbols(BitWriter* out) {
  BlockHeader(out, true, FIXED_BLOCK);
  FixedSymbol(out, 0);
  for (int literal = 0; literal < 256; ++literal) FixedSymbol(out, literal);
  FixedCopy(out, {259, 0, 0, 16, 7, 0});
}

inline Bytes EveryByteFixed() {
  BitWriter out;
  EveryByteFixedSymbols(&out);
  FixedSymbol(&out, 256);
  return out.bytes();
}

// Stripes() in the fixed code: two pixels as literals, the rest of the first
// row copied from six bytes back, the second row's zeros from the byte
// before, the third row from the first, 602 bytes back. The lengths take
// symbols of both the 7-bit and the 8-bit codes, with and without extra bits.
inline Bytes StripesFixed() {
  // Length 3, 258 and 33, distance 6.
  const Copy first[] = {{257, 0, 0, 4, 1, 1}, {285, 0, 0, 4, 1, 1}, {272, 2, 2, 4, 1, 1}};
  // Length 115, 114 and 70, distance 1.
  const Copy second[] = {{280, 4, 0, 0, 0, 0}, {279, 4, 15, 0, 0, 0}, {277, 4, 3, 0, 0, 0}};
  // Length 258 and 42, distance 602.
  const Copy third[] = {{285, 0, 0, 18, 8, 89}, {273, 3, 7, 18, 8, 89}};
  BitWriter out;
  BlockHeader(&out, true, FIXED_BLOCK);
  for (int literal : {0, 1, 2, 3, 200, 100, 50}) FixedSymbol(&out, literal);
  for (const Copy& copy : first) FixedCopy(&out, copy);
  FixedSymbol(&out, 2);
  FixedSymbol(&out, 0);
  for (const Copy& copy : second) FixedCopy(&out, copy);
  FixedSymbol(&out, 0);
  for (const Copy& copy : third) FixedCopy(&out, copy);
  FixedSymbol(&out, 256);
  return out.bytes();
}

// A dynamic code for Shades(): 6-bit codes for the small bytes and the end,
// 9-bit ones for the bytes from 128, 8-bit ones for lengths 3 to 10, four
// 2-bit distance codes, no code for the rest. Its lengths take every repeat
// symbol of the code-length code.
inline DynamicCodes ShadesCodes() {
  std::vector<int> literals(286, 0);
  for (int s = 0; s < 16; ++s) literals[s] = (s >= 10 && s <= 12) ? 0 : 6;
  for (int s = 128; s < 256; ++s) literals[s] = 9;
  literals[256] = 6;
  for (int s = 257; s <= 264; ++s) literals[s] = 8;
  std::vector<int> distances(30, 0);
  for (int s = 0; s < 4; ++s) distances[s] = 2;
  return DynamicCodes(literals, distances);
}

// Shades() in that code: literals, a copy of 6 bytes and one of 7, each from
// the byte before.
inline Bytes ShadesDynamic() {
  const DynamicCodes codes = ShadesCodes();
  BitWriter out;
  codes.Header(&out, true);
  for (int literal : {0, 200, 150, 130, 129, 255, 128}) codes.Symbol(&out, literal);
  codes.CopyOf(&out, {260, 0, 0, 0, 0, 0});
  for (int literal : {2, 1, 2, 3, 0}) codes.Symbol(&out, literal);
  codes.CopyOf(&out, {261, 0, 0, 0, 0, 0});
  codes.Symbol(&out, 15);
  codes.Symbol(&out, 256);
  return out.bytes();
}

// One black pixel.
inline Picture Black() { return {1, 1, {0, 0, 0}, {0}}; }

// Black() in a dynamic block of the fewest codes: the literal 0 and the
// length 3 two bits long, the end one, one distance code of one bit. The
// code-length code has codes of 1 to 3 bits for the lengths 1 and 2, the
// zero run and the repeat. Each part may be changed: the data is written in
// the codes of `literals` and `distances`, the header's lengths come from
// `ops`, or from those two when there are none.
struct TinyDynamic {
  int type = DYNAMIC_BLOCK;
  int literalCount = 258, distanceCount = 1;
  std::vector<int> codeLengthLengths = [] {
    std::vector<int> lengths(19, 0);
    lengths[1] = 1;
    lengths[18] = 2;
    lengths[2] = lengths[16] = 3;
    return lengths;
  }();
  std::vector<int> literals = [] {
    std::vector<int> lengths(258, 0);
    lengths[0] = lengths[257] = 2;
    lengths[256] = 1;
    return lengths;
  }();
  std::vector<int> distances = {1};
  std::vector<LengthOp> ops;

  // The literal 0, a copy of 3 bytes from 1 back, the end.
  Bytes Deflate() const {
    std::vector<int> all = literals;
    all.insert(all.end(), distances.begin(), distances.end());
    BitWriter out;
    DynamicHeader(&out, true, literalCount, distanceCount, ops.empty() ? RunLengths(all) : ops,
                  codeLengthLengths, type);
    const std::vector<uint32_t> literalCodes = CanonicalCodes(literals);
    const std::vector<uint32_t> distanceCodes = CanonicalCodes(distances);
    out.Code(literalCodes[0], literals[0]);
    out.Code(literalCodes[257], literals[257]);
    out.Code(distanceCodes[0], distances[0]);
    out.Code(literalCodes[256], literals[256]);
    return out.bytes();
  }
};

// Small()'s first row in a fixed-code block that ends inside a byte, the
// rest in a stored block after it.
inline Bytes FixedThenStored(const Picture& picture) {
  const Bytes data = Filtered(picture);
  const size_t firstRow = 1 + picture.width * 3;
  BitWriter out;
  BlockHeader(&out, false, FIXED_BLOCK);
  for (size_t i = 0; i < firstRow; ++i) FixedSymbol(&out, data[i]);
  FixedSymbol(&out, 256);
  Stored(&out, true, Bytes(data.begin() + firstRow, data.end()));
  return out.bytes();
}

// A picture that decodes, with the PNG file that holds it.
struct Vector {
  std::string name;
  Picture picture;
  Bytes png;
};

inline std::vector<Vector> Vectors() {
  const Picture small = Small();
  auto png = [](const Picture& picture, const Bytes& deflate, const std::vector<size_t>& cuts = {},
                const std::vector<Chunk>& before = {}) {
    return Png(HeaderOf(picture), Zlib(deflate, Filtered(picture)), cuts, before);
  };
  return {
      {"one stored block", small, png(small, OneStoredBlock(small))},
      {"three stored blocks, one empty", small, png(small, ThreeStoredBlocks(small))},
      {"a stream in three IDAT chunks after another chunk", small,
       png(small, OneStoredBlock(small), {1, 9}, {{"tEXt", {'k', 0, 'v'}}})},
      {"fixed-code literals of every byte, and a copy from the first", EveryByte(),
       png(EveryByte(), EveryByteFixed())},
      {"fixed-code copies", Stripes(), png(Stripes(), StripesFixed())},
      {"dynamic codes", Shades(), png(Shades(), ShadesDynamic())},
      {"dynamic codes of 1 to 3 bits", Black(), png(Black(), TinyDynamic().Deflate())},
      {"fixed-code block ending inside a byte, then a stored block", small,
       png(small, FixedThenStored(small))},
  };
}

}  // namespace png_vectors
