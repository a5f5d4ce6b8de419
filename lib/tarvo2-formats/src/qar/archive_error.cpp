#include "lib/tarvo2-formats/src/qar/archive_error.hpp"

#include <fmt/format.h>

namespace tarvo2::formats::qar {

std::string ArchiveError::message() const {
  struct Visitor {
    std::string operator()(const Io& e) const { return e.path + ": " + e.source.message(); }
    std::string operator()(const ArchiveTocError& e) const {
      return "invalid KX QAR archive: " + e.message();
    }
    std::string operator()(const vlorex::VlorexError& e) const {
      return "invalid Vlorex stream: " + e.message();
    }
    std::string operator()(const EntryNotFound& e) const {
      return "QAR entry not found: " + e.path;
    }
    std::string operator()(const StoredSizeTooLarge& e) const {
      return fmt::format("QAR entry is too large: {}", e.size);
    }
    std::string operator()(const UnpackedSizeMismatch& e) const {
      return fmt::format("QAR entry expected {} unpacked bytes, got {}", e.expected, e.actual);
    }
    std::string operator()(const ReversedLogicalRange& e) const {
      return fmt::format("QAR logical range is reversed: {}..{}", e.start, e.end);
    }
    std::string operator()(const LogicalRangeOutsideEntry& e) const {
      return fmt::format("QAR logical range {}..{} is outside {} bytes", e.start, e.end,
                         e.logical_len);
    }
    std::string operator()(const LogicalRangeTooLarge& e) const {
      return fmt::format("QAR logical range is too large: {}", e.length);
    }
    std::string operator()(const ArchiveOffsetOverflow& e) const {
      return fmt::format("QAR archive offset overflow: {} + {}", e.entry_offset, e.logical_offset);
    }
    std::string operator()(const MalformedChunks& e) const {
      return "QAR chunked entry is malformed: " + e.reason;
    }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace tarvo2::formats::qar