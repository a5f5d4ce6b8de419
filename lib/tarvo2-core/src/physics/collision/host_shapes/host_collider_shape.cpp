#include "lib/tarvo2-core/src/physics/collision/host_shapes/host_collider_shape.hpp"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <LinearMath/btMatrix3x3.h>
#include <LinearMath/btQuaternion.h>

#include <cmath>

namespace tarvo2::core::physics::collision::host_shapes {

struct HostShape::Library {
  std::unique_ptr<btConvexShape> shape;
};

HostShape::HostShape(std::unique_ptr<Library> library) : library_(std::move(library)) {}
HostShape::~HostShape() = default;

Float3 HostShape::support(const Float3& direction) const {
  const btVector3 p = library_->shape->localGetSupportingVertex(
      btVector3(direction[0], direction[1], direction[2]));
  return {p.x(), p.y(), p.z()};
}

struct HostShapeFactory {
  static std::shared_ptr<const HostShape> wrap(std::unique_ptr<btConvexShape> shape) {
    auto lib = std::make_unique<HostShape::Library>();
    lib->shape = std::move(shape);
    return std::shared_ptr<const HostShape>(new HostShape(std::move(lib)));
  }
};

namespace {

constexpr std::array<float, 4> kIdentity{0, 0, 0, 1};
constexpr float kParallelCosine = 0.99999976f;

btVector3 bt(const Float3& v) {
  return btVector3(v[0], v[1], v[2]);
}

// Rounded shapes: the library's box and cylinder keep their margin inside
// the given half extents, so the core extents are passed plus the margin.
std::unique_ptr<btConvexShape> rounded(std::unique_ptr<btConvexShape> shape, float margin) {
  shape->setMargin(margin);
  return shape;
}

}  // namespace

std::array<float, 4> shortest_arc_rotation(const Float3& from, const Float3& to) {
  const btVector3 a = bt(from);
  const btVector3 b = bt(to);
  const float cosine = a.dot(b);
  if (cosine > kParallelCosine) return kIdentity;
  if (cosine < -kParallelCosine) {
    btVector3 p, q;
    btPlaneSpace1(a, p, q);
    p.normalize();
    return {p.x(), p.y(), p.z(), 0.0f};
  }
  const btQuaternion r = shortestArcQuat(a, b);
  return {r.x(), r.y(), r.z(), r.w()};
}

base::Result<HostColliderShape, std::string> host_primitive_shape(const HostShapeGeometry& g,
                                                                  float collider_value) {
  HostColliderShape out{nullptr, kIdentity, g.centre, 0, collider_value};
  switch (g.kind) {
    case HostShapeKind::kSphere:
      out.shape = HostShapeFactory::wrap(std::make_unique<btSphereShape>(g.margin));
      return out;
    case HostShapeKind::kTriangle: {
      auto triangle = std::make_unique<btTriangleShape>(bt(g.vertices[0]), bt(g.vertices[1]),
                                                        bt(g.vertices[2]));
      triangle->setMargin(0);
      out.shape = HostShapeFactory::wrap(std::move(triangle));
      out.translation = {0, 0, 0};
      return out;
    }
    case HostShapeKind::kBox: {
      float m[16] = {g.axes[0][0],
                     g.axes[0][1],
                     g.axes[0][2],
                     0,
                     g.axes[1][0],
                     g.axes[1][1],
                     g.axes[1][2],
                     0,
                     g.axes[2][0],
                     g.axes[2][1],
                     g.axes[2][2],
                     0,
                     0,
                     0,
                     0,
                     1};
      for (float v : m) {
        if (!std::isfinite(v)) return base::Err(std::string("Non-finite host collider transform"));
      }
      // Rows are the box axes applied to row vectors: the column-vector
      // rotation is their transpose.
      const btMatrix3x3 basis(m[0], m[4], m[8], m[1], m[5], m[9], m[2], m[6], m[10]);
      btQuaternion q;
      basis.getRotation(q);
      out.rotation = {q.x(), q.y(), q.z(), q.w()};
      const btVector3 core = bt(g.half_extents);
      out.shape = HostShapeFactory::wrap(rounded(
          std::make_unique<btBoxShape>(core + btVector3(g.margin, g.margin, g.margin)), g.margin));
      return out;
    }
    case HostShapeKind::kCapsule:
    case HostShapeKind::kCylinder: {
      const Float3& a = g.edge_direction;
      const float len_sq = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
      if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(a[2]) || len_sq == 0.0f) {
        return base::Err(std::string("Invalid host capsule/cylinder axis"));
      }
      const float inv = 1.0f / std::sqrt(len_sq);
      out.rotation = shortest_arc_rotation({0, 1, 0}, {a[0] * inv, a[1] * inv, a[2] * inv});
      if (g.kind == HostShapeKind::kCapsule) {
        out.shape = HostShapeFactory::wrap(
            std::make_unique<btCapsuleShape>(g.margin, 2.0f * g.half_height));
      } else {
        const btVector3 outer(g.radius + g.margin, g.half_height + g.margin, g.radius + g.margin);
        out.shape =
            HostShapeFactory::wrap(rounded(std::make_unique<btCylinderShape>(outer), g.margin));
      }
      return out;
    }
    case HostShapeKind::kNone:
      break;
  }
  return base::Err(std::string("Unsupported host primitive"));
}

}  // namespace tarvo2::core::physics::collision::host_shapes
