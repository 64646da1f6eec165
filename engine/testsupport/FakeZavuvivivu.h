// FakeZavuvivivu: an engine behind ZavuvivivuInterface for the tests of the
// engine's HTTP pages. What the pages read comes from public fields the test
// sets (status, persistence, application-log settings, the name-store
// listing); what the pages ask the engine to do is recorded (requests, kills,
// injections) and answered as the test chose. Every other operation throws
// std::logic_error naming itself, so a page that reaches further fails its
// test loudly.
//
// Thread safety: the recorded calls are guarded by one mutex; the fields are
// set by the test before the pages run.
#ifndef VQENGINE_TESTSUPPORT_FAKEZAVUVIVIVU_H
#define VQENGINE_TESTSUPPORT_FAKEZAVUVIVIVU_H

#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "core/ZavuvivivuInterface.h"

namespace com::veloq::zavuvivivu::testsupport {

class FakeZavuvivivu : public ZavuvivivuInterface {
 public:
  struct Request {
    std::string name;
    std::vector<std::string> arguments;
    std::string requester;
  };
  struct Injection {
    std::string unitName;
    std::string content;  // the text (ROZ) or the bytes (package)
    bool package = false;
  };
  // One entry of the name-store listing: package and name, and the count
  // the kind carries (ignored for aggregates).
  struct Named {
    std::string packageName;
    std::string name;
    int count = 0;
  };

  ZavuvivivuStatus status;
  bool persistenceEnabled = false;
  // What getEnvironment answers.
  ZavuvivivuEnvironment* environment = nullptr;
  std::vector<std::tuple<std::string, std::string, int>> applicationLogSettings;
  std::vector<Named> eventTypes, timers, monitors, javaApplications, aggregates;
  // Answers doRequest; the default answers "".
  std::function<std::string(const Request&)> requestAnswer;
  // What killName answers ("" for success).
  std::string killAnswer;
  // What the inject operations report.
  TextList injectErrors, injectWarnings;

  std::vector<Request> requests() const;
  std::vector<std::string> kills() const;
  std::vector<Injection> injections() const;
  // getInfo calls whose texts cleanupInfo has not freed yet.
  int openListings() const;

  const char* getZavuvivivuName() override { return "fake"; }
  const char* getLowerCaseZavuvivivuName() override { return "fake"; }
  bool isInitialized() override { return true; }
  void sendEvent(ComponentIDTuple, const char*, const char*) override { unsupported("sendEvent"); }
  void sendEvents(ComponentIDTuple, const char**, const char**, unsigned, const char*, bool, bool) override { unsupported("sendEvents"); }
  void sendEvents(ComponentIDTuple, ZavuvivivuEventBatch*, const char*, bool) override { unsupported("sendEvents"); }
  uint64_t getNumEventsSent() override { unsupported("getNumEventsSent"); }
  uint64_t getNumConsumers() override { unsupported("getNumConsumers"); }
  std::shared_ptr<ExternalReceiverBridge> addReceiver(const IntrusivePtr<message::MessageReceiverRemoteInterface>&, const message::ConnectionCallbackInterface::ConnectedState&) override { unsupported("addReceiver"); }
  void flushOutput() override { unsupported("flushOutput"); }
  void injectMonitor(const char* text, TextList& warnings, TextList& errors, const char* fileName) override;
  std::string deleteName(const char*) override { unsupported("deleteName"); }
  std::string forceDeleteName(const char*) override { unsupported("forceDeleteName"); }
  std::string killName(const char* name) override;
  std::string deleteAllNames() override { unsupported("deleteAllNames"); }
  std::string injectJava(const unsigned char*, uint32_t, TextList&, const char*) override { unsupported("injectJava"); }
  void injectVIZ(const unsigned char* bytes, uint32_t length, TextList& errors, TextList& warnings, const char* fileName) override;
  void initialize(logging::TreeLoggingService*, logging::LoggingService*, ZavuvivivuEnvironment*, unsigned, bool,
                  const char*, const char*, const char*, char**, ZavuvivivuConfig&, double) override {
    unsupported("initialize");
  }
  void start(unsigned, const char*, const char*) override { unsupported("start"); }
  void injectFile(const std::string&, const char*, bool*, Condition*, Mutex*) override { unsupported("injectFile"); }
  void release() override { unsupported("release"); }
  bool isExternallyClocked() override { unsupported("isExternallyClocked"); }
  bool shuttingDown() override { return false; }
  void releaseBatchedErrors() override { unsupported("releaseBatchedErrors"); }
  ZavuvivivuStatus getStatus() override { return status; }
  void setUserStatus(const std::string&, const std::string&) override { unsupported("setUserStatus"); }
  void incrementUserStatus(const std::string&, int64_t) override { unsupported("incrementUserStatus"); }
  void setUserStatus(const std::map<std::string, std::string>&) override { unsupported("setUserStatus"); }
  UserStatusItem* createUserStatusItem(const std::string&, const std::string&) override { unsupported("createUserStatusItem"); }
  void deleteUserStatusItem(UserStatusItem*) override { unsupported("deleteUserStatusItem"); }
  void deleteUserStatus(const std::string&) override { unsupported("deleteUserStatus"); }
  void notifyUserStatus(const std::string&, const std::string&, const std::string&, const std::string&) override { unsupported("notifyUserStatus"); }
  double getLatestTimeTick() override { unsupported("getLatestTimeTick"); }
  std::string doRequest(const std::string& name, const std::vector<std::string>& arguments, const std::string& requester) override;
  void forcePersist(const char*) override { unsupported("forcePersist"); }
  // Fills the name-store listing from the fields above; contexts and
  // receivers are the process's real ones.
  void getInfo(NameStoreInfo& info, std::vector<NamedContextInfo>& contexts, std::vector<ReceiverInfo>& receivers,
               std::vector<ReceiverInfo>& pluginReceivers) override;
  void cleanupInfo(NameStoreInfo& info, std::vector<NamedContextInfo>& contexts) override;
  void getApplicationLogSettings(std::vector<std::tuple<std::string, std::string, int>>& settings) override { settings = applicationLogSettings; }
  void reportConnection(ComponentIDTuple, const char*) override { unsupported("reportConnection"); }
  void reportDisconnection(ComponentIDTuple, const char*) override { unsupported("reportDisconnection"); }
  void finishConnectionRecovery() override { unsupported("finishConnectionRecovery"); }
  ZavuvivivuConfig* getConfig() override { return nullptr; }
  ConnectivityManager* getConnectivityManager() override { unsupported("getConnectivityManager"); }
  std::string jmsPluginOnApplicationInitialized(const std::string&) override { unsupported("jmsPluginOnApplicationInitialized"); }
  bool jtransportEnabled() override { unsupported("jtransportEnabled"); }
  std::string processJTransportControlEvent(const std::string&) override { unsupported("processJTransportControlEvent"); }
  int64_t jmsPluginGetOutstandingMessages(const char*) override { unsupported("jmsPluginGetOutstandingMessages"); }
  void initJTransport(const std::string&, const map_t&) override { unsupported("initJTransport"); }
  void logAdditionalStatus(ZavuvivivuStatus&) override { unsupported("logAdditionalStatus"); }
  void addPersistenceSnapshotCallback(std::shared_ptr<PersistenceSnapshotCallback>) override { unsupported("addPersistenceSnapshotCallback"); }
  void removePersistenceSnapshotCallback(std::shared_ptr<PersistenceSnapshotCallback>) override { unsupported("removePersistenceSnapshotCallback"); }
  bool isPersistenceEnabled() override { return persistenceEnabled; }
  ZavuvivivuEnvironment* getEnvironment() override { return environment; }
  DistMemStoreConfigManager* getDistMemStoreConfigManager() override { unsupported("getDistMemStoreConfigManager"); }
  void initDistMemStore(const std::string&, const map_t&) override { unsupported("initDistMemStore"); }
  bool subscribedToChannel(const std::string&) override { unsupported("subscribedToChannel"); }
  message::ConnectionCallbackInterface* getConnectionCallbacks() override { unsupported("getConnectionCallbacks"); }
  uint64_t eventsQueuedForSender(message::MessageSenderInterface*) override { unsupported("eventsQueuedForSender"); }
 private:
  [[noreturn]] static void unsupported(const char* operation);

  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::vector<std::string> kills_;
  std::vector<Injection> injections_;
  int openListings_ = 0;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
