// make_xyz N OUT.xyz [SEED]: writes the generated test molecule of N atoms.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "XyzGenerator.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: make_xyz N OUT.xyz [SEED]\n");
    return 2;
  }
  char* end = nullptr;
  const long count = std::strtol(argv[1], &end, 10);
  if (*end != '\0' || count < 0 || count > 2147483647L) {
    std::fprintf(stderr, "make_xyz: N must be a count of atoms, not '%s'\n", argv[1]);
    return 2;
  }
  unsigned long seed = 1;
  if (argc == 4) {
    seed = std::strtoul(argv[3], &end, 10);
    if (*end != '\0' || seed > 0xFFFFFFFFul) {
      std::fprintf(stderr, "make_xyz: SEED must be a 32-bit number, not '%s'\n", argv[3]);
      return 2;
    }
  }
  try {
    vantrel::WriteXyzFile(argv[2], static_cast<std::int32_t>(count), static_cast<std::uint32_t>(seed));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_xyz: %s\n", error.what());
    return 1;
  }
  return 0;
}
