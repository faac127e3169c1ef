// Writes the PNG decoder fuzzer's seeds into the folder given: the decoder
// tests' pictures of each kind of deflate block, and the PNG files given
// after it, each as it is and as a size and a zlib stream (the fuzzer's other
// input layout).
#include <cstdio>
#include <string>
#include <vector>

#include "png_vectors.h"

namespace {

using png_vectors::Bytes;

bool Write(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  const bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if ((file != nullptr && std::fclose(file) != 0) || !written) {
    std::perror(path.c_str());
    return false;
  }
  return true;
}

bool Read(const char* path, Bytes* bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::perror(path);
    return false;
  }
  for (int c; (c = std::fgetc(file)) != EOF;) bytes->push_back(static_cast<uint8_t>(c));
  std::fclose(file);
  return true;
}

// The size from the header, then the zlib stream.
Bytes Raw(const Bytes& png) {
  Bytes raw = {png[18], png[19], png[22], png[23]};
  const Bytes stream = png_vectors::StreamOf(png);
  raw.insert(raw.end(), stream.begin(), stream.end());
  return raw;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [PNG...]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  std::vector<std::pair<std::string, Bytes>> pngs;
  int index = 0;
  for (const png_vectors::Vector& vector : png_vectors::Vectors()) {
    pngs.push_back({"vector-" + std::to_string(index++), vector.png});
  }
  for (int i = 2; i < argc; ++i) {
    Bytes png;
    if (!Read(argv[i], &png)) return 1;
    const std::string path = argv[i];
    const std::string name = path.substr(path.find_last_of('/') + 1);
    pngs.push_back({name.substr(0, name.rfind(".png")), png});
  }
  for (const auto& png : pngs) {
    if (!Write(folder + "/" + png.first + ".png", png.second) ||
        !Write(folder + "/" + png.first + ".raw", Raw(png.second))) {
      return 1;
    }
  }
  return 0;
}
