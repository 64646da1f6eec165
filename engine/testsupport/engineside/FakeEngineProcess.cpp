/*
 * Runs the fake engine as a child process and follows it through files in a fresh temporary
 * directory. The constructor writes the script, forks and returns only once the record file has a
 * "ready" line; tests then poll that file. The destructor asks the child to end, kills it if it
 * lingers, and removes the files.
 */
#include "FakeEngineProcess.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "testsupport/ports/FreePort.h"

namespace com::veloq::testsupport {

FakeEngineProcess::FakeEngineProcess(const FakeEngineScript& script) {
  char dir[] = "/tmp/vq_fake_engine_XXXXXX";
  if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_dir = dir;
  const std::string scriptFile = m_dir + "/script";
  m_recordFile = m_dir + "/record";
  std::ofstream(scriptFile) << script.toText();
  std::ofstream{m_recordFile};
  m_port = zavuvivivu::testsupport::freePort();
  const std::string port = std::to_string(m_port);
  m_pid = fork();
  if (m_pid == 0) {
    // Stays set across execl. The signal comes when the thread that forked ends, so make this
    // object on a thread that outlives it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execl(VQ_FAKE_ENGINE_PATH, VQ_FAKE_ENGINE_PATH, port.c_str(), scriptFile.c_str(), m_recordFile.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 2000; ++i) {
    for (const std::string& line : records())
      if (line == "ready") return;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      throw std::runtime_error("vq_fake_engine ended before serving");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A throwing constructor runs no destructor, so the child is ended here.
  kill();
  throw std::runtime_error("vq_fake_engine did not serve");
}

FakeEngineProcess::~FakeEngineProcess() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    int status = 0;
    // A child stuck in its shutdown is ended after a few seconds.
    for (int i = 0; i < 500 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Once the loop has reaped the child, waitpid gives -1 here, not 0, so kill is left for a
    // child still running.
    if (waitpid(m_pid, &status, WNOHANG) == 0) kill();
  }
  std::remove((m_dir + "/script").c_str());
  std::remove(m_recordFile.c_str());
  rmdir(m_dir.c_str());
}

void FakeEngineProcess::kill() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGKILL);
  int status = 0;
  waitpid(m_pid, &status, 0);
  m_pid = -1;
}

std::vector<std::string> FakeEngineProcess::records() const {
  std::vector<std::string> lines;
  std::ifstream in(m_recordFile);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Reads the whole file anew each round, at least once even with a zero timeout. On timeout the
// lines come back without a match, so callers must check. The prefix "ack 1" also matches "ack
// 12".
std::vector<std::string> FakeEngineProcess::waitForRecord(const std::string& prefix,
                                                          std::chrono::milliseconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::vector<std::string> lines = records();
    for (const std::string& line : lines)
      if (line.compare(0, prefix.size(), prefix) == 0) return lines;
    if (std::chrono::steady_clock::now() > end) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace com::veloq::testsupport
