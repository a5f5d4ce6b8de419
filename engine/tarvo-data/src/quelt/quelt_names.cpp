#include "engine/tarvo-data/src/quelt/quelt.hpp"

namespace tarvo::data::quelt {

// Names that the data files do not spell out themselves: the reflected type
// names the typed reads compare as text, and class and field names that are
// only ever stored as keys. Sorted by byte value; a name the data does spell
// out is found in its ".bin" files anyway.
const std::string_view kQueltBuiltInNames =
    "AbsoluteMinHeight\n"
    "AccelerationClampMax\n"
    "ActionGraph\n"
    "KX::Reflection::Bool\n"
    "KX::Reflection::Float\n"
    "KX::Reflection::Int32\n"
    "KX::Reflection::Text\n"
    "KX::Reflection::UInt32\n"
    "KX::Reflection::UInt8\n"
    "Math::Vector3\n"
    "MotionGraph\n"
    "Trv::PointGraphData8\n"
    "Trv::PointNegGraphData4\n"
    "Trv::PointNegGraphData8\n"
    "default";

}  // namespace tarvo::data::quelt
