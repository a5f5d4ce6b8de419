#include "lib/tarvo2-net/src/challenge_titles/challenge_titles.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tarvo2::net::challenge_titles {
namespace {

TEST(ChallengeTitles, MapsIdsToTitlesWithPlaceholdersKept) {
  const auto& table = challenge_title_table();
  const struct {
    std::uint64_t id;
    const char* title;
  } rows[] = {
      {24334201109300060ull, "Rock the Gap"},
      {29899526234398379ull, "Waterfront"},
      {58609140830945338ull, "{0:points} Rotation pts and a {1:distance} Drop onto 2 Objects"},
      {1055594019393920362ull, "{0:points} Rotation pts"},
      {18407437728913378809ull, "Hit a Pedestrian"},
  };
  for (const auto& row : rows) {
    const auto it = table.find(row.id);
    ASSERT_NE(it, table.end()) << row.id;
    EXPECT_EQ(it->second, row.title);
  }
  EXPECT_EQ(table.count(1), 0u);
  EXPECT_EQ(table.count(24334201109300061ull), 0u);
}

TEST(ChallengeTitles, BuildsOnceForConcurrentFirstCallers) {
  std::vector<const void*> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &challenge_title_table(); });
  }
  for (auto& t : threads) t.join();
  for (const void* p : seen) EXPECT_EQ(p, &challenge_title_table());
}

TEST(ChallengeTitles, EmbeddedTextKeepsItsLayout) {
  // Every member sits on its own line, indented by four spaces, with ids of
  // 17 to 20 digits; apostrophes are escaped.
  const std::string_view text = challenge_titles_json();
  EXPECT_EQ(text.find('\''), std::string_view::npos);
  std::size_t members = 0;
  for (std::size_t pos = 0; (pos = text.find("\n    \"", pos)) != std::string_view::npos; ++pos) {
    const std::size_t end = text.find('"', pos + 6);
    const std::size_t digits = end - (pos + 6);
    EXPECT_GE(digits, 17u);
    EXPECT_LE(digits, 20u);
    ++members;
  }
  EXPECT_EQ(members, challenge_title_table().size());
}

}  // namespace
}  // namespace tarvo2::net::challenge_titles
