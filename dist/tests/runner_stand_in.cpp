// A stand-in test program for the check of run-tests.cmd: prints its
// arguments after the second, one a line, then the lines of the file that
// the second names, and exits with the first.
// Usage: runner_stand_in EXIT_CODE FILE [ARGUMENT...]
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  for (int i = 3; i < argc; ++i) std::printf("%s\n", argv[i]);
  if (FILE* file = std::fopen(argv[2], "r")) {
    int c;
    while ((c = std::fgetc(file)) != EOF) std::putchar(c);
    std::fclose(file);
  }
  return std::atoi(argv[1]);
}
