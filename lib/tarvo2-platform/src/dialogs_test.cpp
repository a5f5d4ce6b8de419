#include "lib/tarvo2-platform/src/dialogs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace tarvo2::platform {
namespace {

namespace fs = std::filesystem;

// Sets or unsets a variable for one test and restores it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class FakeChooser : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tarvo2-chooser-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A chooser that records its arguments one per line, prints `output` and
  // exits with `code`.
  std::string write_chooser(const std::string& output, int code) {
    const fs::path script = folder_ / "chooser";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                          << (folder_ / "args").string() << "'\n"
                          << "printf '%s' '" << output << "'\n"
                          << "exit " << code << "\n";
    ::chmod(script.c_str(), 0755);
    return script.string();
  }

  std::string recorded_arguments() const {
    std::ifstream file(folder_ / "args");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  const FileDialogRequest request_{"Locate Tarvo 2's .xex file or disc image",
                                   {{"Xbox 360 executable or disc image", {"xex", "iso"}}}};
  fs::path folder_;
};

TEST_F(FakeChooser, PassesEachArgumentWholeAndReturnsTheChosenPath) {
  auto chosen = run_file_chooser(write_chooser("/games/My Game/default.xex\n", 0), request_);
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(*chosen, fs::path("/games/My Game/default.xex"));
  // Quotes and spaces arrive untouched: no shell ever splits them.
  EXPECT_EQ(recorded_arguments(),
            "--file-selection\n"
            "--title=Locate Tarvo 2's .xex file or disc image\n"
            "--file-filter=Xbox 360 executable or disc image | *.xex *.iso\n");
}

TEST_F(FakeChooser, CancelIsNoPathAndOtherExitCodesAreFailures) {
  auto cancelled = run_file_chooser(write_chooser("", 1), request_);
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(cancelled->has_value());

  auto failed = run_file_chooser(write_chooser("", 5), request_);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("exit code 5"), std::string::npos);

  auto missing = run_file_chooser((folder_ / "no-such-chooser").string(), request_);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("no desktop file chooser could be started"), std::string::npos);
}

TEST(Dialogs, WithoutADisplayBothDialogsFailWithAReason) {
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  EXPECT_FALSE(graphical_display_available());
  auto message = show_message_dialog(DialogLevel::kWarning, "text");
  ASSERT_FALSE(message);
  EXPECT_NE(message.error().find("no graphical display"), std::string::npos);
  auto file = open_file_dialog(FileDialogRequest{"title", {}});
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().find("no graphical display"), std::string::npos);
}

}  // namespace
}  // namespace tarvo2::platform
