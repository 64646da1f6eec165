// A component for the management tests: the adapter with fixed answers for
// what a real component implements, and a recorder of the calls that change
// it.
#ifndef VQCLIENT_MANAGEMENT_TESTS_TESTCOMPONENTMANAGEMENT_H
#define VQCLIENT_MANAGEMENT_TESTS_TESTCOMPONENTMANAGEMENT_H

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "logging/DefaultLoggingService.h"
#include "logging/LogfileName.h"
#include "management/GenericComponentManagementAdapter.h"
#include "management/GenericComponentManagementException.h"

namespace com::veloq::generic_component::testing {

// Handler threads call the overrides while a test sets and reads the fields. Single values are
// atomic, and the recorded strings are guarded by mutex. allowedHosts has neither, so change it
// only while no request is running.
class TestComponentManagement : public GenericComponentManagementAdapter {
 public:
  explicit TestComponentManagement(unsigned short port = 15903, const char* openApi = "swagger_zavuvivivu.json")
      : GenericComponentManagementAdapter("engine1", "zavuvivivu", 41, 42, "10.11.1", "rel-77", port, openApi) {}

  bool deepPing() override {
    // Checked first, so a starting component is refused for now even if healthy is true.
    if (starting) throw RefusedForNowException("still starting", 2);
    return healthy;
  }
  bool isStopping() override { return stopping.load(); }
  std::string shutdown(const char* reason) override {
    std::lock_guard<std::mutex> held(mutex);
    // A null reason is recorded as "(null)", because assigning a null pointer to a std::string is
    // undefined.
    shutdownReason = reason != nullptr ? reason : "(null)";
    return stoppingNote;
  }
  GenericComponentLogLevel getLogLevel() override { return level; }
  void setLogLevel(GenericComponentLogLevel newLevel) override { level = newLevel; }
  std::string doRequest(const std::string& type, const std::vector<std::string>& args,
                        const std::string& source) override {
    std::lock_guard<std::mutex> held(mutex);
    // Recorded before the check for "fail", so a failing request leaves its source behind too.
    lastSource = source;
    if (type == "fail") throw GenericComponentManagementException("request failed");
    std::string answer = type;
    for (const std::string& arg : args) answer += "|" + arg;
    return answer;
  }
  GenericComponentInfo* getInfo(const char* category, bool redact) override {
    lastRedact = redact;
    // A null category and an empty one both select the general information.
    std::string name = category != nullptr ? category : "";
    auto* info = new GenericComponentInfoImplementation(name.c_str());
    if (name.empty()) {
      fillInfo(info);
      return info;
    }
    if (name == "categories") {
      // The empty names make this a plain list of values.
      info->appendTuple("", "envp");
      info->appendTuple("", "argv");
      info->finished();
      return info;
    }
    if (name == "envp") {
      info->appendTuple("HOME", "/root");
      info->appendTuple("SECRET", redact ? "********" : "hunter2");
      info->finished();
      return info;
    }
    // info is a raw pointer that the exception would not free. On the other paths it is handed to
    // the caller and no copy of the pointer is kept here.
    delete info;
    throw GenericComponentManagementException(("Unimplemented category: " + name).c_str());
  }
  GenericComponentConnectionSet* getConnections() override {
    auto* set = new GenericComponentConnectionSetImplementation();
    const char* channels[] = {"orders", nullptr};
    // Added in descending order of physical id, 9 before 5, so that a test can tell a sorted
    // answer from the order of insertion.
    set->addSender(new GenericComponentSender("feed", "10.0.0.1", 4000, 9, 9, {}));
    set->addSender(new GenericComponentSender("early", "", 0, 5, 6, {}));
    set->addReceiver(new GenericComponentReceiver("dash", "", 0, 5, 7, {}, 0, 0, channels));
    return set;
  }
  bool disconnectSenderByComponentId(ComponentIDTuple id, const char* reason) override {
    std::lock_guard<std::mutex> held(mutex);
    // Recorded before the result is known: a call for 6:1 returns false but still leaves "sender
    // 6:1" and the reason.
    disconnected = "sender " + std::to_string(id.physicalId) + ":" + std::to_string(id.logicalId) + " " + reason;
    return id.physicalId == 5;
  }
  bool disconnectReceiverByComponentId(ComponentIDTuple id, const char* reason) override {
    std::lock_guard<std::mutex> held(mutex);
    disconnected = "receiver " + std::to_string(id.physicalId) + ":" + std::to_string(id.logicalId) + " " + reason;
    return id.physicalId == 5;
  }
  logging::LoggingService* getLogger() override { return &log; }
  void validateHTTPHostName(const std::string& host) override {
    // An empty list accepts every host. Otherwise the whole text must match, port included: with
    // "localhost:15903" allowed, plain "localhost" throws.
    if (!allowedHosts.empty()) {
      for (const std::string& allowed : allowedHosts) {
        if (allowed == host) return;
      }
      throw std::runtime_error("Invalid host header: " + host);
    }
  }

  std::atomic<bool> healthy{true};
  std::atomic<bool> stopping{false};
  // A component not ready yet: its deep ping is refused for now.
  std::atomic<bool> starting{false};
  std::atomic<GenericComponentLogLevel> level{LOGLEVEL_INFO};
  std::vector<std::string> allowedHosts;
  std::mutex mutex;
  std::string shutdownReason;
  // What shutdown answers (a stop already under way).
  std::string stoppingNote;
  std::string lastSource;
  std::string disconnected;
  // Holds the redact argument of the latest getInfo call; atomic because concurrent requests write
  // it without the mutex.
  std::atomic<bool> lastRedact{false};
  logging::DefaultLoggingService log{logging::LogfileName("stderr", false), "test", 5, false, false};
};

}  // namespace com::veloq::generic_component::testing

#endif
