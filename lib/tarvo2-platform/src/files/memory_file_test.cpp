#include "lib/tarvo2-platform/src/files/memory_file.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo2::platform::files {
namespace {

TEST(MemoryFile, ReadsBackWhatWasWrittenWithHolesAsZeros) {
  auto file = MemoryFile::create("memory-file-test");
  ASSERT_TRUE(file);
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  ASSERT_TRUE(file->write_at(2, bytes));
  auto reader = file->open_read();
  ASSERT_TRUE(reader);
  EXPECT_EQ(*reader->length(), 5u);
  std::vector<std::uint8_t> got(5);
  ASSERT_TRUE(reader->read_exact(got));
  EXPECT_EQ(got, (std::vector<std::uint8_t>{0, 0, 1, 2, 3}));
  ASSERT_TRUE(file->clear());
  EXPECT_EQ(*file->open_read()->length(), 0u);
}

}  // namespace
}  // namespace tarvo2::platform::files
