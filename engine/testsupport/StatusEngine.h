// StatusEngine: the engine facade with the parts that management and the
// status line read under the test's control: the status record getStatus
// answers (with a hook run inside it, to slow or count a gathering), the
// requests doRequest answers or fails, and the environment it reports.
// StatusEnvironment: a server environment that counts what is asked of
// it and answers the event and consumer counts a test sets.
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

#include "core/ZavuvivivuEnvironment.h"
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

class StatusEnvironment : public ZavuvivivuEnvironment {
 public:
  char* addReceiveConnection(const char*) override { return nullptr; }
  const char* addReceiveConnection(const std::string&, int, bool, bool, const std::string&) override {
    return nullptr;
  }
  char* removeReceiveConnection(const char*) override { return nullptr; }
  char* setReceiveConnections(const char*) override { return nullptr; }
  std::string getReceiveConnections(const char*) override { return ""; }
  void setConectionManagementCallback(message::ConnectionManagementCallback*) override {}
  std::shared_ptr<ZavuvivivuInterface::ExternalReceiverBridge> getBridgeForSender(
      message::MessageSenderInterface*) override {
    return nullptr;
  }
  uint64_t getNumConsumers() override { return consumers.load(); }
  uint64_t getNumEventsSent() override { return eventsSent.load(); }
  void preShutdown() override {}
  void signalShutdown(int code) override;
  message::ConnectionCallbackInterface* getConnectionCallbacks() override { return nullptr; }
  void setGenericComponent(ZavuvivivuGenericComponentManagementImplementation* component) override {
    genericComponent = component;
  }
  ZavuvivivuGenericComponentManagementImplementation* getGenericComponent() override { return genericComponent; }
  UserStatusItem* createUserStatusItem(const char*, const char*) override { return nullptr; }
  void deleteUserStatusItem(UserStatusItem*) override {}
  void setUserStatus(const map_t&) override {}
  // A new empty set.
  generic_component::GenericComponentConnectionSet* getConnections() override;

  std::vector<int> shutdownCodes();

  std::atomic<uint64_t> consumers{0};
  std::atomic<uint64_t> eventsSent{0};
  std::atomic<int> connectionCalls{0};
  ZavuvivivuGenericComponentManagementImplementation* genericComponent = nullptr;

 private:
  std::mutex mutex_;
  std::vector<int> shutdownCodes_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif  // VQENGINE_TESTSUPPORT_STATUSENGINE_H
