#include "geometry/AffineMatrix.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/Error.h"

namespace vantrel {
namespace {

using Row = std::array<float, 4>;

// Bit-for-bit comparison, so -0.0 and 0.0 or two nearby floats never pass as equal.
void ExpectRowBits(const TAffineMatrix& a, TAxis row, Row expected) {
  for (int j = 0; j < 4; ++j) {
    const float e = expected[static_cast<std::size_t>(j)];
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.At(row, j)), std::bit_cast<std::uint32_t>(e))
        << "row " << static_cast<int>(row) << " column " << j << ": " << a.At(row, j) << " vs " << e;
  }
}

TAffineMatrix MakeIdentity() {
  TAffineMatrix a;
  a.Identity();
  return a;
}

// The cosine of 90 degrees as the transform forms it: radians rounded to single first.
float Cos90() { return static_cast<float>(cosl(static_cast<float>(90 * 0.0174532925L))); }

TEST(AffineMatrixTest, RotationsAndUnitDiagonalGiveExactCoefficients) {
  const float c = Cos90();
  ASSERT_LT(c, 0.0f);
  ASSERT_GT(c, -1e-7f);
  // Zeros times the negative c come out as -0.0 in row Z, as IEEE arithmetic has it.

  struct Case {
    std::string name;
    TAffineMatrix (*build)();
    Row x, y, z;
  };
  const Case cases[] = {
      {"SetUnitDiagonal on zeros", [] {
         TAffineMatrix a;
         a.SetUnitDiagonal();
         return a;
       }, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
      {"RotateX(90)", [] {
         TAffineMatrix a = MakeIdentity();
         a.RotateX(90);
         return a;
       }, {1, 0, 0, 0}, {0, c, 1, 0}, {-0.0f, -1, c, -0.0f}},
      {"RotateY(90)", [] {
         TAffineMatrix a = MakeIdentity();
         a.RotateY(90);
         return a;
       }, {c, 0, 1, 0}, {0, 1, 0, 0}, {-1, -0.0f, c, -0.0f}},
      {"RotateX(90) then SetUnitDiagonal keeps the rest", [] {
         TAffineMatrix a = MakeIdentity();
         a.RotateX(90);
         a.SetUnitDiagonal();
         return a;
       }, {1, 0, 0, 0}, {0, 1, 1, 0}, {-0.0f, -1, 1, -0.0f}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const TAffineMatrix a = k.build();
    ExpectRowBits(a, TAxis::X, k.x);
    ExpectRowBits(a, TAxis::Y, k.y);
    ExpectRowBits(a, TAxis::Z, k.z);
  }
}

TEST(AffineMatrixTest, FullTurnIsNotTheIdentity) {
  TAffineMatrix a = MakeIdentity();
  a.RotateY(360);
  EXPECT_NE(a, MakeIdentity());
  EXPECT_GT(std::fabs(a.At(TAxis::X, 2)), 1e-7f);
  EXPECT_LT(std::fabs(a.At(TAxis::X, 2)), 3e-7f);
  EXPECT_EQ(a.At(TAxis::X, 2), -a.At(TAxis::Z, 0));
}

TAffineMatrix Arbitrary() {
  TAffineMatrix a;
  float v = 0.37f;
  for (auto& row : a.m) {
    for (float& e : row) {
      e = v;
      v = v * -1.7f + 0.11f;
    }
  }
  return a;
}

TEST(AffineMatrixTest, NeutralStepsLeaveEveryBit) {
  const TAffineMatrix start = Arbitrary();
  TAffineMatrix a = start;
  a.RotateX(0);
  a.RotateY(0);
  a.Compose(MakeIdentity());
  a.Scale(1, 1, 1);
  a.Translate(0, 0, 0);
  for (const TAxis r : {TAxis::X, TAxis::Y, TAxis::Z}) {
    ExpectRowBits(a, r, {start.At(r, 0), start.At(r, 1), start.At(r, 2), start.At(r, 3)});
  }
}

std::array<std::int32_t, 3> Apply(const TAffineMatrix& a, float x, float y, float z) {
  const float p[3] = {x, y, z};
  std::array<std::int32_t, 3> out{};
  a.TransformPoints(p, out.data(), 1);
  return out;
}

TEST(AffineMatrixTest, StepsApplyInCallOrder) {
  TAffineMatrix translateThenScale = MakeIdentity();
  translateThenScale.Translate(1, 2, 3);
  translateThenScale.Scale(2, 2, 2);
  EXPECT_EQ(Apply(translateThenScale, 0, 0, 0), (std::array<std::int32_t, 3>{2, 4, 6}));

  TAffineMatrix scaleThenTranslate = MakeIdentity();
  scaleThenTranslate.Scale(2, 2, 2);
  scaleThenTranslate.Translate(1, 2, 3);
  EXPECT_EQ(Apply(scaleThenTranslate, 0, 0, 0), (std::array<std::int32_t, 3>{1, 2, 3}));

  // Compose: self first, other second; a rotation after a pan turns the pan.
  TAffineMatrix pan = MakeIdentity();
  pan.Translate(10, 0, 0);
  TAffineMatrix turn = MakeIdentity();
  turn.RotateY(90);  // +X towards -Z
  pan.Compose(turn);
  EXPECT_EQ(Apply(pan, 0, 0, 0), (std::array<std::int32_t, 3>{-1, 0, -10}));  // x = 10c, just below 0
}

TEST(AffineMatrixTest, OverflowRaisesAndLeavesTheMatrixUnchanged) {
  constexpr float kBig = 3e38f;
  struct Case {
    std::string name;
    void (*step)(TAffineMatrix&);
  };
  // In each case only the last coefficient overflows, so a step that stored as
  // it went would have changed the others.
  const Case cases[] = {
      {"Scale", [](TAffineMatrix& a) { a.Scale(1, 1, 10); }},
      {"Translate", [](TAffineMatrix& a) { a.Translate(1, 1, kBig); }},
      {"RotateX", [](TAffineMatrix& a) { a.RotateX(45); }},
      {"RotateY", [](TAffineMatrix& a) { a.RotateY(45); }},
      {"Compose", [](TAffineMatrix& a) {
         TAffineMatrix p = MakeIdentity();
         p.At(TAxis::Z, 3) = kBig;
         a.Compose(p);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TAffineMatrix a = Arbitrary();
    a.At(TAxis::X, 3) = a.At(TAxis::Y, 3) = a.At(TAxis::Z, 3) = kBig;
    const TAffineMatrix before = a;
    try {
      k.step(a);
      ADD_FAILURE() << "no error";
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), "Floating point overflow");
    }
    EXPECT_EQ(a, before);
  }
}

TEST(AffineMatrixTest, TransformPointsFloorsAndSaturates) {
  const TAffineMatrix id = MakeIdentity();
  struct Case {
    float value;
    std::int32_t floor;
  };
  const Case cases[] = {
      {-0.5f, -1}, {2.999f, 2}, {3.0f, 3}, {std::nextafter(3.0f, 0.0f), 2}, {-3.0f, -3},
      {std::nextafter(-3.0f, 0.0f), -3}, {0.0f, 0}, {-0.0f, 0}, {-1e-30f, -1},
      {2147483648.0f, std::numeric_limits<std::int32_t>::max()},
      {-2147483648.0f, std::numeric_limits<std::int32_t>::min()},
      {3e38f, std::numeric_limits<std::int32_t>::max()},
      {-3e38f, std::numeric_limits<std::int32_t>::min()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    EXPECT_EQ(Apply(id, k.value, k.value, k.value), (std::array<std::int32_t, 3>{k.floor, k.floor, k.floor}));
  }
  // The sum is not rounded to single before the floor: 2^24 - 0.5 is not 2^24.
  TAffineMatrix shifted = MakeIdentity();
  shifted.At(TAxis::X, 3) = -0.5f;
  EXPECT_EQ(Apply(shifted, 16777216.0f, 0, 0)[0], 16777215);
}

TEST(AffineMatrixTest, TransformPointsWritesExactlyCountPoints) {
  const TAffineMatrix id = MakeIdentity();
  const std::vector<float> src = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  constexpr std::int32_t kUntouched = 0x5A5A5A5A;
  for (std::int32_t count : {0, 1, 2}) {
    SCOPED_TRACE(count);
    std::vector<std::int32_t> dst(9, kUntouched);
    id.TransformPoints(src.data(), dst.data(), count);
    for (std::size_t k = 0; k < dst.size(); ++k) {
      EXPECT_EQ(dst[k], k < 3 * static_cast<std::size_t>(count) ? static_cast<std::int32_t>(src[k]) : kUntouched);
    }
  }
}

// A block whose coordinates are not a whole number of SSE loads: its largest
// coordinate must still bound the error. Row x is 15 x + 2^-56 z; point 1 at
// (1, 0, -2) sums to 15 - 2^-55, just below 15, which a double rounds to 15.
// Point 0 at (0, 0, 39) holds the block's largest coordinate.
TEST(AffineMatrixTest, ShortBlocksKeepTheirLargestCoordinate) {
  TAffineMatrix a;
  a.At(TAxis::X, 0) = 15;
  a.At(TAxis::X, 2) = std::ldexp(1.0f, -56);
  for (std::int32_t count = 2; count <= 17; ++count) {
    SCOPED_TRACE(count);
    std::vector<float> src(3 * static_cast<std::size_t>(count), 0.0f);
    src[2] = 39;
    src[3] = 1;
    src[5] = -2;
    std::vector<std::int32_t> out(src.size(), -1);
    a.TransformPoints(src.data(), out.data(), count);
    EXPECT_EQ(out[3], 14);
  }
}

// The fast route must equal the plain extended one bit for bit, above all where
// a double sum rounds differently: cancellation, sums on and next to integers,
// huge magnitudes and the edges of the 32-bit range.
TEST(AffineMatrixTest, FastRouteMatchesExtendedRoute) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-40, 40);
  auto wide = [&] { return std::ldexp(unit(rng), exponent(rng)); };

  std::vector<TAffineMatrix> matrices;
  TAffineMatrix ones;
  for (auto& row : ones.m) {
    row[0] = row[1] = row[2] = 1;
  }
  matrices.push_back(ones);
  matrices.push_back(MakeIdentity());
  for (int k = 0; k < 30; ++k) {
    TAffineMatrix a = MakeIdentity();
    a.Translate(wide(), wide(), wide());
    a.RotateX(unit(rng) * 360);
    a.RotateY(unit(rng) * 360);
    const float s = std::ldexp(1.0f + unit(rng), exponent(rng) / 4);
    a.Scale(s, -s, s * 0.01f);
    a.Translate(450, 340, 7.5f);
    matrices.push_back(a);
  }
  TAffineMatrix halves = MakeIdentity();
  for (auto& row : halves.m) row[3] = -0.5f;
  matrices.push_back(halves);

  std::vector<float> src;
  auto add = [&](float x, float y, float z) { src.insert(src.end(), {x, y, z}); };
  // Stored coordinates are always finite, but a stray NaN or infinity must not
  // make the routes differ either; this NaN shares a block with ordinary points.
  add(std::numeric_limits<float>::quiet_NaN(), 1.5f, -2.5f);
  for (int k = 0; k < 20000; ++k) add(unit(rng) * 100, unit(rng) * 100, unit(rng) * 100);
  for (int k = 0; k < 20000; ++k) add(wide(), wide(), wide());
  for (int k = 0; k < 5000; ++k) {
    // x + y + z cancels down to a tiny remainder of either sign.
    const float big = std::ldexp(1.0f + unit(rng), exponent(rng) / 2 + 10);
    add(big, std::ldexp(unit(rng), -30), -big);
    const auto i = static_cast<float>(std::uniform_int_distribution<int>(-100000, 100000)(rng));
    add(i, std::nextafter(i, 1e9f), std::nextafter(i, -1e9f));
    add(i + 0.5f, i - 0.5f, i);
    add(std::ldexp(unit(rng), 31), std::ldexp(unit(rng), 33), std::ldexp(unit(rng), 127));
  }
  const float inf = std::numeric_limits<float>::infinity();
  for (float odd : {inf, -inf}) add(odd, 1.5f, -2.5f);
  for (float edge : {2147483520.0f, 2147483648.0f, -2147483648.0f, -2147483904.0f, 1e-45f, -1e-45f}) {
    add(edge, 0, 0);
    add(edge, -0.0f, edge);
  }

  const auto n = static_cast<std::int32_t>(src.size() / 3);
  std::vector<std::int32_t> fast(src.size()), reference(src.size());
  for (std::size_t k = 0; k < matrices.size(); ++k) {
    SCOPED_TRACE(k);
    matrices[k].TransformPoints(src.data(), fast.data(), n);
    matrices[k].TransformPointsReference(src.data(), reference.data(), n);
    std::size_t mismatches = 0;
    for (std::size_t e = 0; e < src.size(); ++e) {
      if (fast[e] != reference[e] && mismatches++ < 5) {
        ADD_FAILURE() << "point " << e / 3 << " row " << e % 3 << ": " << fast[e] << " vs " << reference[e];
      }
    }
  }
}

}  // namespace
}  // namespace vantrel
