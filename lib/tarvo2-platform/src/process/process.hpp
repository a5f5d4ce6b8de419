#pragma once

// Process services: the running executable, the process id, and child
// processes started from an argument vector (never through a shell, so no
// argument is ever interpreted as shell syntax).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::platform::process {

// The path of the running executable, or none when the system cannot tell.
std::optional<std::filesystem::path> current_executable_path();

std::uint32_t current_process_id();

struct ChildOutput {
  int exit_code = 0;  // the child's exit status; -1 when a signal ended it
  std::string standard_output;
};

// Runs `program` (looked up in PATH when it holds no slash) with `arguments`
// (element 0 is the program's name as the child sees it), collects its
// standard output and waits for it. Fails when the program cannot be started.
base::Result<ChildOutput, std::string> run_and_capture(const std::string& program,
                                                       const std::vector<std::string>& arguments);

// A child run with its standard output and error going to files.
struct ChildRun {
  std::filesystem::path program;
  std::vector<std::string> arguments;    // element 0 is the program's name
  std::vector<std::string> environment;  // the child's whole environment
  std::filesystem::path standard_output;
  std::filesystem::path standard_error;
};

// Runs the child (its program path as given, no PATH look-up), creating or
// truncating the two files, and waits for it: its exit status, -1 when a
// signal ended it. Fails when the program cannot be started.
base::Result<int, std::string> run_with_output_files(const ChildRun& run);

// Starts `program` with `arguments` after its own name and does not wait for
// it; used to start a newly installed executable in place of this one.
base::Result<void, std::string> spawn_detached(const std::filesystem::path& program,
                                               const std::vector<std::string>& arguments);

}  // namespace tarvo2::platform::process
