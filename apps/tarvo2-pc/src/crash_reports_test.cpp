#include "apps/tarvo2-pc/src/crash_reports.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "lib/tarvo2-base/src/console_log.hpp"
#include "lib/tarvo2-base/src/named_thread.hpp"
#include "lib/tarvo2-platform/src/pad_rumble.hpp"
#include "lib/tarvo2-platform/src/process/backtrace.hpp"
#include "lib/tarvo2-platform/src/process/process.hpp"

namespace tarvo2::app {
namespace {

namespace fs = std::filesystem;

bool all_digits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::string read_text(const fs::path& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

TEST(CrashReportNames, CarryTimePidAndSequence) {
  EXPECT_EQ(crash_report_file_name(1700000000123456789ull, 4242, 3),
            "panic-1700000000123456789-4242-3.txt");
}

TEST(CrashFolder, SitsBesideTheProfileSave) {
  const fs::path cwd = "/work/here";
  EXPECT_EQ(crash_folder_for("/saves/SKATER.P", cwd), fs::path("/saves/crash_reports"));
  EXPECT_EQ(crash_folder_for("rel/SKATER.P", cwd), fs::path("/work/here/rel/crash_reports"));
  EXPECT_EQ(crash_folder_for("SKATER.P", cwd), fs::path("/work/here/crash_reports"));
  EXPECT_EQ(crash_folder_for("rel/SKATER.P", std::nullopt), std::nullopt);
  EXPECT_EQ(crash_folder_for("/", cwd), std::nullopt);
}

class PanicHookTest : public testing::Test {
 protected:
  void SetUp() override {
    original_ = base::take_and_set_panic_hook(nullptr);
    base::take_and_set_panic_hook(original_);
    root_ = fs::temp_directory_path() /
            ("tarvo2-crash-" + std::to_string(platform::process::current_process_id()));
    fs::remove_all(root_);
  }
  void TearDown() override {
    base::take_and_set_panic_hook(original_);
    platform::set_rumble_backend(nullptr);
    fs::remove_all(root_);
  }
  void install(std::optional<fs::path> crash_folder) {
    CrashReportState state;
    state.executable_path = fs::path("/opt/tarvo2/tarvo2-pc");
    state.crash_folder = std::move(crash_folder);
    state.previous_hook = [this](const base::PanicInfo& info) {
      previous_hook_messages_.push_back(info.message);
    };
    install_crash_report_hook(std::move(state));
  }
  std::vector<fs::path> reports() const {
    std::vector<fs::path> found;
    if (fs::exists(root_ / "crash_reports")) {
      for (const auto& entry : fs::directory_iterator(root_ / "crash_reports")) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  base::PanicHook original_;
  fs::path root_;
  std::vector<std::string> previous_hook_messages_;
};

TEST_F(PanicHookTest, PanicOnANamedThreadWritesTheReportAndChainsTheHook) {
  install(root_ / "crash_reports");
  std::vector<unsigned> rumble_calls;
  platform::set_rumble_backend([&](unsigned pad, std::uint16_t, std::uint16_t) {
    rumble_calls.push_back(pad);
    return true;
  });
  testing::internal::CaptureStderr();
  auto worker = base::spawn_named_thread("trv stream read", [] { base::panic("chunk lost"); });
  EXPECT_FALSE(worker.join());
  const std::string console = testing::internal::GetCapturedStderr();

  const auto files = reports();
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  const std::string pid_part = "-" + std::to_string(platform::process::current_process_id()) + "-";
  ASSERT_TRUE(name.starts_with("panic-") && name.ends_with(".txt")) << name;
  const std::string middle = name.substr(6, name.size() - 10);  // <ns>-<pid>-<seq>
  const std::size_t pid_at = middle.find(pid_part);
  ASSERT_NE(pid_at, std::string::npos) << name;
  EXPECT_TRUE(all_digits(middle.substr(0, pid_at))) << name;
  EXPECT_TRUE(all_digits(middle.substr(pid_at + pid_part.size()))) << name;

  const auto lines = split_lines(read_text(files[0]));
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(lines[0], "Tarvo 2 PC panic");
  EXPECT_EQ(lines[1], "Version: 0.3.3");
  EXPECT_EQ(lines[2], "Executable: /opt/tarvo2/tarvo2-pc");
  EXPECT_EQ(lines[3], "GPU: <not chosen yet>");
  EXPECT_TRUE(lines[4].starts_with("Thread: trv stream read (ThreadId(")) << lines[4];
  EXPECT_TRUE(lines[4].ends_with("))")) << lines[4];
  EXPECT_EQ(lines[5], "");
  EXPECT_TRUE(lines[6].starts_with("panicked at ")) << lines[6];
  EXPECT_NE(lines[6].find("crash_reports_test.cpp:"), std::string::npos) << lines[6];
  EXPECT_EQ(lines[7], "chunk lost");
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(lines[9], "Backtrace (captured automatically):");
  EXPECT_FALSE(lines[10].empty());
  EXPECT_TRUE(read_text(files[0]).ends_with("\n"));
  EXPECT_EQ(console, "crash report: " + files[0].string() + "\n");
  EXPECT_EQ(previous_hook_messages_, (std::vector<std::string>{"chunk lost"}));
  EXPECT_TRUE(rumble_calls.empty());  // only the main and simulation threads stop the pads
  EXPECT_EQ(sim_panic_message(), nullptr);
}

[[gnu::noinline]] void panic_deep_in_a_named_function() {
  base::panic("table index out of range");
}

TEST_F(PanicHookTest, TheBacktraceIsTheStackWhereThePanicWasRaised) {
  install(root_ / "crash_reports");
  base::set_panic_backtrace_capture(&platform::process::capture_backtrace);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(base::spawn_named_thread("trv worker", [] { panic_deep_in_a_named_function(); })
                   .join());
  (void)testing::internal::GetCapturedStderr();
  base::set_panic_backtrace_capture(nullptr);

  const auto files = reports();
  ASSERT_EQ(files.size(), 1u);
  const std::string text = read_text(files[0]);
  // Unwinding has left that function by the time the hook runs, so only a
  // stack read at the panic names it, with its line.
  const std::size_t frame = text.find("panic_deep_in_a_named_function() at ");
  ASSERT_NE(frame, std::string::npos) << text;
  EXPECT_NE(text.find("crash_reports_test.cpp:", frame), std::string::npos) << text;
  EXPECT_NE(text.find("panicked at "), std::string::npos);
}

TEST(PanicReport, AnExceptionThatWasNotAPanicHasNoMadeUpPlace) {
  const auto info = base::panic_info_from_exception(
      std::make_exception_ptr(std::runtime_error("basic_filebuf::underflow")));
  EXPECT_EQ(info.report(), "panicked with an exception:\nbasic_filebuf::underflow");
}

TEST_F(PanicHookTest, SimulationThreadStopsThePadsAndKeepsItsFirstMessage) {
  install(root_ / "crash_reports");
  std::vector<unsigned> stopped;
  platform::set_rumble_backend([&](unsigned pad, std::uint16_t left, std::uint16_t right) {
    if (left == 0 && right == 0) stopped.push_back(pad);
    return true;
  });
  testing::internal::CaptureStderr();
  EXPECT_FALSE(base::spawn_named_thread("trv SIM", [] { base::panic("first"); }).join());
  EXPECT_FALSE(base::spawn_named_thread("trv SIM", [] { base::panic("second"); }).join());
  // A thread without a name is reported as "<unnamed>".
  std::thread foreign([] { base::run_catching_panics([] { base::panic("foreign"); }); });
  foreign.join();
  (void)testing::internal::GetCapturedStderr();

  EXPECT_EQ(stopped, (std::vector<unsigned>{0, 1, 2, 3, 0, 1, 2, 3}));
  EXPECT_TRUE(pad_stop_requested());
  ASSERT_NE(sim_panic_message(), nullptr);
  EXPECT_TRUE(sim_panic_message()->starts_with("SIM thread panicked: panicked at "));
  EXPECT_NE(sim_panic_message()->find("\nfirst\ncrash report: "), std::string::npos);
  EXPECT_EQ(reports().size(), 3u);
  bool unnamed_seen = false;
  for (const auto& file : reports()) {
    unnamed_seen |= read_text(file).find("Thread: <unnamed> (ThreadId(") != std::string::npos;
  }
  EXPECT_TRUE(unnamed_seen);
}

TEST_F(PanicHookTest, UnsaveableReportGoesWholeToTheConsole) {
  fs::create_directories(root_);
  std::ofstream(root_ / "file") << "x";
  install(root_ / "file" / "crash_reports");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(base::spawn_named_thread("trv worker", [] { base::panic("disk full"); }).join());
  const std::string console = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(console.starts_with("could not save crash report: ")) << console;
  EXPECT_NE(console.find("; see console backtrace\nTarvo 2 PC panic\n"), std::string::npos);

  install(std::nullopt);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(base::spawn_named_thread("trv worker", [] { base::panic("again"); }).join());
  EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with(
      "could not save crash report: save directory unavailable; see console backtrace\n"));
}

TEST(FatalErrorReport, WritesItsLineEvenWhenQuiet) {
  base::set_trace_env_absent(true);
  testing::internal::CaptureStderr();
  report_fatal_error(false, "the live game is not part of this build yet");
  base::set_trace_env_absent(false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "controlled skating test failed: the live game is not part of this build yet\n");
}

}  // namespace
}  // namespace tarvo2::app
