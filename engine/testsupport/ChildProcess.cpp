#include "testsupport/ChildProcess.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace com::veloq::zavuvivivu::testsupport {

namespace {

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Whether none of the threads of process pid runs any more: each has
// stopped (T), or the process has ended (a thread gone, or a zombie).
bool noThreadRuns(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream in(task.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The state follows the command name's closing parenthesis.
    const size_t name = stat.rfind(')');
    if (name == std::string::npos || name + 2 >= stat.size()) continue;
    const char state = stat[name + 2];
    if (state != 'T' && state != 'Z' && state != 'X') return false;
  }
  return true;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& extraEnvironment) {
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<std::string> envText;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const std::string& extra : extraEnvironment) replaced |= extra.substr(0, extra.find('=')) == name;
    if (!replaced) envText.push_back(text);
  }
  envText.insert(envText.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> argv, envp;
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  reader_ = std::thread([this, fd = out[0]] { readOutput(fd); });
}

ChildProcess::~ChildProcess() {
  if (waitForExit(0) == -1) {
    ::kill(pid_, SIGKILL);
    waitForExit(60000);
  }
  if (reader_.joinable()) reader_.join();
}

void ChildProcess::readOutput(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<size_t>(got));
    size_t newline;
    while ((newline = pending.find('\n')) != std::string::npos) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(pending.substr(0, newline));
      pending.erase(0, newline + 1);
      changed_.notify_all();
    }
  }
  ::close(fd);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pending.empty()) lines_.push_back(pending);
  ended_ = true;
  changed_.notify_all();
}

bool ChildProcess::waitForLine(const std::string& text, int timeoutMs, size_t from) {
  std::unique_lock<std::mutex> lock(mutex_);
  size_t checked = from;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (; checked < lines_.size(); ++checked) {
      if (lines_[checked].find(text) != std::string::npos) return true;
    }
    if (ended_) return false;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && checked == lines_.size()) return false;
  }
}

std::vector<std::string> ChildProcess::lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::string ChildProcess::all() {
  std::lock_guard<std::mutex> lock(mutex_);
  return joinedLines(lines_);
}

int ChildProcess::find(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].find(text) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

// A process already waited for is not signalled: its id may be another's now.
void ChildProcess::signal(int signal) {
  if (status_ != -1) return;
  ::kill(pid_, signal);
  if (signal != SIGSTOP) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!noThreadRuns(pid_)) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("process " + std::to_string(pid_) + " has threads still running 30 s after its SIGSTOP");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int ChildProcess::waitForExit(int timeoutMs) {
  if (status_ != -1) return status_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int raw = 0;
    pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      // The output ends with the process (unless a grandchild keeps the pipe).
      if (reader_.joinable()) reader_.join();
      return status_;
    }
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool catchesSignal(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // "SigCgt:\t<hex mask>", bit n - 1 for signal n.
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
  }
  return false;
}

bool listening(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

int ProgramRun::find(const std::string& text) const {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

std::string ProgramRun::all() const { return joinedLines(lines); }

bool waitForSnapshotAfter(ChildProcess& server, const std::string& text, int timeoutMs) {
  static const std::string kBegun = "PersistenceThread - getting snapshot";
  if (!server.waitForLine(text, timeoutMs)) return false;
  const size_t after = static_cast<size_t>(server.find(text)) + 1;
  if (!server.waitForLine(kBegun, timeoutMs, after)) return false;
  const std::vector<std::string> lines = server.lines();
  size_t begun = after;
  while (begun < lines.size() && lines[begun].find(kBegun) == std::string::npos) ++begun;
  return server.waitForLine("PersistenceThread - committed snapshot", timeoutMs, begun + 1);
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args, int timeoutMs,
                      const std::vector<std::string>& extraEnvironment) {
  ChildProcess child(program, args, extraEnvironment);
  const int status = child.waitForExit(timeoutMs);
  return {status, child.lines()};
}

}  // namespace com::veloq::zavuvivivu::testsupport
