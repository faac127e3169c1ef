// Writes the PNG decoder fuzzer's seeds, the decoder tests' pictures of each
// kind of deflate block, into the folder given, one file each.
#include <cstdio>
#include <string>

#include "png_vectors.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  int index = 0;
  for (const png_vectors::Vector& vector : png_vectors::Vectors()) {
    const std::string path = std::string(argv[1]) + "/vector-" + std::to_string(index++) + ".png";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(vector.png.data(), 1, vector.png.size(), file) != vector.png.size() ||
        std::fclose(file) != 0) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
