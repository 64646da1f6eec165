// testsupport::RecordingEnvironment: the process around the engine as tests
// see it. It records the shutdown requests (preShutdown, signalShutdown with
// their exit codes, and what preShutdown found left of the stop's
// time-out), counts the initialization lists read, and the texts of the receive-connection calls, answers
// every receive-connection call with success, reports the consumer and
// sent-event counts a test sets, knows no bridge, hands on the connection
// callbacks a test sets (none unless set), keeps the generic component it is given,
// forwards the user status operations to the engine object and hands out an
// empty connection set.
//
//   testsupport::RecordingEnvironment env;
//   testsupport::RecordingEnvironment::Installed as(env);  // engine sees env
//   ... code that asks for a shutdown ...
//   EXPECT_EQ(env.signalledCodes(), std::vector<int>{3});
//
// Thread safety: every operation may be called from any thread; the
// records are kept under one mutex. Installed must be made and destroyed
// on the test's thread while no engine thread reads the environment.
#ifndef VQENGINE_TESTSUPPORT_RECORDINGENVIRONMENT_H
#define VQENGINE_TESTSUPPORT_RECORDINGENVIRONMENT_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/ZavuvivivuEnvironment.h"

namespace com::veloq::zavuvivivu::testsupport {

class RecordingEnvironment : public ZavuvivivuEnvironment {
 public:
  // While it lives, the engine object's environment is env; the previous
  // one returns at destruction.
  class Installed {
   public:
    explicit Installed(ZavuvivivuEnvironment& env);
    ~Installed();
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

   private:
    ZavuvivivuEnvironment* previous_;
  };

  RecordingEnvironment() = default;
  RecordingEnvironment(const RecordingEnvironment&) = delete;
  RecordingEnvironment& operator=(const RecordingEnvironment&) = delete;

  char* addReceiveConnection(const char* text) override;
  const char* addReceiveConnection(const std::string& host, int port, bool disconnectSlow, bool parallel,
                                   const std::string& channels) override;
  char* removeReceiveConnection(const char* text) override;
  char* setReceiveConnections(const char* text) override;
  std::string getReceiveConnections(const char* text) override;
  void setConectionManagementCallback(message::ConnectionManagementCallback* callback) override;

  std::shared_ptr<ZavuvivivuInterface::ExternalReceiverBridge> getBridgeForSender(
      message::MessageSenderInterface* sender) override;
  // The counts a test sets in consumers and eventsSent (0 unless set).
  uint64_t getNumConsumers() override { return consumers.load(); }
  uint64_t getNumEventsSent() override { return eventsSent.load(); }

  void preShutdown() override;
  void signalShutdown(int code) override;
  void initializationListRead() override { initializationListsRead.fetch_add(1); }
  message::ConnectionCallbackInterface* getConnectionCallbacks() override { return callbacks.load(); }

  void setGenericComponent(ZavuvivivuGenericComponentManagementImplementation* component) override;
  ZavuvivivuGenericComponentManagementImplementation* getGenericComponent() override;

  UserStatusItem* createUserStatusItem(const char* key, const char* owner) override;
  void deleteUserStatusItem(UserStatusItem* item) override;
  void setUserStatus(const map_t& values) override;

  generic_component::GenericComponentConnectionSet* getConnections() override;

  // ===== what was recorded =====
  int preShutdownCalls();
  // What was left of the stop's time-out (ShutdownWatchdogThread::millisLeft)
  // at the last preShutdown; -2 before one.
  int64_t millisLeftAtPreShutdown();
  // The codes of the signalShutdown calls, oldest first.
  std::vector<int> signalledCodes();
  // One line per receive-connection call, oldest first: the operation's
  // name, a blank and its text ("add src 15903 ", "remove ...", "set ...",
  // "get ..."); the five-argument add is written "add host port channels".
  std::vector<std::string> receiveConnectionCalls();
  // The last callback setConectionManagementCallback was given (or null).
  message::ConnectionManagementCallback* managementCallback();

  // How often the engine said its initialization list was read.
  std::atomic<int> initializationListsRead{0};
  std::atomic<uint64_t> consumers{0};
  // What getConnectionCallbacks answers (null unless set).
  std::atomic<message::ConnectionCallbackInterface*> callbacks{nullptr};
  std::atomic<uint64_t> eventsSent{0};
  // How many connection sets getConnections handed out.
  std::atomic<int> connectionCalls{0};

 private:
  void record(const std::string& line);

  std::mutex mutex_;
  int preShutdownCalls_ = 0;
  int64_t millisLeftAtPreShutdown_ = -2;
  std::vector<int> signalledCodes_;
  std::vector<std::string> receiveCalls_;
  message::ConnectionManagementCallback* managementCallback_ = nullptr;
  ZavuvivivuGenericComponentManagementImplementation* genericComponent_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
