#pragma once
// A 3x4 affine transform of single-precision coefficients. Scale, Translate,
// RotateX, RotateY and Compose apply their step after what the matrix already
// holds. Every new coefficient is formed in extended precision and rounded once
// to single when stored; all new values of an operation are computed before any
// is stored, so an error ("Floating point overflow") leaves the matrix unchanged.

#include <cstdint>

namespace vantrel {

class TFloatSteps;

// The rows of a transform: the x, y and z of its result.
enum class TAxis : int { X = 0, Y = 1, Z = 2 };

struct TAffineMatrix {
  float m[3][4] = {};  // rows by TAxis; columns 0..2 linear, 3 offset

  float& At(TAxis row, int column) { return m[static_cast<int>(row)][column]; }
  float At(TAxis row, int column) const { return m[static_cast<int>(row)][column]; }

  void SetUnitDiagonal();  // diagonal := 1, the rest kept
  void Identity();
  void Scale(float sx, float sy, float sz);
  void Translate(float tx, float ty, float tz);
  void RotateX(float angleDegrees);
  void RotateY(float angleDegrees);
  void Compose(TAffineMatrix other);  // self, then other
  // Scale, Translate and Compose whose overflow is recorded in steps, the
  // matrix then unchanged, instead of raised (core/FloatChecks.h).
  void Scale(float sx, float sy, float sz, TFloatSteps& steps);
  void Translate(float tx, float ty, float tz, TFloatSteps& steps);
  void Compose(TAffineMatrix other, TFloatSteps& steps);

  // dst[3i..3i+2] := floor of the transformed source point i, for i < count;
  // values beyond the 32-bit range saturate. Nothing else of dst is written.
  void TransformPoints(const float* source, std::int32_t* destination, std::int32_t count) const;
  // The same results, each sum formed plainly in extended precision: the
  // definition the fast route is checked against.
  void TransformPointsReference(const float* source, std::int32_t* destination,
                                std::int32_t count) const;

  friend bool operator==(const TAffineMatrix&, const TAffineMatrix&) = default;
};

}  // namespace vantrel
