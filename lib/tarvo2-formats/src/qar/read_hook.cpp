#include "lib/tarvo2-formats/src/qar/read_hook.hpp"

#include "lib/tarvo2-base/src/once_cell.hpp"

namespace tarvo2::formats::qar {

namespace {

base::OnceCell<ArchiveReadHook>& hook_cell() {
  static base::OnceCell<ArchiveReadHook> cell;
  return cell;
}

}  // namespace

void install_read_hook(ArchiveReadHook hook) {
  (void)hook_cell().set(std::move(hook));
}

void report_archive_read(const std::string& archive_path, std::uint64_t bytes,
                         const ArchiveTocEntry& entry,
                         std::chrono::steady_clock::time_point started) {
  const ArchiveReadHook* hook = hook_cell().get();
  if (hook == nullptr || !*hook) return;
  (*hook)(ArchiveReadRecord{archive_path, bytes, entry,
                            std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now() - started)});
}

}  // namespace tarvo2::formats::qar