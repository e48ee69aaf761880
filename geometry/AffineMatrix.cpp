#include "geometry/AffineMatrix.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/FloatChecks.h"

namespace vantrel {

namespace {

using Ext = long double;

// Degrees to radians with the decimal constant the view has always used, not
// pi/180: the tiny differences show in the coefficients and must stay.
constexpr Ext kDegreesToRadians = 0.0174532925L;

struct TCosSin {
  float Cos;
  float Sin;
};

TCosSin CosSinOfDegrees(float angleDegrees) {
  const float r = ToSingle(static_cast<Ext>(angleDegrees) * kDegreesToRadians);
  const float c = ToSingle(cosl(static_cast<Ext>(r)));
  const float s = ToSingle(sinl(static_cast<Ext>(r)));
  return {c, s};
}

// new a := a cos + b sin, new b := b cos - a sin, for rows a and b; all eight
// values exist before any is stored.
void RotateRows(float (&a)[4], float (&b)[4], TCosSin cs) {
  float na[4];
  float nb[4];
  for (int j = 0; j < 4; ++j) {
    na[j] = ToSingle(static_cast<Ext>(a[j]) * cs.Cos + static_cast<Ext>(b[j]) * cs.Sin);
    nb[j] = ToSingle(static_cast<Ext>(b[j]) * cs.Cos - static_cast<Ext>(a[j]) * cs.Sin);
  }
  for (int j = 0; j < 4; ++j) {
    a[j] = na[j];
    b[j] = nb[j];
  }
}

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// The extended sum the results are defined by.
inline Ext RowSum(const float (&row)[4], float x, float y, float z) {
  return ((static_cast<Ext>(row[0]) * x + static_cast<Ext>(row[1]) * y) + static_cast<Ext>(row[2]) * z) +
         static_cast<Ext>(row[3]);
}

// Floor of a double that is known to lie in (-2^31 - 2, 2^31 + 2): truncate,
// then step down for negative non-integers.
inline std::int64_t FloorSmall(double v) {
  const auto t = static_cast<std::int64_t>(v);
  return static_cast<double>(t) > v ? t - 1 : t;
}

inline std::int32_t Saturate(std::int64_t v) {
  if (v < kInt32Min) return kInt32Min;
  if (v > kInt32Max) return kInt32Max;
  return static_cast<std::int32_t>(v);
}

// Floor of one row applied to (x, y, z), bit for bit the floor of RowSum.
//
// Why the double route is exact: each product of two singles has at most 48
// significant bits, so it is exact in double (53) as in extended (64), and no
// product can overflow or lose bits to underflow in either (magnitudes lie
// between 2^-298 and 2^256). The two routes differ only in the rounding of the
// three additions. For recursive summation of four terms the computed sum lies
// within gamma_3 * S of the exact sum, S = |p0| + |p1| + |p2| + |c|, with
// gamma_3 = 3u / (1 - 3u): u = 2^-53 for double, 2^-64 for extended. So
// |double sum - extended sum| <= (3 * 2^-53 + 3 * 2^-64) * S * (1 + 2^-50)
// < 2^-51 * S. We widen that to E = 2^-49 * S (S itself is computed in double
// with a relative error far below 1): the interval [t - E, t + E] around the
// double sum t then holds the extended sum even after t - E and t + E are
// themselves rounded (each moves by at most half an ulp of t <= 2^-53 |t|,
// and |t| <= S (1 + 2^-50)). When both ends have the same floor, so does the
// extended sum; otherwise (a sum on or very near an integer, a NaN) the
// extended route decides.
inline std::int32_t FloorRow(const float (&row)[4], double r0, double r1, double r2, double r3, float x,
                             float y, float z) {
  const double p0 = r0 * static_cast<double>(x);
  const double p1 = r1 * static_cast<double>(y);
  const double p2 = r2 * static_cast<double>(z);
  const double t = ((p0 + p1) + p2) + r3;
  const double bound = (std::fabs(p0) + std::fabs(p1) + std::fabs(p2) + std::fabs(r3)) * 0x1p-49;
  const double lo = t - bound;
  const double hi = t + bound;
  constexpr double kLimit = 2147483650.0;  // 2^31 + 2
  if (lo > -kLimit && hi < kLimit) {
    const std::int64_t f = FloorSmall(lo);
    if (f == FloorSmall(hi)) return Saturate(f);
  } else if (lo >= kLimit) {
    return kInt32Max;
  } else if (hi <= -kLimit) {
    return kInt32Min;
  }
  return FloorSaturated(RowSum(row, x, y, z));
}

}  // namespace

void TAffineMatrix::SetUnitDiagonal() {
  m[X][0] = 1.0f;
  m[Y][1] = 1.0f;
  m[Z][2] = 1.0f;
}

void TAffineMatrix::Identity() {
  for (auto& row : m) {
    for (float& v : row) v = 0.0f;
  }
  SetUnitDiagonal();
}

void TAffineMatrix::Scale(float sx, float sy, float sz) {
  const float factor[3] = {sx, sy, sz};
  float next[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int j = 0; j < 4; ++j) next[r][j] = ToSingle(static_cast<Ext>(m[r][j]) * factor[r]);
  }
  for (int r = 0; r < 3; ++r) {
    for (int j = 0; j < 4; ++j) m[r][j] = next[r][j];
  }
}

void TAffineMatrix::Translate(float tx, float ty, float tz) {
  const float nx = ToSingle(static_cast<Ext>(m[X][3]) + tx);
  const float ny = ToSingle(static_cast<Ext>(m[Y][3]) + ty);
  const float nz = ToSingle(static_cast<Ext>(m[Z][3]) + tz);
  m[X][3] = nx;
  m[Y][3] = ny;
  m[Z][3] = nz;
}

void TAffineMatrix::RotateX(float angleDegrees) { RotateRows(m[Y], m[Z], CosSinOfDegrees(angleDegrees)); }

void TAffineMatrix::RotateY(float angleDegrees) { RotateRows(m[X], m[Z], CosSinOfDegrees(angleDegrees)); }

void TAffineMatrix::Compose(TAffineMatrix other) {
  const auto& p = other.m;
  float next[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int j = 0; j < 4; ++j) {
      Ext v = (static_cast<Ext>(p[r][0]) * m[X][j] + static_cast<Ext>(p[r][1]) * m[Y][j]) +
              static_cast<Ext>(p[r][2]) * m[Z][j];
      if (j == 3) v += p[r][3];
      next[r][j] = ToSingle(v);
    }
  }
  for (int r = 0; r < 3; ++r) {
    for (int j = 0; j < 4; ++j) m[r][j] = next[r][j];
  }
}

void TAffineMatrix::TransformPoints(const float* source, std::int32_t* destination,
                                    std::int32_t count) const {
  // Read once: the coefficients cannot change under the loop even if the
  // caller's buffers happen to overlap this matrix.
  const TAffineMatrix c = *this;
  double d[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int j = 0; j < 4; ++j) d[r][j] = static_cast<double>(c.m[r][j]);
  }
  for (std::int32_t i = count - 1; i >= 0; --i) {
    const float* s = source + 3 * static_cast<std::ptrdiff_t>(i);
    const float x = s[0], y = s[1], z = s[2];
    std::int32_t* out = destination + 3 * static_cast<std::ptrdiff_t>(i);
    for (int r = 0; r < 3; ++r) out[r] = FloorRow(c.m[r], d[r][0], d[r][1], d[r][2], d[r][3], x, y, z);
  }
}

void TAffineMatrix::TransformPointsReference(const float* source, std::int32_t* destination,
                                             std::int32_t count) const {
  const TAffineMatrix c = *this;
  for (std::int32_t i = count - 1; i >= 0; --i) {
    const float* s = source + 3 * static_cast<std::ptrdiff_t>(i);
    const float x = s[0], y = s[1], z = s[2];
    std::int32_t* out = destination + 3 * static_cast<std::ptrdiff_t>(i);
    for (int r = 0; r < 3; ++r) out[r] = FloorSaturated(RowSum(c.m[r], x, y, z));
  }
}

}  // namespace vantrel
