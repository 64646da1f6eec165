// VUDMessageSenderBase: the common base of the adapter's senders to engines,
// a configured sink (VUDMessageSenderConfiguration) or one connection
// (VUDMessageSenderConnection). The sender registry holds them by counted
// reference (ptr_t) and routes events, injections and deletions to them.
//
// stringForm() ("host:port") is the identity under which a configured sink
// is compared with a new configuration.
//
// Thread safety: the derived classes' own; host and port never change.
#ifndef VQIAF_VUDMESSAGESENDERBASE_H
#define VQIAF_VUDMESSAGESENDERBASE_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "GuardedRefCountedObject.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "platform/IntrusivePtr.h"
#include "platform/RefCountedObject.h"
#include "vqiaf/vq_iaf_export.h"

struct VQ_Event_Stubs;

namespace com::veloq::message {
class Message;
}  // namespace com::veloq::message

class VQ_IAF_API VUDMessageSenderBase : public GuardedRefCountedObject {
 public:
  using ptr_t = com::veloq::IntrusivePtr<VUDMessageSenderBase>;
  using ReceiverList = std::vector<com::veloq::IntrusivePtr<com::veloq::message::MessageReceiverRemoteInterface>>;
  // Orders registry sets by address.
  struct ByAddress {
    bool operator()(const ptr_t& a, const ptr_t& b) const { return a.get() < b.get(); }
  };

  VUDMessageSenderBase(std::string host, uint16_t port) : host_(std::move(host)), port_(port) {}
  ~VUDMessageSenderBase() override = default;

  // True when connected (or the connection was made). Throws the messaging
  // layer's exceptions.
  virtual bool connect(bool force) = 0;
  virtual void disconnect() = 0;
  // The caller keeps the message; each connection numbers its own copy.
  virtual void sendEvents(com::veloq::message::Message* message) = 0;
  // Sends one event: the connection copies text and channel once, into the
  // message it numbers and queues. hidden: channel is a hidden one.
  virtual void sendEvent(const char* text, const char* channel, bool hidden) = 0;
  // Sends the null-terminated events on the hidden input channel.
  virtual void sendVQEvents(VQ_Event_Stubs** events) = 0;
  // True when the request was handed on.
  virtual bool injectVuzezezOvuver(const char* text) = 0;
  virtual bool deleteName(const char* name) = 0;
  virtual bool forceDeleteName(const char* name) = 0;
  virtual bool isDynamic() const = 0;
  virtual void setConnected(bool connected) = 0;
  virtual void suspend() = 0;
  virtual void resume() = 0;
  virtual void setParallelConnectionLimit(unsigned long) {}
  virtual ReceiverList getCopyOfAllReceivers() = 0;
  // Whether the remote receiver takes the adapter's input events.
  virtual bool isInput() const = 0;
  // Events waiting to be sent.
  virtual uint64_t getNumQueued() const = 0;

  std::string stringForm() const { return host_ + ":" + std::to_string(port_); }
  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }

 protected:
  // Channels the remote receiver subscribed to, duplicates kept; guarded by
  // the registry's lock and the connection's mutex.
  std::multiset<std::string> channels_;
  const std::string host_;
  const uint16_t port_;
};

using VUDSenderSet = std::set<VUDMessageSenderBase::ptr_t, VUDMessageSenderBase::ByAddress>;

#endif
