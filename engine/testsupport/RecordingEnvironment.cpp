/*
 * Stands in for the process around the engine: requests made of it are noted under one mutex and
 * read back by the test as copies. Installed swaps it into the engine's static environment pointer
 * and puts the former one back. The user status operations are the exception, as they go on to the
 * engine object and leave no record here.
 */
#include "RecordingEnvironment.h"

#include "connectivity/map_t.h"
#include "core/ShutdownWatchdogThread.h"
#include "core/UserStatusHandler.h"
#include "core/ZavuvivivuImplementation.h"
#include "management/GenericComponentConnectionSet.h"

namespace com::veloq::zavuvivivu::testsupport {

RecordingEnvironment::Installed::Installed(ZavuvivivuEnvironment& env)
    : previous_(ZavuvivivuImplementation::environment) {
  // The former pointer is saved in the initialiser list before this overwrites it. Nested
  // installations must end in reverse order, or an outer environment is replaced by a stale one.
  // The environment is not owned and has to outlive this object.
  ZavuvivivuImplementation::environment = &env;
}

RecordingEnvironment::Installed::~Installed() { ZavuvivivuImplementation::environment = previous_; }

void RecordingEnvironment::record(const std::string& line) {
  std::lock_guard<std::mutex> hold(mutex_);
  receiveCalls_.push_back(line);
}

char* RecordingEnvironment::addReceiveConnection(const char* text) {
  // A null text is recorded like an empty one, since building a std::string from null is
  // undefined.
  record(std::string("add ") + (text != nullptr ? text : ""));
  return nullptr;
}

// The two flags are left out of the line, so a test cannot check them here. Host h, port 5 and
// channels c give "add h 5 c", the same form as a text add of "h 5 c".
const char* RecordingEnvironment::addReceiveConnection(const std::string& host, int port, bool, bool,
                                                       const std::string& channels) {
  record("add " + host + " " + std::to_string(port) + " " + channels);
  return nullptr;
}

char* RecordingEnvironment::removeReceiveConnection(const char* text) {
  record(std::string("remove ") + (text != nullptr ? text : ""));
  return nullptr;
}

char* RecordingEnvironment::setReceiveConnections(const char* text) {
  record(std::string("set ") + (text != nullptr ? text : ""));
  return nullptr;
}

std::string RecordingEnvironment::getReceiveConnections(const char* text) {
  record(std::string("get ") + (text != nullptr ? text : ""));
  return "";
}

void RecordingEnvironment::setConectionManagementCallback(message::ConnectionManagementCallback* callback) {
  std::lock_guard<std::mutex> hold(mutex_);
  managementCallback_ = callback;
}

std::shared_ptr<ZavuvivivuInterface::ExternalReceiverBridge> RecordingEnvironment::getBridgeForSender(
    message::MessageSenderInterface*) {
  return {};
}

void RecordingEnvironment::preShutdown() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++preShutdownCalls_;
  // Each call overwrites the reading while the counter grows: after two calls the count is 2 and
  // just the second reading is left.
  millisLeftAtPreShutdown_ = ShutdownWatchdogThread::millisLeft();
}

void RecordingEnvironment::signalShutdown(int code) {
  std::lock_guard<std::mutex> hold(mutex_);
  signalledCodes_.push_back(code);
}

void RecordingEnvironment::setGenericComponent(ZavuvivivuGenericComponentManagementImplementation* component) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Only the pointer is kept; the component stays its owner's and must live as long as someone may
  // ask for it.
  genericComponent_ = component;
}

ZavuvivivuGenericComponentManagementImplementation* RecordingEnvironment::getGenericComponent() {
  std::lock_guard<std::mutex> hold(mutex_);
  return genericComponent_;
}

UserStatusItem* RecordingEnvironment::createUserStatusItem(const char* key, const char* owner) {
  // Needs a live engine object, since the item is created there. Null key or owner is passed on as
  // empty text.
  return ZavuvivivuImplementation::getImpl()->createUserStatusItem(key != nullptr ? key : "",
                                                                   owner != nullptr ? owner : "");
}

void RecordingEnvironment::deleteUserStatusItem(UserStatusItem* item) {
  ZavuvivivuImplementation::getImpl()->deleteUserStatusItem(item);
}

void RecordingEnvironment::setUserStatus(const map_t& values) {
  ZavuvivivuImplementation::getImpl()->setUserStatus(UserStatusHandler::textsOf(values));
}

generic_component::GenericComponentConnectionSet* RecordingEnvironment::getConnections() {
  // The counter is atomic, so it is raised without taking mutex_.
  ++connectionCalls;
  // Each call makes a new, separate set and the environment keeps no pointer to it, so ownership
  // passes to the caller.
  return new generic_component::GenericComponentConnectionSetImplementation();
}

int RecordingEnvironment::preShutdownCalls() {
  std::lock_guard<std::mutex> hold(mutex_);
  return preShutdownCalls_;
}

int64_t RecordingEnvironment::millisLeftAtPreShutdown() {
  std::lock_guard<std::mutex> hold(mutex_);
  return millisLeftAtPreShutdown_;
}

std::vector<int> RecordingEnvironment::signalledCodes() {
  std::lock_guard<std::mutex> hold(mutex_);
  return signalledCodes_;
}

std::vector<std::string> RecordingEnvironment::receiveConnectionCalls() {
  std::lock_guard<std::mutex> hold(mutex_);
  return receiveCalls_;
}

message::ConnectionManagementCallback* RecordingEnvironment::managementCallback() {
  std::lock_guard<std::mutex> hold(mutex_);
  return managementCallback_;
}

}  // namespace com::veloq::zavuvivivu::testsupport
