// External programs run without a shell, in their own process group, with a time limit.
#include "platform/process_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <thread>

namespace folidex {

namespace {

// Between fork and exec only async-signal-safe calls: the parent may run threads.
[[noreturn]] void ExecChild(char* const* argv, const char* folder, uint64_t fileLimit, int errPipe) {
  ::setpgid(0, 0);
  int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
  }
  if (folder && ::chdir(folder) != 0) {
    int e = errno;
    (void)!::write(errPipe, &e, sizeof e);
    ::_exit(127);
  }
  if (fileLimit > 0) {
    struct rlimit rl;
    rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(fileLimit);
    ::setrlimit(RLIMIT_FSIZE, &rl);
  }
  // Default signal handling for the program, whatever the caller blocked or ignored.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) ::signal(s, SIG_DFL);
  // Every descriptor but the standard ones and the error pipe (closed by exec).
  long maxFd = ::sysconf(_SC_OPEN_MAX);
  if (maxFd < 0 || maxFd > 65536) maxFd = 65536;
  for (int fd = 3; fd < maxFd; ++fd)
    if (fd != errPipe) ::close(fd);
  ::execv(argv[0], argv);
  int e = errno;
  (void)!::write(errPipe, &e, sizeof e);
  ::_exit(127);
}

// Waits for pid, at most limit; then kills its process group and reaps it.
void WaitWithLimit(pid_t pid, std::chrono::milliseconds limit, TProcessResult& result) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status)) result.ExitStatus = WEXITSTATUS(status);
      return;
    }
    if (r < 0 && errno != EINTR) return;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(10)) pause *= 2;
  }
  result.TimedOut = true;
  ::kill(-pid, SIGKILL);
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

TProcessResult RunProcess(const TProcessRequest& request) {
  TProcessResult result;
  if (request.Args.empty() || request.Args[0].empty()) {
    result.Error = ENOENT;
    return result;
  }
  std::vector<char*> argv;
  for (const auto& a : request.Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const char* folder = request.WorkingFolder.empty() ? nullptr : request.WorkingFolder.c_str();

  // A pipe closed by exec tells a failed start (its errno) from a started program.
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    result.Error = errno;
    return result;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    result.Error = errno;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return result;
  }
  if (pid == 0) ExecChild(argv.data(), folder, request.FileSizeLimit, pipeFds[1]);
  // The group is set on both sides so that a kill cannot come before the child's call.
  ::setpgid(pid, pid);
  ::close(pipeFds[1]);
  int childErr = 0;
  ssize_t n;
  do {
    n = ::read(pipeFds[0], &childErr, sizeof childErr);
  } while (n < 0 && errno == EINTR);
  ::close(pipeFds[0]);
  if (n == static_cast<ssize_t>(sizeof childErr)) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.Error = childErr;
    return result;
  }
  result.Started = true;

  WaitWithLimit(pid, request.TimeLimit, result);
  return result;
}

TProcessResult RunInChildProcess(const std::function<int()>& work, std::chrono::milliseconds timeLimit,
                                 uint64_t fileSizeLimit) {
  TProcessResult result;
  pid_t pid = ::fork();
  if (pid < 0) {
    result.Error = errno;
    return result;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    if (fileSizeLimit > 0) {
      struct rlimit rl;
      rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(fileSizeLimit);
      ::setrlimit(RLIMIT_FSIZE, &rl);
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    }
    int status = work();
    ::_exit(status & 0xFF);
  }
  ::setpgid(pid, pid);
  result.Started = true;
  WaitWithLimit(pid, timeLimit, result);
  return result;
}

std::vector<std::string> SplitParameters(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  bool inArg = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArg) out.push_back(std::move(cur));
      cur.clear();
      inArg = false;
    } else {
      cur += c;
      inArg = true;
    }
  }
  if (inArg) out.push_back(std::move(cur));
  return out;
}

}  // namespace folidex
