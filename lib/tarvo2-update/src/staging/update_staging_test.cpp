#include "lib/tarvo2-update/src/staging/update_staging.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-update/src/staging/entry_names.hpp"
#include "lib/tarvo2-update/testing/release_server.hpp"
#include "lib/tarvo2-update/testing/temp_folder.hpp"
#include "lib/tarvo2-update/testing/zip_writer.hpp"

namespace tarvo2::update::staging {
namespace {

namespace fs = std::filesystem;
using testing::build_zip;
using testing::folder_contents;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;
using testing::ZipEntry;

constexpr std::uint32_t kExecutableMode = 0100755;

StagingResult stage(const fs::path& folder, const std::vector<ZipEntry>& entries) {
  const auto bytes = build_zip(entries);
  auto files = system_staging_files();
  return stage_update_zip(folder, bytes, "tarvo2-pc", *files);
}

TEST(EntryNames, UnsafeNamesHaveNoRelativePath) {
  for (const char* name : {"../x", "/x", "\\x", "C:x", "C:/x", "a:b", "a/../../x", "con.txt",
                           "CON", "data/nul", "Com1.log", "lpt9", "x.", "x ", "dir./x", "a\tb",
                           "a|b", "x.new", "x.OLD", "\xff"}) {
    EXPECT_FALSE(derive_relative_path(name)) << name;
  }
  EXPECT_EQ(derive_relative_path("a/./b\\c"), (RelativePath{"a", "b", "c"}));
  EXPECT_EQ(derive_relative_path("a/../b"), (RelativePath{"a", "..", "b"}));
  EXPECT_TRUE(derive_relative_path("console.txt"));
  EXPECT_TRUE(derive_relative_path("com10"));
}

TEST(EntryNames, UserFilesAndUnplainPathsAreNotInstalled) {
  for (const char* path : {"saves/slot1.sav", "Saves/slot1.sav", "CONFIG.JSON", "config.json",
                           "tarvo2-update.cleanup", "a/../b", ""}) {
    EXPECT_FALSE(is_installed_by_update(std::string_view(path))) << path;
  }
  EXPECT_TRUE(is_installed_by_update(std::string_view("config.json.bak")));
  EXPECT_TRUE(is_installed_by_update(std::string_view("data/saves")));
}

class StagingFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(program() / "tarvo2-pc", "old program");
    write_file(program() / "config.json", "the user's settings");
    write_file(program() / "saves/slot1.sav", "the user's save");
    write_file(program() / "data/a.bin", "old a");
  }
  fs::path program() const { return temp_.path() / "program"; }
  TempFolder temp_;
};

TEST_F(StagingFolder, HostilePackagesAreRefusedBeforeAnythingIsWritten) {
  const ZipEntry executable{"tarvo2-pc", "new program", false, kExecutableMode};
  struct Case {
    const char* what;
    std::vector<ZipEntry> extra;
    std::string message;
  };
  const std::string unsafe = "the update's zip holds an unsafe name: ";
  const Case cases[] = {
      {"climbs", {{"../x", "x"}}, unsafe + "../x"},
      {"absolute", {{"/x", "x"}}, unsafe + "/x"},
      {"drive", {{"C:x", "x"}}, unsafe + "C:x"},
      {"colon", {{"a:b", "x"}}, unsafe + "a:b"},
      {"device", {{"con.txt", "x"}}, unsafe + "con.txt"},
      {"trailing dot", {{"x.", "x"}}, unsafe + "x."},
      // The ZIP reader reads a zero byte in a name as a space.
      {"zero byte", {{std::string("x\0", 2), "x"}}, unsafe + "x "},
      {"link", {{"data/link", "/etc/passwd", false, 0120777}}, "the update's zip holds a link: data/link"},
      {"case", {{"Data/A.bin", "x"}, {"data/a.bin", "y"}}, unsafe + "data/a.bin"},
      {"file over folder", {{"data", "x"}}, unsafe + "data"},
      // The ZIP reader itself refuses an archive with a name twice.
      {"duplicate", {{"tarvo2-pc", "second"}}, "the update's zip: File already exists"},
      {"larger than declared", {{"data/a.bin", std::string(100000, 'z'), true, std::nullopt, 10}},
       "the update's zip: data/a.bin: the entry holds more than its declared 10 bytes"},
      {"shorter than declared", {{"data/a.bin", "abc", false, std::nullopt, 4}},
       "the update's zip: data/a.bin: Zip archive inconsistent"},
      {"zip bomb", {{"b1", "x", true, std::nullopt, 0xF0000000u}, {"b2", "x", true, std::nullopt, 0xF0000000u}},
       "the update's zip unpacks too large"},
  };
  const auto before = folder_contents(program());
  for (const auto& c : cases) {
    std::vector<ZipEntry> entries{executable, {"data/b.bin", "new b"}};
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    const auto staged = stage(program(), entries);
    ASSERT_FALSE(staged) << c.what;
    if (!c.message.empty()) {
      EXPECT_EQ(staged.error(), c.message) << c.what;
    } else {
      EXPECT_TRUE(staged.error().starts_with("the update's zip")) << c.what << ": " << staged.error();
    }
    EXPECT_EQ(folder_contents(program()), before) << c.what;
  }
}

TEST_F(StagingFolder, InstallsFromOneTopFolderAndKeepsTheUsersFiles) {
  const auto bytes = build_zip({
      {"release/tarvo2-pc", "new program"},
      {"release/data/x.bin", "x", true},
      {"release/empty/", ""},
      {"release/config.json", "replaced settings"},
      {"release/Saves/slot1.sav", "replaced save"},
      {"release/config.json.bak", "backup"},
      {"release/a/../b", "dropped"},
  });
  const fs::path package = temp_.path() / "package.zip";
  write_file(package, std::string(bytes.begin(), bytes.end()));
  const auto staged = stage_update_zip(program(), package, "tarvo2-pc");
  ASSERT_TRUE(staged) << staged.error();
  EXPECT_EQ(*staged, std::vector<std::string>{"tarvo2-pc"});
  const std::map<std::string, std::string> expected = {
      {"tarvo2-pc", "new program"},
      {"config.json", "the user's settings"},
      {"config.json.bak", "backup"},
      {"saves/", ""},
      {"saves/slot1.sav", "the user's save"},
      {"data/", ""},
      {"data/a.bin", "old a"},
      {"data/x.bin", "x"},
  };
  EXPECT_EQ(folder_contents(program()), expected);
  const auto permissions = fs::status(program() / "tarvo2-pc").permissions();
  EXPECT_NE(permissions & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(StagingFolder, PackageWithoutTheProgramAtTheTopIsRefused) {
  const auto staged = stage(program(), {{"one/tarvo2-pc", "p"}, {"two/x", "x"}});
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error(), "the update's zip has no tarvo2-pc");
}

TEST_F(StagingFolder, FileInPlaceOfAFolderIsRefusedBeforeAnythingIsWritten) {
  const auto before = folder_contents(program());
  const auto staged = stage(program(), {{"tarvo2-pc", "p"}, {"data", "a file"}});
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error(), (program() / "data").string() + ": Is a directory");
  EXPECT_EQ(folder_contents(program()), before);
}

TEST_F(StagingFolder, CleanUpRemovesOnlyListedOldFilesThatItCan) {
  write_file(program() / "data/a.old", "replaced");
  write_file(program() / "notes.txt", "notes");
  // A folder in the way of a removal stands for a file that cannot go yet.
  write_file(program() / "tarvo2-pc.old/held", "");
  write_file(program() / kPackageWorkName, "partial");
  write_file(program() / kCleanupListName,
             "tarvo2-pc.old\ndata/a.old\n../x.old\nnotes.txt\ngone.old\r\n");
  EXPECT_FALSE(clean_up_after_update(program()));
  EXPECT_EQ(read_file(program() / kCleanupListName), "tarvo2-pc.old\n");
  EXPECT_FALSE(fs::exists(program() / "data/a.old"));
  EXPECT_FALSE(fs::exists(program() / kPackageWorkName));
  EXPECT_TRUE(fs::exists(program() / "notes.txt"));

  fs::remove_all(program() / "tarvo2-pc.old");
  EXPECT_TRUE(clean_up_after_update(program()));
  EXPECT_FALSE(fs::exists(program() / kCleanupListName));
}

// Counts every file operation and fails the chosen one: once (a passing
// fault), or it and every one after it (as if the process had died there).
class FaultyFiles final : public StagingFiles {
 public:
  FaultyFiles(int fail_at, bool dies) : fail_at_(fail_at), dies_(dies) {}
  int operations() const { return count_; }

  base::Result<void, std::string> create_folders(const fs::path& folder) override {
    if (fault()) return base::Err(std::string("injected"));
    return real_->create_folders(folder);
  }
  base::Result<void, std::string> create_file(const fs::path& path, bool executable) override {
    if (fault()) return base::Err(std::string("injected"));
    return real_->create_file(path, executable);
  }
  base::Result<void, std::string> write(std::span<const std::uint8_t> bytes) override {
    if (fault()) return base::Err(std::string("injected"));
    return real_->write(bytes);
  }
  base::Result<void, std::string> finish_file() override {
    if (fault()) {
      real_->drop_file();
      return base::Err(std::string("injected"));
    }
    return real_->finish_file();
  }
  void drop_file() override { real_->drop_file(); }
  base::Result<void, std::string> rename(const fs::path& from, const fs::path& to) override {
    if (fault()) return base::Err(std::string("injected"));
    return real_->rename(from, to);
  }
  base::Result<bool, std::string> remove(const fs::path& path) override {
    if (fault()) return base::Err(std::string("injected"));
    return real_->remove(path);
  }

 private:
  bool fault() {
    const int index = count_++;
    return dies_ ? index >= fail_at_ : index == fail_at_;
  }
  std::unique_ptr<StagingFiles> real_ = system_staging_files();
  int fail_at_;
  bool dies_;
  int count_ = 0;
};

TEST(InterruptedStaging, EndsAsItWasOrFullyUpdatedAfterEveryOperation) {
  TempFolder temp;
  const fs::path program = temp.path() / "program";
  const auto set_up = [&] {
    fs::remove_all(program);
    write_file(program / "tarvo2-pc", "old program");
    write_file(program / "config.json", "the user's settings");
    write_file(program / "data/a.bin", "old a");
  };
  const auto package = build_zip({
      {"tarvo2-pc", "new program", true, kExecutableMode},
      {"data/a.bin", "new a"},
      {"data/b.bin", "new b"},
      {"config.json", "replaced settings"},
  });
  set_up();
  const auto old_state = folder_contents(program, false);
  auto new_state = old_state;
  new_state["tarvo2-pc"] = "new program";
  new_state["data/a.bin"] = "new a";
  new_state["data/b.bin"] = "new b";

  FaultyFiles counting(-1, false);
  ASSERT_TRUE(stage_update_zip(program, package, "tarvo2-pc", counting));
  ASSERT_EQ(folder_contents(program, false), new_state);
  const int operations = counting.operations();
  ASSERT_GT(operations, 20);

  for (const bool dies : {false, true}) {
    for (int fail_at = 0; fail_at < operations; ++fail_at) {
      set_up();
      FaultyFiles faulty(fail_at, dies);
      const auto staged = stage_update_zip(program, package, "tarvo2-pc", faulty);
      const auto& expected = staged ? new_state : old_state;
      if (!staged && !dies) {
        // A passing fault is undone at once.
        EXPECT_EQ(folder_contents(program, false), old_state)
            << "operation " << fail_at << ": " << staged.error();
      }
      // The next start's clean-up finishes whatever was left.
      clean_up_after_update(program);
      EXPECT_EQ(folder_contents(program, false), expected)
          << (dies ? "died at " : "failed at ") << fail_at;
    }
  }
}

}  // namespace
}  // namespace tarvo2::update::staging
