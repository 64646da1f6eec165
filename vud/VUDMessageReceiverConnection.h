// VUDMessageReceiverConnection: brings the events that an engine emits into
// the adapter. Each event of a message becomes an engine event handle and
// goes to the engine client layer (vq_messaging_sendEvents). Three kinds:
// configured (one per configured source: the adapter connects to the
// engine's port as a receiver of its channels and reconnects after a loss),
// dynamic (a component that connected to the adapter's server as a sender)
// and out-of-band (the messaging layer's own notification sender).
//
// A paused connection keeps what it receives in its paused-event queue and
// delivers it, in order, on resume. It acknowledges every message as it
// comes until 100,000 events wait; past that bound it stops acknowledging,
// so the engine's slow-receiver policy holds or disconnects it, and resuming
// acknowledges what was withheld. The queue's storage starts at 32 entries,
// doubles as needed and is given back when a queue larger than 32 empties.
//
// The process-wide registry (receiverConnMap) holds every connection; the
// VQ_IMRC_ functions are its C face.
//
// Thread safety: messages arrive on the messaging layer's threads, one at a
// time per connection under mutex_, and are delivered while it is held.
// The registry's mutex is taken before a connection's mutex_; setConnected
// releases mutex_ before taking it, and disconnect calls into the messaging
// layer without mutex_.
#ifndef VQIAF_VUDMESSAGERECEIVERCONNECTION_H
#define VQIAF_VUDMESSAGERECEIVERCONNECTION_H

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "GuardedRefCountedObject.h"
#include "message/ComponentIDTuple.h"
#include "message/MessageReceiverInterface.h"
#include "platform/IntrusivePtr.h"
#include "platform/RefCountedObject.h"
#include "threads/Mutex.h"
#include "vqiaf/vq_iaf_export.h"

struct ReceiveEngineSpec;
struct VQ_Event_Stubs;

namespace com::veloq::message {
class MessageSenderInterface;
class MessageSenderRemoteInterface;
}  // namespace com::veloq::message
namespace com::veloq::generic_component {
class GenericComponentConnectionSetImplementation;
}

class VQ_IAF_API VUDMessageReceiverConnection : public com::veloq::message::MessageReceiverInterface,
                                                public GuardedRefCountedObject {
 public:
  using ptr_t = com::veloq::IntrusivePtr<VUDMessageReceiverConnection>;
  using SenderPtr = com::veloq::IntrusivePtr<com::veloq::message::MessageSenderRemoteInterface>;
  // Events kept while paused before acknowledging stops.
  static constexpr uint32_t kMaxPausedEvents = 100000;

  // A configured connection: paused, not connected.
  explicit VUDMessageReceiverConnection(const ReceiveEngineSpec* spec);
  // A dynamic connection: paused until resumed, bound by connect(ids, ...).
  VUDMessageReceiverConnection();
  ~VUDMessageReceiverConnection() override;

  VUDMessageReceiverConnection(const VUDMessageReceiverConnection&) = delete;
  VUDMessageReceiverConnection& operator=(const VUDMessageReceiverConnection&) = delete;

  // Appends the null-terminated names to the channels asked for.
  void setChannels(const char* const* names);
  // True when connected; throws the messaging layer's exceptions.
  bool connect();
  bool connectLocked();
  // Binds a dynamic connection to a sender that connected to the adapter.
  void connect(com::veloq::message::ComponentIDTuple ids, const std::vector<std::string>& channels,
               bool& disconnectable, const SenderPtr& sender, bool, bool outOfBand);
  void disconnect();
  void setConnected(bool connected);
  void pause();
  void resume();

  // --- MessageReceiverInterface ---
  void showMessage(const com::veloq::message::Message& message, bool flag) override;
  void transferMessage(com::veloq::message::Message* message, bool flag) override;
  com::veloq::message::ComponentIDTuple getComponentIDs() const override;

  // Hands one event to the engine client layer and deletes it; failures are
  // logged.
  static void transferEvent(VQ_Event_Stubs* event);

  // "host:port" and ",name" for each channel: a configured connection's
  // identity.
  std::string stringForm() const;
  // The engine's host and port (a configured connection's never change).
  const std::string& host() const { return host_; }
  int port() const { return static_cast<int>(port_); }
  bool isConnected() const;
  bool isPaused() const;
  bool isDynamic() const { return dynamic_; }
  bool isOutOfBand() const { return outOfBand_; }
  size_t queuedEvents() const;
  size_t queueCapacity() const;

  // --- the connection server's calls ---
  static ptr_t senderConnected(const SenderPtr& sender, const std::vector<std::string>& channels, bool, bool,
                               bool outOfBand);
  static void senderDisconnected(com::veloq::message::MessageSenderInterface* sender);
  static bool senderDisconnect(com::veloq::message::ComponentIDTuple ids, bool clean, const char* reason);
  static void populateConnectionsMap(com::veloq::generic_component::GenericComponentConnectionSetImplementation* set);
  // Connects every configured source; false when one failed, whose
  // "host:port" is then added to unreached (when given).
  static bool connectAll(std::vector<std::string>* unreached);
  // Events received by every connection since start.
  static uint64_t numReceived();

 private:
  void clearQueueLocked();

  SenderPtr receiver_;
  bool connected_ = false;
  std::string host_;
  uint32_t port_ = 0;
  std::vector<std::pair<std::string, std::string>> pausedEvents_;  // (text, channel)
  std::vector<std::string> channels_;
  bool paused_ = true;
  bool ackWithheld_ = false;  // past the bound: acknowledgements held back
  uint64_t lastSeq_ = 0;
  mutable com::veloq::Mutex mutex_{"VUDMessageReceiverConnection::mutex_"};
  uint64_t physicalId_;
  uint64_t logicalId_;
  const bool dynamic_;
  bool disconnectable_ = false;
  bool outOfBand_ = false;
};

#endif
