#include "geometry/AffineMatrix.h"

#include <cmath>
#include <cstdint>

#include "core/FloatChecks.h"
#include "core/Simd.h"

namespace vantrel {

namespace {

using Ext = long double;

// Row numbers, for indexing the coefficients.
constexpr int kX = static_cast<int>(TAxis::X);
constexpr int kY = static_cast<int>(TAxis::Y);
constexpr int kZ = static_cast<int>(TAxis::Z);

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

// The extended sum the results are defined by.
inline Ext RowSum(const float (&row)[4], float x, float y, float z) {
  return ((static_cast<Ext>(row[0]) * x + static_cast<Ext>(row[1]) * y) + static_cast<Ext>(row[2]) * z) +
         static_cast<Ext>(row[3]);
}

// The floor of one row applied to (x, y, z) by the double route, bit for bit
// the floor of RowSum; false when the double sum cannot decide it.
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
//
// Both ends are first clamped to the 32-bit range, which keeps the truncating
// conversion defined and yields the saturated results: an interval wholly
// beyond a bound collapses onto that bound and passes; one that straddles a
// bound fails the test and goes to the extended route. A NaN end clamps so
// that the test fails.
inline bool FastRowFloor(double r0, double r1, double r2, double r3, float x, float y, float z,
                         std::int32_t& out) {
  const double p0 = r0 * static_cast<double>(x);
  const double p1 = r1 * static_cast<double>(y);
  const double p2 = r2 * static_cast<double>(z);
  const double t = ((p0 + p1) + p2) + r3;
  const double bound = (std::fabs(p0) + std::fabs(p1) + std::fabs(p2) + std::fabs(r3)) * 0x1p-49;
  constexpr double kMin = -2147483648.0;
  constexpr double kMax = 2147483647.0;
  double lo = t - bound;
  double hi = t + bound;
  lo = lo > kMin ? lo : kMin;  // NaN becomes kMin ...
  lo = lo < kMax ? lo : kMax;
  hi = hi < kMax ? hi : kMax;  // ... and kMax here, so the test below fails
  hi = hi > kMin ? hi : kMin;
  std::int32_t f = static_cast<std::int32_t>(hi);  // truncates towards zero
  f -= static_cast<std::int32_t>(static_cast<double>(f) > hi);
  out = f;
  return static_cast<double>(f) <= lo;
}

// The extended route for the values the double route leaves open.
std::int32_t ExtendedRowFloor(const float (&row)[4], float x, float y, float z) {
  return FloorSaturated(RowSum(row, x, y, z));
}

// One value by the double route, else the extended route.
inline std::int32_t RowFloor(const float (&row)[4], const double (&d)[4], float x, float y, float z) {
  std::int32_t out;
  if (FastRowFloor(d[0], d[1], d[2], d[3], x, y, z, out)) return out;
  return ExtendedRowFloor(row, x, y, z);
}

// Points are taken in blocks. Within a block of ordinary coordinates one bound
// serves every point: S <= (|m0| + |m1| + |m2|) max|coordinate| + |c|, so
// E = 2^-49 times that still satisfies the argument above (the sum of the
// three |m| times the coordinate is rounded by a relative 2^-51 at most,
// which the slack covers). When that S stays below 2^30 no sum can leave the
// 32-bit range and no coordinate is infinite, so the kernel needs no clamps;
// it floors two points at a time and only notes whether every value was
// decided. A block with an undecided value,
// or with huge or non-finite coordinates, is done again point by point.
constexpr std::int32_t kBlock = 256;

#if VANTREL_SIMD_SSE2
struct TRowBound {
  __m128d M0, M1, M2, M3, E;
};

// Floors of one row for two points; false unless both are certain.
inline bool FloorPair(const TRowBound& r, __m128d x, __m128d y, __m128d z, __m128i& floors) {
  const __m128d t =
      _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(r.M0, x), _mm_mul_pd(r.M1, y)), _mm_mul_pd(r.M2, z)), r.M3);
  const __m128d lo = _mm_sub_pd(t, r.E);
  const __m128d hi = _mm_add_pd(t, r.E);
  __m128i f = _mm_cvttpd_epi32(hi);  // towards zero, in the low two lanes
  const __m128d above = _mm_cmpgt_pd(_mm_cvtepi32_pd(f), hi);
  f = _mm_add_epi32(f, _mm_shuffle_epi32(_mm_castpd_si128(above), _MM_SHUFFLE(3, 3, 2, 0)));  // -1 where above
  floors = f;
  return _mm_movemask_pd(_mm_cmple_pd(_mm_cvtepi32_pd(f), lo)) == 3;
}

// The kernel for one block; false when some value must be done again.
bool FloorBlock(const double (&d)[3][4], const float* source, std::int32_t* destination, std::int32_t begin,
                std::int32_t end) {
  // The largest |coordinate| of the block, over x, y and z alike. maxps keeps
  // its second operand when either is NaN, so a NaN coordinate is passed over
  // (its sums are NaN and fail the kernel's test); an infinity makes the bound
  // infinite or NaN and sends the block away.
  const float* first = source + 3 * static_cast<std::ptrdiff_t>(begin);
  const std::ptrdiff_t n = 3 * static_cast<std::ptrdiff_t>(end - begin);
  const __m128 signless = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  __m128 acc = _mm_setzero_ps();
  std::ptrdiff_t k = 0;
  for (; k + 4 <= n; k += 4) acc = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(first + k), signless), acc);
  // maxss takes its upper lanes from the first operand; they are put back.
  for (; k < n; ++k) acc = _mm_move_ss(acc, _mm_max_ss(_mm_and_ps(_mm_set_ss(first[k]), signless), acc));
  acc = _mm_max_ps(acc, _mm_shuffle_ps(acc, acc, _MM_SHUFFLE(1, 0, 3, 2)));
  acc = _mm_max_ps(acc, _mm_shuffle_ps(acc, acc, _MM_SHUFFLE(2, 3, 0, 1)));
  const double largest = static_cast<double>(_mm_cvtss_f32(acc));
  TRowBound rows[3];
  for (int r = 0; r < 3; ++r) {
    const double bound = (std::fabs(d[r][0]) + std::fabs(d[r][1]) + std::fabs(d[r][2])) * largest + std::fabs(d[r][3]);
    if (!(bound < 0x1p30)) return false;
    rows[r] = {_mm_set1_pd(d[r][0]), _mm_set1_pd(d[r][1]), _mm_set1_pd(d[r][2]), _mm_set1_pd(d[r][3]),
               _mm_set1_pd(bound * 0x1p-49)};
  }
  bool decided = true;
  std::int32_t i = end - 1;
  for (; i - 1 >= begin; i -= 2) {
    // Points i - 1 and i are six adjacent floats: b.x b.y b.z a.x | a.y a.z.
    const float* b = source + 3 * static_cast<std::ptrdiff_t>(i - 1);
    const __m128 v0 = _mm_loadu_ps(b);
    const __m128 v1 = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + 4)));
    const __m128 yz = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(1, 0, 2, 1));  // b.y b.z a.y a.z
    const __m128d x = _mm_cvtps_pd(_mm_shuffle_ps(v0, v0, _MM_SHUFFLE(3, 3, 3, 0)));
    const __m128d y = _mm_cvtps_pd(_mm_shuffle_ps(yz, yz, _MM_SHUFFLE(3, 1, 2, 0)));
    const __m128d z = _mm_cvtps_pd(_mm_shuffle_ps(yz, yz, _MM_SHUFFLE(3, 1, 3, 1)));
    __m128i fx, fy, fz;  // lane 0 point b, lane 1 point a
    decided &= FloorPair(rows[kX], x, y, z, fx);
    decided &= FloorPair(rows[kY], x, y, z, fy);
    decided &= FloorPair(rows[kZ], x, y, z, fz);
    const __m128i xy = _mm_unpacklo_epi32(fx, fy);                                   // b.x b.y a.x a.y
    const __m128i zx = _mm_unpacklo_epi32(fz, _mm_shuffle_epi32(fx, _MM_SHUFFLE(1, 1, 1, 1)));  // b.z a.x a.z a.x
    std::int32_t* out = destination + 3 * static_cast<std::ptrdiff_t>(i - 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi64(xy, zx));  // b.x b.y b.z a.x
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4),
                     _mm_srli_si128(_mm_unpackhi_epi64(xy, zx), 4));  // a.y a.z
  }
  if (i == begin) {
    const float* s = source + 3 * static_cast<std::ptrdiff_t>(i);
    std::int32_t* out = destination + 3 * static_cast<std::ptrdiff_t>(i);
    for (int r = 0; r < 3; ++r) decided &= FastRowFloor(d[r][0], d[r][1], d[r][2], d[r][3], s[0], s[1], s[2], out[r]);
  }
  return decided;
}
#else
bool FloorBlock(const double (&)[3][4], const float*, std::int32_t*, std::int32_t, std::int32_t) {
  return false;
}
#endif

}  // namespace

void TAffineMatrix::SetUnitDiagonal() {
  m[kX][0] = 1.0f;
  m[kY][1] = 1.0f;
  m[kZ][2] = 1.0f;
}

void TAffineMatrix::Identity() {
  for (auto& row : m) {
    for (float& v : row) v = 0.0f;
  }
  SetUnitDiagonal();
}

void TAffineMatrix::Scale(float sx, float sy, float sz) {
  TFloatSteps steps;
  Scale(sx, sy, sz, steps);
  steps.Raise();
}

void TAffineMatrix::Scale(float sx, float sy, float sz, TFloatSteps& steps) {
  const float factor[3] = {sx, sy, sz};
  float next[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int j = 0; j < 4; ++j) next[r][j] = steps.Single(static_cast<Ext>(m[r][j]) * factor[r]);
  }
  if (steps.Failed()) return;
  for (int r = 0; r < 3; ++r) {
    for (int j = 0; j < 4; ++j) m[r][j] = next[r][j];
  }
}

void TAffineMatrix::Translate(float tx, float ty, float tz) {
  TFloatSteps steps;
  Translate(tx, ty, tz, steps);
  steps.Raise();
}

void TAffineMatrix::Translate(float tx, float ty, float tz, TFloatSteps& steps) {
  const float nx = steps.Single(static_cast<Ext>(m[kX][3]) + tx);
  const float ny = steps.Single(static_cast<Ext>(m[kY][3]) + ty);
  const float nz = steps.Single(static_cast<Ext>(m[kZ][3]) + tz);
  if (steps.Failed()) return;
  m[kX][3] = nx;
  m[kY][3] = ny;
  m[kZ][3] = nz;
}

void TAffineMatrix::RotateX(float angleDegrees) { RotateRows(m[kY], m[kZ], CosSinOfDegrees(angleDegrees)); }

void TAffineMatrix::RotateY(float angleDegrees) { RotateRows(m[kX], m[kZ], CosSinOfDegrees(angleDegrees)); }

void TAffineMatrix::Compose(TAffineMatrix other) {
  TFloatSteps steps;
  Compose(other, steps);
  steps.Raise();
}

void TAffineMatrix::Compose(TAffineMatrix other, TFloatSteps& steps) {
  const auto& p = other.m;
  float next[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int j = 0; j < 4; ++j) {
      Ext v = (static_cast<Ext>(p[r][0]) * m[kX][j] + static_cast<Ext>(p[r][1]) * m[kY][j]) +
              static_cast<Ext>(p[r][2]) * m[kZ][j];
      if (j == 3) v += p[r][3];
      next[r][j] = steps.Single(v);
    }
  }
  if (steps.Failed()) return;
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
  for (std::int32_t end = count; end > 0; end -= kBlock) {
    const std::int32_t begin = end > kBlock ? end - kBlock : 0;
    if (FloorBlock(d, source, destination, begin, end)) continue;
    for (std::int32_t i = end - 1; i >= begin; --i) {
      const float* s = source + 3 * static_cast<std::ptrdiff_t>(i);
      std::int32_t* out = destination + 3 * static_cast<std::ptrdiff_t>(i);
      for (int r = 0; r < 3; ++r) out[r] = RowFloor(c.m[r], d[r], s[0], s[1], s[2]);
    }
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
