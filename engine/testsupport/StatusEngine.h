// StatusEngine: the engine facade with the parts that management and the
// status line read under the test's control: the status record getStatus
// answers (with a hook run inside it, to slow or count a gathering), the
// requests doRequest answers or fails, and the environment it reports.
// Tests give it a RecordingEnvironment (RecordingEnvironment.h) as its
// environment.
//
//   testsupport::StatusEngine engine;
//   engine.setStatus(status);
//   engine.environment = &environment;
//
// Thread safety: the status, the hook and the counters may be used from a
// status thread while the test thread sets them.
#ifndef VQENGINE_TESTSUPPORT_STATUSENGINE_H
#define VQENGINE_TESTSUPPORT_STATUSENGINE_H

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "RecordingEnvironment.h"
#include "core/ZavuvivivuImplementation.h"

namespace com::veloq::zavuvivivu::testsupport {

class StatusEngine : public ZavuvivivuImplementation {
 public:
  struct Request {
    std::string name;
    std::vector<std::string> arguments;
    std::string requester;
  };

  ZavuvivivuStatus getStatus() override;
  void releaseBatchedErrors() override { ++releasedErrors; }
  void logAdditionalStatus(ZavuvivivuStatus&) override { ++additionalStatus; }
  // Records the request; answers answer, or throws std::runtime_error(failure)
  // when failure is set.
  std::string doRequest(const std::string& name, const std::vector<std::string>& arguments,
                        const std::string& requester) override;
  ZavuvivivuEnvironment* getEnvironment() override { return environment; }

  void setStatus(const ZavuvivivuStatus& status);
  // Runs inside every getStatus, before the record is copied.
  void onGetStatus(std::function<void()> hook);
  std::vector<Request> requests();

  std::atomic<int> statusCalls{0};
  std::atomic<int> releasedErrors{0};
  std::atomic<int> additionalStatus{0};
  std::string answer = "done";
  std::string failure;
  ZavuvivivuEnvironment* environment = nullptr;

 private:
  std::mutex mutex_;
  ZavuvivivuStatus status_;
  std::function<void()> hook_;
  std::vector<Request> requests_;
};


}  // namespace com::veloq::zavuvivivu::testsupport

#endif  // VQENGINE_TESTSUPPORT_STATUSENGINE_H
