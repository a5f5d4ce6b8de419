#pragma once

// The flag bits of attribute database files, for every reader of them: the
// byte-level file reader, the challenge database, the runtime form and the
// engine's own tables all test the same bits.

#include <cstdint>

namespace tarvo2::formats::attrib {

// Flags of a class's attribute definition.
inline constexpr std::uint8_t kDefinitionArray = 0x01;
inline constexpr std::uint8_t kDefinitionLaidOut = 0x02;  // lies in the layout block
inline constexpr std::uint8_t kDefinitionNotLaidOut = 0x08;
inline constexpr std::uint8_t kDefinitionCopiedToLayout = 0x20;  // a constructed value

// Flags of an attribute entry (a node): where the value, or an array's
// header, lies.
inline constexpr std::uint8_t kEntryArray = 0x02;
inline constexpr std::uint8_t kEntryCopiedToLayout = 0x08;  // constructed
inline constexpr std::uint8_t kEntryInLayout = 0x10;
inline constexpr std::uint8_t kEntryInClassStatic = 0x20;
inline constexpr std::uint8_t kEntryInline = 0x40;
inline constexpr std::uint8_t kEntryIndexed = 0x80;  // present in the class's table

}  // namespace tarvo2::formats::attrib