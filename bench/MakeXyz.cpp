// make_xyz [--random] [--frames F] N OUT.xyz [SEED]: writes the generated test
// molecule of N atoms, a jittered lattice in file order or with --random the
// same box filled at random in no order; with --frames, a trajectory of F
// such frames one after the other, frame k generated with SEED + k - 1.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "XyzGenerator.h"

namespace {

bool ParseCount(const char* text, unsigned long long most, unsigned long long& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return *text >= '0' && *text <= '9' && *end == '\0' && value <= most;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long frames = 1;
  int first = 1;
  vantrel::TXyzShape shape = vantrel::TXyzShape::JitteredLattice;
  if (argc > 1 && std::string(argv[1]) == "--random") {
    shape = vantrel::TXyzShape::RandomBox;
    ++argv;
    --argc;
  }
  if (argc > 2 && std::string(argv[1]) == "--frames") {
    if (!ParseCount(argv[2], 1000000, frames) || frames == 0) {
      std::fprintf(stderr, "make_xyz: F must be a count of frames from 1, not '%s'\n", argv[2]);
      return 2;
    }
    first = 3;
  }
  if (argc - first < 2 || argc - first > 3) {
    std::fprintf(stderr, "usage: make_xyz [--random] [--frames F] N OUT.xyz [SEED]\n");
    return 2;
  }
  unsigned long long count = 0, seed = 1;
  if (!ParseCount(argv[first], 2147483647ull, count)) {
    std::fprintf(stderr, "make_xyz: N must be a count of atoms, not '%s'\n", argv[first]);
    return 2;
  }
  if (argc - first == 3 && !ParseCount(argv[first + 2], 0xFFFFFFFFull, seed)) {
    std::fprintf(stderr, "make_xyz: SEED must be a 32-bit number, not '%s'\n", argv[first + 2]);
    return 2;
  }
  const std::string path = argv[first + 1];
  try {
    if (frames == 1) {
      vantrel::WriteXyzFile(path, static_cast<std::int32_t>(count), static_cast<std::uint32_t>(seed), shape);
      return 0;
    }
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) throw std::runtime_error("cannot write " + path);
    bool written = true;
    for (unsigned long long k = 0; k < frames && written; ++k) {
      const std::string frame =
          vantrel::GenerateXyz(static_cast<std::int32_t>(count), static_cast<std::uint32_t>(seed + k), shape);
      written = std::fwrite(frame.data(), 1, frame.size(), out) == frame.size();
    }
    if (std::fclose(out) != 0 || !written) throw std::runtime_error("cannot write " + path);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_xyz: %s\n", error.what());
    return 1;
  }
  return 0;
}
