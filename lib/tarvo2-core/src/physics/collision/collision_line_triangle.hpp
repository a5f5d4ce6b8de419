#pragma once

// The line-versus-triangle test of the mesh line queries. A thin line (the
// radii add up to 0) is a one-sided test with console-float rules: a triangle
// seen from behind, or a segment parallel to its plane, is never hit. A thick
// line goes to the fat triangle line test.

#include "lib/tarvo2-core/src/math/native_vector.hpp"

namespace tarvo2::core::physics::collision {

struct LineTriangleHit {
  float parameter = 0.0f;        // fraction of d
  math::NativeVector position{};  // start + parameter x d (a fat line's centre at contact)
  math::NativeVector normal{};    // the triangle's unit face normal
};

// The unit normal of (b - a) x (c - a); w present only when all three carry it.
math::NativeVector triangle_unit_normal(const math::NativeVector& a, const math::NativeVector& b,
                                        const math::NativeVector& c);

// True on a hit, which fills `hit`. The console's form of this test could
// report a failure of its float operations; none of them fails here.
bool line_triangle_test(const math::NativeVector& start, const math::NativeVector& d,
                        const math::NativeVector& a, const math::NativeVector& b,
                        const math::NativeVector& c, float radius, float second_radius,
                        LineTriangleHit& hit);

}  // namespace tarvo2::core::physics::collision
