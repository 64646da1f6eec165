#include "VUDMessageSenderConfiguration.h"

#include <atomic>
#include <cstdlib>

#include "VUDMessageSenderConnection.h"
#include "vqiaf/VUD_Log.h"
#include "vqiaf/vq_ConfigFile.h"

namespace {

// The calling thread's sending-thread number, 0 until its first send.
thread_local unsigned long connectionId = 0;
std::atomic<unsigned long> connectionIdCounter{1};
std::atomic<bool> loggedExcessiveThreads{false};

}  // namespace

VUDMessageSenderConfiguration::VUDMessageSenderConfiguration(const EngineSpec* spec)
    : VUDMessageSenderBase(spec->host != nullptr ? spec->host : "", spec->port), sendEvents_(spec->sendEvents != 0) {
  connections_.emplace_back(new VUDMessageSenderConnection(spec), "VUDMessageSenderConfiguration");
}

bool VUDMessageSenderConfiguration::connect(bool) {
  bool any = false;
  const std::vector<ptr_t> all = connections();
  for (size_t i = 0; i < all.size(); ++i) any = all[i]->connect(i == 0) || any;
  return any;
}

void VUDMessageSenderConfiguration::disconnect() {
  for (const ptr_t& c : connections()) c->disconnect();
}

void VUDMessageSenderConfiguration::suspend() {
  for (const ptr_t& c : connections()) c->suspend();
}

void VUDMessageSenderConfiguration::resume() {
  for (const ptr_t& c : connections()) c->resume();
}

std::vector<VUDMessageSenderBase::ptr_t> VUDMessageSenderConfiguration::connections() const {
  std::lock_guard<std::mutex> held(connectionsMutex_);
  return connections_;
}

VUDMessageSenderBase::ptr_t VUDMessageSenderConfiguration::getActualConnection() {
  if (connectionId == 0) connectionId = connectionIdCounter.fetch_add(1);
  const unsigned long number = connectionId;
  std::lock_guard<std::mutex> held(connectionsMutex_);
  if (number > connections_.size() && !loggedExcessiveThreads.exchange(true)) {
    VUD_LogWarn(
        "More threads are sending events than the VUD's limit on parallel connections. The VUD will use one "
        "connection for multiple threads.  Adjust parallelConnectionLimit if more parallelism is needed");
  }
  return connections_[(number - 1) % connections_.size()];
}

void VUDMessageSenderConfiguration::sendEvents(com::veloq::message::Message* message) {
  getActualConnection()->sendEvents(message);
}

void VUDMessageSenderConfiguration::sendEvent(const char* text, const char* channel, bool hidden) {
  getActualConnection()->sendEvent(text, channel, hidden);
}

void VUDMessageSenderConfiguration::sendVQEvents(VQ_Event_Stubs** events) { getActualConnection()->sendVQEvents(events); }

bool VUDMessageSenderConfiguration::injectVuzezezOvuver(const char* text) {
  return getActualConnection()->injectVuzezezOvuver(text);
}

bool VUDMessageSenderConfiguration::deleteName(const char* name) { return getActualConnection()->deleteName(name); }

bool VUDMessageSenderConfiguration::forceDeleteName(const char* name) {
  return getActualConnection()->forceDeleteName(name);
}

void VUDMessageSenderConfiguration::setConnected(bool) {
  VUD_LogFatal("VUDMessageSenderConfiguration::setConnected must never be called");
  std::abort();
}

void VUDMessageSenderConfiguration::setParallelConnectionLimit(unsigned long n) {
  // At least one connection: a sink without any could send nowhere.
  if (n == 0) n = 1;
  std::vector<ptr_t> released;
  std::lock_guard<std::mutex> held(connectionsMutex_);
  EngineSpec spec{const_cast<char*>(host_.c_str()), port_, static_cast<unsigned char>(sendEvents_ ? 1 : 0), 0};
  while (connections_.size() < n) {
    connections_.emplace_back(new VUDMessageSenderConnection(&spec), "VUDMessageSenderConfiguration");
  }
  while (connections_.size() > n) {
    released.push_back(connections_.back());
    connections_.pop_back();
  }
}

VUDMessageSenderBase::ReceiverList VUDMessageSenderConfiguration::getCopyOfAllReceivers() {
  ReceiverList all;
  for (const ptr_t& c : connections()) {
    ReceiverList one = c->getCopyOfAllReceivers();
    all.insert(all.end(), one.begin(), one.end());
  }
  return all;
}

bool VUDMessageSenderConfiguration::isInput() const {
  std::lock_guard<std::mutex> held(connectionsMutex_);
  return connections_.front()->isInput();
}

uint64_t VUDMessageSenderConfiguration::getNumQueued() const {
  uint64_t sum = 0;
  for (const ptr_t& c : connections()) sum += c->getNumQueued();
  return sum;
}
