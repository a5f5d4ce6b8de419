#include "lib/tarvo2-formats/src/collision/collision_object_error.hpp"

#include <fmt/format.h>

namespace tarvo2::formats::collision {

namespace {

using E = CollisionObjectError;

std::string form(const E::Truncated& e) {
  return fmt::format("Truncated {{ required: {}, actual: {} }}", e.required, e.actual);
}
std::string form(const E::RangeOutsideObject& e) {
  return fmt::format("RangeOutsideObject {{ start: {}, end: {}, object_size: {} }}", e.start, e.end,
                     e.object_size);
}
std::string form(const E::UnknownVertexCompression& e) {
  return fmt::format("UnknownVertexCompression {{ value: {} }}", e.value);
}
std::string form(const E::NoClusters&) {
  return "NoClusters";
}
std::string form(const E::UnknownUnitType& e) {
  return fmt::format("UnknownUnitType {{ value: {} }}", e.value);
}
std::string form(const E::InvalidIdSize& e) {
  return fmt::format("InvalidIdSize {{ size: {} }}", e.size);
}
std::string form(const E::UnitDataSizeMismatch& e) {
  return fmt::format("UnitDataSizeMismatch {{ decoded: {}, declared: {} }}", e.decoded, e.declared);
}
std::string form(const E::InvalidBoundingBox&) {
  return "InvalidBoundingBox";
}
std::string form(const E::InvalidKdAxis& e) {
  return fmt::format("InvalidKdAxis {{ node: {}, axis: {} }}", e.node, e.axis);
}
std::string form(const E::KdBranchOutsideTree& e) {
  return fmt::format("KdBranchOutsideTree {{ index: {}, branch_count: {} }}", e.index,
                     e.branch_count);
}
std::string form(const E::KdLineStackCapacityExceeded& e) {
  return fmt::format("KdLineStackCapacityExceeded {{ capacity: {}, required: {} }}", e.capacity,
                     e.required);
}
std::string form(const E::EncodedClusterOutsideMesh& e) {
  return fmt::format("EncodedClusterOutsideMesh {{ index: {}, cluster_count: {} }}", e.index,
                     e.cluster_count);
}
std::string form(const E::EncodedUnitOffsetNotFound& e) {
  return fmt::format("EncodedUnitOffsetNotFound {{ cluster: {}, offset: {} }}", e.cluster,
                     e.offset);
}
std::string form(const E::EncodedUnitRangeOutsideCluster& e) {
  return fmt::format(
      "EncodedUnitRangeOutsideCluster {{ cluster: {}, first: {}, end: {}, unit_count: {} }}",
      e.cluster, e.first, e.end, e.unit_count);
}
std::string form(const E::VertexIndexOutsideCluster& e) {
  return fmt::format("VertexIndexOutsideCluster {{ cluster: {} }}", e.cluster);
}
std::string form(const E::KdEntryOutsideMappedArray& e) {
  return fmt::format("KdEntryOutsideMappedArray {{ start: {}, end: {}, volume_count: {} }}",
                     e.start, e.end, e.volume_count);
}
std::string form(const E::IntegerOverflow&) {
  return "IntegerOverflow";
}

}  // namespace

std::string CollisionObjectError::debug_form() const {
  return std::visit([](const auto& e) { return form(e); }, value);
}

std::string CollisionObjectError::message() const {
  return "invalid Tarvo 2 collision object: " + debug_form();
}

}  // namespace tarvo2::formats::collision
