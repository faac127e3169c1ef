// A PNG reader for the help picture's larger scales: the chunks, the zlib
// stream with its deflate blocks (stored, fixed and dynamic codes), and the
// row filters that the generator uses. Every read is bounded by the data, every write by the
// picture's size.
#include "png.h"

#include <cstdint>
#include <vector>

namespace {

constexpr BYTE SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Far beyond any picture of the program's, and small enough that no size
// computed from it overflows.
constexpr uint32_t MAX_SIDE = 8192;

uint32_t BigEndian(const BYTE* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The deflate stream's bits, least significant first.
struct BitInput {
  const BYTE* data;
  size_t size;
  size_t pos = 0;
  uint64_t bits = 0;
  int count = 0;
  bool failed = false;

  unsigned Take(int n) {
    while (count < n) {
      if (pos >= size) {
        failed = true;
        return 0;
      }
      bits |= uint64_t{data[pos++]} << count;
      count += 8;
    }
    const unsigned value = static_cast<unsigned>(bits & ((uint64_t{1} << n) - 1));
    bits >>= n;
    count -= n;
    return value;
  }

  // Bytes are only ever read as bits are needed, so what is left of the
  // current byte is dropped to reach the next byte.
  void AlignToByte() {
    bits = 0;
    count = 0;
  }
};

constexpr int MAX_CODE_BITS = 15;

// A canonical Huffman code: how many codes each length has, and the symbols
// in code order.
struct Code {
  uint16_t counts[MAX_CODE_BITS + 1];
  uint16_t symbols[320];
};

// FALSE for lengths that promise more codes than their bits hold; a code
// with unused values is allowed (a distance code with one symbol has them).
bool BuildCode(Code* code, const BYTE* lengths, int symbols) {
  for (uint16_t& count : code->counts) count = 0;
  for (int s = 0; s < symbols; ++s) ++code->counts[lengths[s]];
  code->counts[0] = 0;
  int left = 1;
  for (int bits = 1; bits <= MAX_CODE_BITS; ++bits) {
    left = left * 2 - code->counts[bits];
    if (left < 0) return false;
  }
  uint16_t next[MAX_CODE_BITS + 2];
  next[1] = 0;
  for (int bits = 1; bits <= MAX_CODE_BITS; ++bits) next[bits + 1] = next[bits] + code->counts[bits];
  for (int s = 0; s < symbols; ++s) {
    if (lengths[s] != 0) code->symbols[next[lengths[s]]++] = static_cast<uint16_t>(s);
  }
  return true;
}

// Codes of one length are consecutive numbers, and each length's first code
// follows the previous length's last, doubled.
int DecodeSymbol(BitInput* in, const Code& code) {
  int value = 0, first = 0, index = 0;
  for (int bits = 1; bits <= MAX_CODE_BITS; ++bits) {
    value |= static_cast<int>(in->Take(1));
    if (in->failed) return -1;
    const int count = code.counts[bits];
    if (value - first < count) return code.symbols[index + value - first];
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  return -1;
}

const uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const BYTE LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t DISTANCE_BASE[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                    33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                    1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
const BYTE DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct Output {
  BYTE* data;
  size_t size;
  size_t pos = 0;
};

// One block's symbols until its end; FALSE on damage or on output beyond the
// picture's size.
bool InflateCodes(BitInput* in, Output* out, const Code& literals, const Code& distances) {
  for (;;) {
    const int symbol = DecodeSymbol(in, literals);
    if (symbol < 0) return false;
    if (symbol < 256) {
      if (out->pos >= out->size) return false;
      out->data[out->pos++] = static_cast<BYTE>(symbol);
      continue;
    }
    if (symbol == 256) return true;
    const int lengthIndex = symbol - 257;
    if (lengthIndex >= 29) return false;
    const size_t length = LENGTH_BASE[lengthIndex] + in->Take(LENGTH_EXTRA[lengthIndex]);
    const int distanceIndex = DecodeSymbol(in, distances);
    if (distanceIndex < 0 || distanceIndex >= 30) return false;
    const size_t distance = DISTANCE_BASE[distanceIndex] + in->Take(DISTANCE_EXTRA[distanceIndex]);
    if (in->failed || distance > out->pos || length > out->size - out->pos) return false;
    // Byte by byte: a copy may overlap what it writes.
    for (size_t i = 0; i < length; ++i, ++out->pos) out->data[out->pos] = out->data[out->pos - distance];
  }
}

bool InflateStored(BitInput* in, Output* out) {
  in->AlignToByte();
  if (in->size - in->pos < 4) return false;
  const unsigned length = in->data[in->pos] | (in->data[in->pos + 1] << 8);
  const unsigned complement = in->data[in->pos + 2] | (in->data[in->pos + 3] << 8);
  in->pos += 4;
  if ((length ^ 0xFFFF) != complement || length > in->size - in->pos || length > out->size - out->pos) {
    return false;
  }
  for (unsigned i = 0; i < length; ++i) out->data[out->pos++] = in->data[in->pos++];
  return true;
}

bool InflateFixed(BitInput* in, Output* out) {
  static Code literals, distances;
  static const bool built = [] {
    BYTE lengths[288];
    for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    BuildCode(&literals, lengths, 288);
    for (int s = 0; s < 30; ++s) lengths[s] = 5;
    BuildCode(&distances, lengths, 30);
    return true;
  }();
  return built && InflateCodes(in, out, literals, distances);
}

bool InflateDynamic(BitInput* in, Output* out) {
  static const BYTE ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  const int literalCount = static_cast<int>(in->Take(5)) + 257;
  const int distanceCount = static_cast<int>(in->Take(5)) + 1;
  const int lengthCodeCount = static_cast<int>(in->Take(4)) + 4;
  if (in->failed || literalCount > 286 || distanceCount > 30) return false;
  BYTE lengths[320] = {};
  for (int i = 0; i < lengthCodeCount; ++i) lengths[ORDER[i]] = static_cast<BYTE>(in->Take(3));
  Code lengthCode;
  if (in->failed || !BuildCode(&lengthCode, lengths, 19)) return false;
  const int total = literalCount + distanceCount;
  for (int i = 0; i < total;) {
    const int symbol = DecodeSymbol(in, lengthCode);
    if (symbol < 0) return false;
    if (symbol < 16) {
      lengths[i++] = static_cast<BYTE>(symbol);
      continue;
    }
    BYTE repeated = 0;
    int times = 0;
    if (symbol == 16) {
      if (i == 0) return false;
      repeated = lengths[i - 1];
      times = 3 + static_cast<int>(in->Take(2));
    } else if (symbol == 17) {
      times = 3 + static_cast<int>(in->Take(3));
    } else {
      times = 11 + static_cast<int>(in->Take(7));
    }
    if (in->failed || i + times > total) return false;
    while (times-- > 0) lengths[i++] = repeated;
  }
  if (lengths[256] == 0) return false;  // a block without its end
  Code literals, distances;
  return BuildCode(&literals, lengths, literalCount) &&
         BuildCode(&distances, lengths + literalCount, distanceCount) &&
         InflateCodes(in, out, literals, distances);
}

uint32_t Adler32(const BYTE* data, size_t size) {
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < size; ++i) {
    a = (a + data[i]) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

// A zlib stream that inflates to exactly `out`'s size, with its checksum.
bool Inflate(const BYTE* data, size_t size, Output* out) {
  if (size < 6) return false;
  const unsigned method = data[0], flags = data[1];
  if ((method & 0x0F) != 8 || (method >> 4) > 7 || ((method << 8) | flags) % 31 != 0 || (flags & 0x20)) {
    return false;
  }
  BitInput in{data + 2, size - 6};
  for (bool last = false; !last;) {
    last = in.Take(1) != 0;
    const unsigned type = in.Take(2);
    if (in.failed) return false;
    const bool ok = type == 0   ? InflateStored(&in, out)
                    : type == 1 ? InflateFixed(&in, out)
                    : type == 2 ? InflateDynamic(&in, out)
                                : false;
    if (!ok) return false;
  }
  return out->pos == out->size && BigEndian(data + size - 4) == Adler32(out->data, out->size);
}

// Undoes one row's filter in place; `above` is the previous row, unfiltered,
// or zeros for the first. The generator filters each row with none, the
// pixel to the left or the one above; the two other filters of the format
// (average, Paeth) are refused, as no picture of the program's uses them.
bool Unfilter(BYTE filter, BYTE* row, const BYTE* above, size_t length) {
  constexpr size_t PIXEL = 3;
  if (filter > 2) return false;
  for (size_t i = 0; i < length; ++i) {
    if (filter == 1 && i >= PIXEL) row[i] = static_cast<BYTE>(row[i] + row[i - PIXEL]);
    if (filter == 2) row[i] = static_cast<BYTE>(row[i] + above[i]);
  }
  return true;
}

}  // namespace

BOOL PngSize(const BYTE* data, size_t size, int* width, int* height) {
  // The signature, then the header chunk: 13 bytes of data.
  if (size < 33) return FALSE;
  for (size_t i = 0; i < sizeof(SIGNATURE); ++i) {
    if (data[i] != SIGNATURE[i]) return FALSE;
  }
  const BYTE* header = data + 8;
  if (BigEndian(header) != 13 || BigEndian(header + 4) != BigEndian(reinterpret_cast<const BYTE*>("IHDR"))) {
    return FALSE;
  }
  const BYTE* fields = header + 8;
  const uint32_t w = BigEndian(fields), h = BigEndian(fields + 4);
  // 8 bits a sample, RGB, deflate, the standard filters, not interlaced.
  if (w == 0 || h == 0 || w > MAX_SIDE || h > MAX_SIDE || fields[8] != 8 || fields[9] != 2 ||
      fields[10] != 0 || fields[11] != 0 || fields[12] != 0) {
    return FALSE;
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return TRUE;
}

BOOL DecodePng(const BYTE* data, size_t size, BYTE* rows, size_t stride) {
  int width = 0, height = 0;
  if (!PngSize(data, size, &width, &height)) return FALSE;
  // The image data may be split over several chunks; together they are one
  // zlib stream.
  std::vector<BYTE> stream;
  for (size_t at = 33; at < size;) {
    if (size - at < 12) return FALSE;
    const uint32_t length = BigEndian(data + at);
    if (length > size - at - 12) return FALSE;
    const BYTE* type = data + at + 4;
    const BYTE* body = data + at + 8;
    if (type[0] == 'I' && type[1] == 'D' && type[2] == 'A' && type[3] == 'T') {
      stream.insert(stream.end(), body, body + length);
    }
    if (type[0] == 'I' && type[1] == 'E' && type[2] == 'N' && type[3] == 'D') break;
    at += 12 + length;
  }
  const size_t rowLength = static_cast<size_t>(width) * 3;
  std::vector<BYTE> filtered((rowLength + 1) * height);
  Output out{filtered.data(), filtered.size()};
  if (stream.empty() || !Inflate(stream.data(), stream.size(), &out)) return FALSE;
  const std::vector<BYTE> zeros(rowLength, 0);
  const BYTE* above = zeros.data();
  for (int y = 0; y < height; ++y) {
    BYTE* row = filtered.data() + y * (rowLength + 1);
    if (!Unfilter(row[0], row + 1, above, rowLength)) return FALSE;
    BYTE* target = rows + y * stride;
    for (size_t x = 0; x < rowLength; x += 3) {
      target[x] = row[1 + x + 2];
      target[x + 1] = row[1 + x + 1];
      target[x + 2] = row[1 + x];
    }
    above = row + 1;
  }
  return TRUE;
}
