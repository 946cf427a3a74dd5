// fork+exec rather than posix_spawn: the child must call setpgid() and chdir() before exec,
// which posix_spawn only offers through non-portable extensions. Output pipes are drained
// with poll() so that a child writing to both streams cannot deadlock against us.
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>

#include <fmt/format.h>

#include "util/strings.hpp"

extern char** environ;

namespace platform {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void closeBoth() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
    read = write = -1;
  }
};

bool isExecutable(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> buildEnvironment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos && extra.count(entry.substr(0, eq))) continue;
    env.push_back(entry);
  }
  for (const auto& [key, value] : extra) env.push_back(key + "=" + value);
  return env;
}

// A child that exits without reading makes the write fail with EPIPE, which just ends it.
// The SIGPIPE that comes with it is blocked for this thread and taken back, so it neither
// ends a program that does not ignore it nor reaches another thread.
void writeAll(int fd, const std::string& data) {
  sigset_t pipeOnly, previous;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  std::size_t done = 0;
  bool broken = false;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken = n < 0 && errno == EPIPE;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (broken) {
    const timespec noWait{0, 0};
    while (sigtimedwait(&pipeOnly, nullptr, &noWait) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

std::optional<std::string> findOnPath(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    if (isExecutable(program)) return program;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  for (const auto& dir : util::split(path ? path : "/usr/local/bin:/usr/bin:/bin", ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (isExecutable(candidate)) return candidate;
  }
  return std::nullopt;
}

namespace {

// Forks the child in its own process group, its standard input /dev/null and its output on
// the pipes; an exec failure reaches the parent as errno on `status`. Everything the child
// needs is prepared before fork: the child only calls async-signal-safe functions. -1 when
// fork fails.
pid_t spawnChild(const std::string& program, const std::vector<std::string>& argv, const ProcessOptions& options,
                 const Pipe& in, const Pipe& out, const Pipe& err, const Pipe& status) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto envStrings = buildEnvironment(options.extraEnv);
  std::vector<char*> envp;
  for (const auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::string& workdir = options.workingDirectory;

  const pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  // Restore default signal handling for the child.
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const int devnull = in.read >= 0 ? in.read : ::open("/dev/null", O_RDONLY);
  if (devnull >= 0) {
    dup2(devnull, STDIN_FILENO);
    // Only the copy on standard input goes on to the program.
    if (devnull != STDIN_FILENO) ::close(devnull);
  }
  dup2(out.write, STDOUT_FILENO);
  dup2(options.mergeStderr ? out.write : err.write, STDERR_FILENO);
  if (!workdir.empty() && chdir(workdir.c_str()) != 0) {
    const int e = errno;
    (void)!::write(status.write, &e, sizeof e);
    _exit(127);
  }
  execve(program.c_str(), args.data(), envp.data());
  const int e = errno;
  (void)!::write(status.write, &e, sizeof e);
  _exit(127);
}

// Reads the child's output streams until both close or the deadline passes (then
// result.timedOut); at most options.maxOutputBytes of each are kept. Closes the streams.
void drainOutput(int outFd, int errFd, const ProcessOptions& options, std::chrono::steady_clock::time_point deadline,
                 ProcessResult& result) {
  std::vector<pollfd> fds;
  fds.push_back({outFd, POLLIN, 0});
  if (errFd >= 0) fds.push_back({errFd, POLLIN, 0});
  std::string* sinks[2] = {&result.output, &result.errorOutput};
  int openStreams = static_cast<int>(fds.size());
  char buffer[65536];
  while (openStreams > 0) {
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) {
      result.timedOut = true;
      break;
    }
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(remaining.count(), 1000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        std::string& sink = *sinks[i];
        if (sink.size() < options.maxOutputBytes)
          sink.append(buffer, std::min<std::size_t>(n, options.maxOutputBytes - sink.size()));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --openStreams;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
}

// Waits for the child; the streams can close before it ends, and the time limit still holds
// for the wait (past it the process group is killed and result.timedOut set). The wait status.
int reapChild(pid_t pid, std::chrono::steady_clock::time_point deadline, ProcessResult& result) {
  int wstatus = 0;
  while (true) {
    const pid_t done = waitpid(pid, &wstatus, result.timedOut ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
    if (done == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        result.timedOut = true;
        kill(-pid, SIGKILL);
      } else {
        ::usleep(5000);
      }
    }
  }
  return wstatus;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty()) {
    result.error = "no program given";
    return result;
  }
  const auto program = findOnPath(argv[0]);
  if (!program) {
    result.error = "program not found: " + argv[0];
    return result;
  }

  Pipe in, out, err, status;
  if (!out.open() || (!options.mergeStderr && !err.open()) || !status.open() ||
      (options.standardInput && !in.open())) {
    result.error = std::string("pipe failed: ") + std::strerror(errno);
    in.closeBoth();
    out.closeBoth();
    err.closeBoth();
    status.closeBoth();
    return result;
  }

  const pid_t pid = spawnChild(*program, argv, options, in, out, err, status);
  if (pid < 0) {
    result.error = std::string("fork failed: ") + std::strerror(errno);
    in.closeBoth();
    out.closeBoth();
    err.closeBoth();
    status.closeBoth();
    return result;
  }
  setpgid(pid, pid);  // also from the parent, so the kill below never races the child's call

  ::close(out.write);
  out.write = -1;
  if (!options.mergeStderr) {
    ::close(err.write);
    err.write = -1;
  }
  ::close(status.write);
  status.write = -1;

  int childErrno = 0;
  const bool execFailed = ::read(status.read, &childErrno, sizeof childErrno) == sizeof childErrno;
  ::close(status.read);
  status.read = -1;

  if (in.read >= 0) {
    ::close(in.read);
    in.read = -1;
    // Never blocks: a child that neither reads nor ends must not hold this thread before
    // its time limit is even watched; text beyond the pipe's buffer is cut off.
    ::fcntl(in.write, F_SETFL, ::fcntl(in.write, F_GETFL) | O_NONBLOCK);
    if (!execFailed) writeAll(in.write, *options.standardInput);
    ::close(in.write);
    in.write = -1;
  }

  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  drainOutput(out.read, options.mergeStderr ? -1 : err.read, options, deadline, result);
  if (result.timedOut) kill(-pid, SIGKILL);
  const int wstatus = reapChild(pid, deadline, result);
  if (execFailed) {
    result.error = "could not start " + *program + ": " + std::strerror(childErrno);
    return result;
  }
  result.started = true;
  if (WIFEXITED(wstatus)) result.exitCode = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus)) result.exitCode = 128 + WTERMSIG(wstatus);
  if (result.timedOut) {
    result.error = fmt::format("timed out after {} ms", options.timeout.count());
  }
  return result;
}

}  // namespace platform
