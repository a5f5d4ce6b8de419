#pragma once

// A fixed mixed workload over the console-float operations, hashed over every
// result bit. The determinism test compares the hash with a constant, and the
// benchmark program checks it in the release build, so that a compiler flag,
// an optimisation level or an instruction set that changed one last bit of
// one result shows up as a different hash.

#include <bit>
#include <cstdint>

#include "lib/tarvo2-core/src/math/lane_helpers.hpp"
#include "lib/tarvo2-core/src/math/native_matrix.hpp"
#include "lib/tarvo2-core/src/math/native_vq_math_random.hpp"

namespace tarvo2::core::math::testing {

// FNV-1a over 32-bit words.
class ResultHash {
 public:
  void add(uint32_t word) { hash_ = (hash_ ^ word) * 0x100000001b3ull; }
  void add(float f) { add(std::bit_cast<uint32_t>(f)); }
  void add(const Vector4& v) {
    add(v.x);
    add(v.y);
    add(v.z);
    add(v.w);
  }
  void add(const NativeVector& v) {
    add(v.w_present);
    add(v.w);
    add(v.x);
    add(v.y);
    add(v.z);
  }
  void add(const Matrix4& m) {
    for (const Vector4& row : m.rows) add(row);
  }
  void add(const NativeMatrix& m) {
    for (const NativeVector& row : m.rows) add(row);
  }
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 0xcbf29ce484222325ull;
};

// The hash of math_workload(); equal in every build of the program.
inline constexpr uint64_t kMathWorkloadHash = 0x7c992a0239e5446dull;

inline uint64_t math_workload(int rounds = 2000) {
  NativeRandomState rng = seed_native_random(0x5eed1234u);
  ResultHash hash;
  const auto draw = [&] {
    const uint32_t word = advance_native_random(rng);
    hash.add(word);
    return word;
  };
  // A float in [-scale, scale) from the top 24 bits of a draw.
  const auto symmetric = [&](float scale) {
    return (static_cast<float>(draw() >> 8) * 0x1p-23f - 1.0f) * scale;
  };
  const auto vector = [&](float scale) {
    return Vector4{symmetric(scale), symmetric(scale), symmetric(scale), symmetric(scale)};
  };

  for (int round = 0; round < rounds; ++round) {
    // A unit quaternion, its matrix and back.
    const Vector4 raw = vector(1.0f);
    const Quaternion q = vec4_scale(raw, refined_rsqrt(lane_squared_length(raw).x));
    const Vector4 p = vector(100.0f);
    const Matrix4 rotation = quat_to_matrix3(q, {p.x, p.y, p.z});
    hash.add(rotation);
    const Quaternion back = quat_from_rotation_matrix(rotation);
    hash.add(back);
    hash.add(quat_to_matrix3(back, {p.x, p.y, p.z}));

    // A drifted rotation brought back to orthonormal.
    Matrix4 drifted = rotation;
    for (Vector4& row : drifted.rows) row = vec4_mul_add(vector(0.01f), vec4_splat(1.0f), row);
    const Matrix4 repaired = orthonormalize_rotation(drifted);
    hash.add(repaired);

    // Products and inverses.
    const NativeMatrix a = native_matrix_from_mat4(rotation);
    const NativeMatrix b = native_matrix_from_mat4(repaired);
    const NativeMatrix ab = native_matrix_mul(a, b);
    hash.add(ab);
    const NativeMatrix inverse = native_matrix_inverse_rigid(ab);
    hash.add(inverse);
    hash.add(native_matrix_mul(inverse, ab));
    Matrix4 general{};
    for (Vector4& row : general.rows) row = vector(4.0f);
    hash.add(invert_matrix4(general));
    const RotatedInertia inertia = rotate_principal_inertia(repaired, {p.x, p.y, p.z}, p.w);
    hash.add(Vector4{inertia.xx, inertia.xy, inertia.xz, inertia.zz});
    hash.add(Vector4{inertia.yy, inertia.yz, inertia.scalar, 0.0f});

    // Scalars.
    const Vector4 s = vector(10.0f);
    hash.add(native_sin(s.x));
    hash.add(native_cos(s.y));
    const SinCos sc = fast_sin_cos(s.z);
    hash.add(sc.sin);
    hash.add(sc.cos);
    hash.add(fast_acos(s.w * 0.1f));
    hash.add(native_atan_ratio(s.x, s.y).angle);
    hash.add(native_round(s.z));
    hash.add(native_reciprocal_refined(s.w, native_reciprocal(s.w)));

    // Vectors.
    const Vector4 v = vector(2.0f);
    const Vector4 w = vector(2.0f);
    hash.add(native_normalize3_or(v, w));
    hash.add(native_cross3(v, w));
    hash.add(native_dot3(v, w));
    hash.add(native_length3_vec4(v));
    hash.add(native_angle_around_axis(v, w, q));
    const auto clamped = native_vector_clamp_length(native_vector_from_vec4(v), 1.0f);
    hash.add(clamped.ok() ? *clamped : NativeVector{});
    const HeadingFrame frame = build_heading_frame({native_vector_from_vec4(v), 1, 0, {0, 0}, 0});
    hash.add(frame.side);
    hash.add(frame.up);
    hash.add(frame.forward);
  }
  return hash.value();
}

}  // namespace tarvo2::core::math::testing
