#pragma once
// Reads structured values from a fuzzer's bytes. Past the end every read gives
// zero, so a target never has to check lengths itself.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace vantrel {

class TFuzzInput {
 public:
  TFuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return pos_ >= size_; }

  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  std::uint32_t U32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }

  // Small positions mostly (the drawing is a few hundred pixels), with the
  // 32-bit extremes now and then.
  std::int32_t Coordinate() {
    const std::uint8_t tag = Byte();
    if (tag < 4) return std::numeric_limits<std::int32_t>::min() + tag;
    if (tag < 8) return std::numeric_limits<std::int32_t>::max() - (tag - 4);
    const std::uint8_t high = Byte();
    const std::uint8_t low = Byte();
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(high << 8 | low));
  }

  // Mostly small fractions (k / d), any finite bit pattern now and then;
  // fallback where the bits are an infinity or a NaN.
  float FiniteFloat(float fallback) {
    const std::uint8_t tag = Byte();
    if (tag < 144) return static_cast<float>(static_cast<std::int8_t>(Byte())) / static_cast<float>(1 + (tag & 15));
    const std::uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return std::isfinite(f) ? f : fallback;
  }

  // The rest of the input, unread.
  std::string_view Rest() {
    const std::string_view rest(reinterpret_cast<const char*>(data_) + pos_, pos_ < size_ ? size_ - pos_ : 0);
    pos_ = size_;
    return rest;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace vantrel
