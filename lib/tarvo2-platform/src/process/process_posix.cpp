#include "lib/tarvo2-platform/src/process/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

extern char** environ;

namespace tarvo2::platform::process {

namespace {

std::string errno_text(int error) {
  return std::generic_category().message(error);
}

std::vector<char*> argv_of(std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

std::optional<std::filesystem::path> current_executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

std::uint32_t current_process_id() {
  return static_cast<std::uint32_t>(::getpid());
}

base::Result<ChildOutput, std::string> run_and_capture(const std::string& program,
                                                       const std::vector<std::string>& arguments) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return base::Err(errno_text(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);

  std::vector<std::string> args = arguments;
  if (args.empty()) args.push_back(program);
  auto argv = argv_of(args);
  pid_t pid = 0;
  const int spawn_error =
      ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (spawn_error != 0) {
    ::close(pipe_ends[0]);
    return base::Err(program + " could not be started: " + errno_text(spawn_error));
  }

  ChildOutput output;
  char buffer[4096];
  while (true) {
    const ssize_t count = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (count > 0) {
      output.standard_output.append(buffer, static_cast<std::size_t>(count));
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(pipe_ends[0]);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return base::Err(program + ": " + errno_text(errno));
  }
  output.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

base::Result<int, std::string> run_with_output_files(const ChildRun& run) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, run.standard_output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, run.standard_error.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> args = run.arguments;
  if (args.empty()) args.push_back(run.program.string());
  std::vector<std::string> environment = run.environment;
  auto argv = argv_of(args);
  auto envp = argv_of(environment);
  pid_t pid = 0;
  const int spawn_error =
      ::posix_spawn(&pid, run.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawn_error != 0) {
    return base::Err(run.program.string() + " could not be started: " + errno_text(spawn_error));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return base::Err(run.program.string() + ": " + errno_text(errno));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

base::Result<void, std::string> spawn_detached(const std::filesystem::path& program,
                                               const std::vector<std::string>& arguments) {
  std::vector<std::string> args;
  args.reserve(arguments.size() + 1);
  args.push_back(program.string());
  args.insert(args.end(), arguments.begin(), arguments.end());
  auto argv = argv_of(args);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) return base::Err(errno_text(error));
  return base::Ok{};
}

}  // namespace tarvo2::platform::process
