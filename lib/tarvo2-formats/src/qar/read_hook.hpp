#pragma once

// The process-wide observer of archive reads: read tracing and the
// read-delay diagnostic see every successful archive read through it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "lib/tarvo2-formats/src/qar/archive_toc.hpp"

namespace tarvo2::formats::qar {

struct ArchiveReadRecord {
  std::string archive_path;
  std::uint64_t bytes = 0;  // delivered to the caller
  ArchiveTocEntry entry;
  std::chrono::nanoseconds elapsed{0};  // from just before the source was opened
};

using ArchiveReadHook = std::function<void(const ArchiveReadRecord&)>;

// Only the first installation in a process takes effect; later ones are
// ignored.
void install_read_hook(ArchiveReadHook hook);

// Called by the archive reads after a success; builds the record only when a
// hook is installed.
void report_archive_read(const std::string& archive_path, std::uint64_t bytes,
                         const ArchiveTocEntry& entry,
                         std::chrono::steady_clock::time_point started);

}  // namespace tarvo2::formats::qar