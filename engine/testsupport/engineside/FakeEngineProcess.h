// FakeEngineProcess: starts a FakeEngine in a child process for one test and
// reads back what it recorded. The child is the program vq_fake_engine, run
// with a script file and a record file in a fresh temporary folder; the
// constructor returns once the child's port accepts connections and the
// destructor ends the child.
//
// Thread safety: one test thread uses an object.
#ifndef VQ_TESTSUPPORT_ENGINESIDE_FAKEENGINEPROCESS_H
#define VQ_TESTSUPPORT_ENGINESIDE_FAKEENGINEPROCESS_H

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

#include "FakeEngine.h"

namespace com::veloq::testsupport {

class FakeEngineProcess {
 public:
  explicit FakeEngineProcess(const FakeEngineScript& script);
  ~FakeEngineProcess();
  FakeEngineProcess(const FakeEngineProcess&) = delete;
  FakeEngineProcess& operator=(const FakeEngineProcess&) = delete;

  unsigned short port() const { return m_port; }
  // The record lines so far.
  std::vector<std::string> records() const;
  // The record lines once one of them begins with prefix, or after timeout.
  std::vector<std::string> waitForRecord(const std::string& prefix,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Ends the child at once (SIGKILL): its connections break.
  void kill();

 private:
  std::string m_dir;
  std::string m_recordFile;
  unsigned short m_port = 0;
  pid_t m_pid = -1;
};

}  // namespace com::veloq::testsupport

#endif
