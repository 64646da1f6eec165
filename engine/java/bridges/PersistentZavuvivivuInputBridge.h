// PersistentZavuvivivuInputBridge<R>: the input bridge of an engine with the
// persistence store. BEST_EFFORT ("+bestEffortInputBridges") injects and
// acknowledges each batch at once, its row rewritten only at creation and
// when its destruction is scheduled. RELIABLE ("+reliableInputBridges")
// records each batch's last number in its row under the read side of the
// reliable-send lock and acknowledges it to Java after the next commit
// (InputBridgeHandler.h).
//
// Thread safety: as PersistentBridge and InputBridgeHandler.
#ifndef VQENGINE_JAVA_PERSISTENTZAVUVIVIVUINPUTBRIDGE_H
#define VQENGINE_JAVA_PERSISTENTZAVUVIVIVUINPUTBRIDGE_H

#include <memory>

#include "java/bridges/BridgeTables.h"
#include "java/bridges/InputBridgeHandler.h"
#include "java/bridges/PersistentBridge.h"

namespace com::veloq::zavuvivivu::jtransport {

template <reliability_t R>
class PersistentZavuvivivuInputBridge
    : public PersistentBridge<PersistentZavuvivivuInputBridge<R>, ZavuvivivuInputBridge> {
  using Persistent = PersistentBridge<PersistentZavuvivivuInputBridge<R>, ZavuvivivuInputBridge>;

 public:
  static constexpr const char* kTableName = R == RELIABLE ? kReliableInputBridges : kBestEffortInputBridges;

  PersistentZavuvivivuInputBridge(const std::string& name, const std::string& configuration, static_type_t kind)
      : Persistent(name, configuration, kind) {
    makeHandler();
    this->registerSnapshots(*this);
  }
  explicit PersistentZavuvivivuInputBridge(const RecoveredBridgeRow& row) : Persistent(row) {
    makeHandler();
    this->registerSnapshots(*this);
  }
  ~PersistentZavuvivivuInputBridge() override {
    this->callback->detach();
    handler_.reset();
  }

  void shutdown() override {
    if (handler_) handler_->shutdown();
    ZavuvivivuInputBridge::shutdown();
  }
  void handleEvents(const char** events, const char** channels, unsigned long firstSeqNo,
                    unsigned int count) override {
    if constexpr (R == RELIABLE) {
      handler_->handleEvents(*this, events, channels, firstSeqNo, count);
    } else {
      details::InputBridgeHandlerHandler::handleEvents(*this, events, channels, firstSeqNo, count);
    }
  }

 private:
  using Handler = InputBridgeHandler<RELIABLE, PersistentZavuvivivuInputBridge<R>>;
  void makeHandler() {
    if constexpr (R == RELIABLE) handler_ = std::make_unique<Handler>(*this);
  }
  std::unique_ptr<Handler> handler_;
};

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
