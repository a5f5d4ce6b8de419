// The console-float operations beside the same operations in plain float
// arithmetic that the compiler may reorder, contract and vectorise as it
// likes: the speed limit of the machine for the work. Each pair runs over the
// same inputs.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lib/tarvo2-core/src/math/math_workload_for_test.hpp"
#include "lib/tarvo2-core/src/math/native_matrix.hpp"

namespace tarvo2::core::math {
namespace {

constexpr std::size_t kCount = 1000;

// Plain 4x4 row-major matrices for the free versions.
struct Plain16 {
  float m[4][4];
};

struct Inputs {
  std::vector<NativeMatrix> a, b;
  std::vector<Matrix4> rotations, drifted;
  std::vector<Plain16> plain_a, plain_b, plain_rotations, plain_drifted;
  std::vector<float> positive;
};

Plain16 plain(const Matrix4& m) { return std::bit_cast<Plain16>(m); }

const Inputs& inputs() {
  static const Inputs in = [] {
    Inputs r;
    NativeRandomState rng = seed_native_random(42);
    const auto unit = [&] {
      return static_cast<float>(advance_native_random(rng) >> 8) * 0x1p-23f - 1.0f;
    };
    for (std::size_t i = 0; i < kCount; ++i) {
      const Vector4 raw{unit(), unit(), unit(), unit()};
      const Quaternion q = native_normalize3_result(raw);
      const Matrix4 rot = quat_to_matrix3({q.x, q.y, q.z, 0.5f}, {unit(), unit(), unit()});
      Matrix4 drift = rot;
      for (Vector4& row : drift.rows) row = {row.x + 0.01f * unit(), row.y, row.z, row.w};
      r.rotations.push_back(orthonormalize_rotation(rot));
      r.drifted.push_back(drift);
      r.a.push_back(native_matrix_from_mat4(r.rotations.back()));
      r.b.push_back(native_matrix_from_mat4(drift));
      r.plain_a.push_back(plain(r.rotations.back()));
      r.plain_b.push_back(plain(drift));
      r.plain_rotations.push_back(plain(r.rotations.back()));
      r.plain_drifted.push_back(plain(drift));
      r.positive.push_back(unit() + 2.0f);
    }
    return r;
  }();
  return in;
}

// ---- free versions ----
// Compiled for the same instruction sets as the library's hot loops, so that
// the comparison is with the best the machine does for plain arithmetic.

[[gnu::always_inline]] inline void free_mul(const Plain16& a, const Plain16& b, Plain16& out) {
  for (int i = 0; i < 4; ++i) {
    const float add = i == 3 ? 1.0f : 0.0f;
    for (int j = 0; j < 4; ++j) {
      out.m[i][j] = b.m[i][0] * a.m[0][j] + b.m[i][1] * a.m[1][j] + b.m[i][2] * a.m[2][j] +
                    add * a.m[3][j];
    }
  }
}

[[gnu::always_inline]] inline Vector4 free_quat(const Plain16& p) {
  const auto& m = p.m;
  const float trace = m[0][0] + m[1][1] + m[2][2];
  if (trace > 0) {
    const float t = 1 + trace;
    const float h = 0.5f / std::sqrt(t);
    return {(m[1][2] - m[2][1]) * h, (m[2][0] - m[0][2]) * h, (m[0][1] - m[1][0]) * h,
            t * h};
  }
  if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    const float t = 1 + m[0][0] - m[1][1] - m[2][2];
    const float h = 0.5f / std::sqrt(t);
    return {t * h, (m[0][1] + m[1][0]) * h, (m[2][0] + m[0][2]) * h, (m[1][2] - m[2][1]) * h};
  }
  if (m[1][1] > m[2][2]) {
    const float t = 1 + m[1][1] - m[0][0] - m[2][2];
    const float h = 0.5f / std::sqrt(t);
    return {(m[0][1] + m[1][0]) * h, t * h, (m[2][1] + m[1][2]) * h, (m[2][0] - m[0][2]) * h};
  }
  const float t = 1 + m[2][2] - m[0][0] - m[1][1];
  const float h = 0.5f / std::sqrt(t);
  return {(m[2][0] + m[0][2]) * h, (m[2][1] + m[1][2]) * h, t * h, (m[0][1] - m[1][0]) * h};
}

[[gnu::always_inline]] inline void free_normalize(float* v) {
  const float k = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int i = 0; i < 4; ++i) v[i] *= k;
}

[[gnu::always_inline]] inline void free_cross(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
  out[3] = 0;
}

[[gnu::always_inline]] inline void free_orthonormalize(const Plain16& in, Plain16& out) {
  out = in;
  free_normalize(out.m[0]);
  free_cross(out.m[0], in.m[1], out.m[2]);
  free_normalize(out.m[2]);
  free_cross(out.m[2], out.m[0], out.m[1]);
  free_normalize(out.m[1]);
}

// ---- benchmarks ----

// One product after another, each depending on the last.
void BM_NativeMatrixMul(benchmark::State& state) {
  const Inputs& in = inputs();
  for (auto _ : state) {
    NativeMatrix acc = in.b[0];
    for (std::size_t i = 0; i < kCount; ++i) acc = native_matrix_mul(in.a[i], acc);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_NativeMatrixMul);

TARVO2_MATH_FMA_CLONES void BM_FreeMatrixMul(benchmark::State& state) {
  const Inputs& in = inputs();
  for (auto _ : state) {
    Plain16 acc = in.plain_b[0];
    for (std::size_t i = 0; i < kCount; ++i) {
      Plain16 next;
      free_mul(in.plain_a[i], acc, next);
      acc = next;
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_FreeMatrixMul);

void BM_QuatFromRotationMatrix(benchmark::State& state) {
  const Inputs& in = inputs();
  std::vector<Quaternion> out(kCount);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kCount; ++i) out[i] = quat_from_rotation_matrix(in.rotations[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_QuatFromRotationMatrix);

TARVO2_MATH_FMA_CLONES void BM_FreeQuatFromRotationMatrix(benchmark::State& state) {
  const Inputs& in = inputs();
  std::vector<Vector4> out(kCount);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kCount; ++i) out[i] = free_quat(in.plain_rotations[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_FreeQuatFromRotationMatrix);

void BM_OrthonormalizeRotation(benchmark::State& state) {
  const Inputs& in = inputs();
  std::vector<Matrix4> out(kCount);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kCount; ++i) out[i] = orthonormalize_rotation(in.drifted[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_OrthonormalizeRotation);

TARVO2_MATH_FMA_CLONES void BM_FreeOrthonormalizeRotation(benchmark::State& state) {
  const Inputs& in = inputs();
  std::vector<Plain16> out(kCount);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kCount; ++i) free_orthonormalize(in.plain_drifted[i], out[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_FreeOrthonormalizeRotation);

void BM_RefinedRsqrt(benchmark::State& state) {
  const Inputs& in = inputs();
  std::vector<float> out(kCount);
  for (auto _ : state) {
    refined_rsqrt_batch(in.positive.data(), out.data(), kCount);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_RefinedRsqrt);

TARVO2_MATH_FMA_CLONES void BM_FreeRsqrt(benchmark::State& state) {
  const Inputs& in = inputs();
  std::vector<float> out(kCount);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kCount; ++i) out[i] = 1.0f / std::sqrt(in.positive[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_FreeRsqrt);

// 1000 bodies: each body's world transform from its local transform and its
// parent's.
void BM_BodyTransformBatch(benchmark::State& state) {
  const Inputs& in = inputs();
  std::vector<NativeMatrix> out(kCount);
  for (auto _ : state) {
    native_matrix_mul_batch(in.a.data(), in.b.data(), out.data(), kCount);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_BodyTransformBatch);

TARVO2_MATH_FMA_CLONES void BM_FreeBodyTransformBatch(benchmark::State& state) {
  const Inputs& in = inputs();
  std::vector<Plain16> out(kCount);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kCount; ++i) free_mul(in.plain_a[i], in.plain_b[i], out[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_FreeBodyTransformBatch);

// The release build checks the determinism hash too: the speed must not come
// from a build that changes results.
const bool kWorkloadChecked = [] {
  const uint64_t hash = testing::math_workload();
  if (hash != testing::kMathWorkloadHash) {
    std::fprintf(stderr, "math workload hash 0x%016llx differs from 0x%016llx\n",
                 static_cast<unsigned long long>(hash),
                 static_cast<unsigned long long>(testing::kMathWorkloadHash));
    std::exit(1);
  }
  return true;
}();

}  // namespace
}  // namespace tarvo2::core::math
