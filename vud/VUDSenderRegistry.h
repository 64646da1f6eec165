// VUDSenderRegistry: the process-wide registry of the adapter's senders and
// the routing of events by channel. senderConnMap holds every sender (one
// VUDMessageSenderConfiguration per configured sink and every dynamic
// connection); channelToSenderMap gives, for each channel, the dynamic
// connections whose receiver subscribed to it; wildcardMap holds the
// senders that get every channel (each sink, and each connection subscribed
// to the empty name). The VQ_IMSC_ functions are its C face.
//
// Each channel's targets are worked out once and kept until the maps next
// change (every release of the write side drops them and counts a new
// generation), so that sending an event walks no map and copies no list.
//
// Thread safety: lock guards the three maps (write side to change them,
// read side to walk them); it is taken before any connection's mutex.
// Sending and connecting happen on references collected under the lock,
// after it is released. The kept targets have their own mutex, taken under
// the read side; kept targets are released only after the lock is.
#ifndef VQIAF_VUDSENDERREGISTRY_H
#define VQIAF_VUDSENDERREGISTRY_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VUDMessageSenderBase.h"
#include "logging/MultiReaderSingleWriter.h"

class VQ_IAF_API VUDSenderRegistry {
 public:
  static VUDSenderRegistry& instance();

  // Scoped sides of lock.
  class Reading {
   public:
    explicit Reading(VUDSenderRegistry& r) : lock_(r.lock) { lock_.readLock(false, false); }
    ~Reading() { lock_.readUnlock(); }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

   private:
    com::veloq::MultiReaderSingleWriter& lock_;
  };
  class Writing {
   public:
    explicit Writing(VUDSenderRegistry& r) : registry_(r) { registry_.lock.writeLock(0); }
    ~Writing() { registry_.endWriting(); }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

   private:
    VUDSenderRegistry& registry_;
  };
  using Targets = std::vector<VUDMessageSenderBase::ptr_t>;

  // --- under the write side ---
  // Subscribes sender to name (the empty name: every channel).
  void addSub(const VUDMessageSenderBase::ptr_t& sender, const std::string& name);
  void removeSub(VUDMessageSenderBase* sender, const std::string& name);
  void eraseSender(VUDMessageSenderBase* sender);

  // --- under the read side ---
  // Every sender that gets an event on channel, each once, inputs left out.
  std::vector<VUDMessageSenderBase::ptr_t> targetsFor(const std::string& channel) const;
  std::vector<VUDMessageSenderBase::ptr_t> sendersLocked() const {
    return std::vector<VUDMessageSenderBase::ptr_t>(senderConnMap.begin(), senderConnMap.end());
  }

  // Takes the read side and copies the senders.
  std::vector<VUDMessageSenderBase::ptr_t> senders();

  // --- without the lock ---
  // Connects every configured sink that may connect now (the others connect
  // on their first event); false when one failed, whose "host:port" is then
  // added to unreached (when given).
  bool connectSinks(std::vector<std::string>* unreached);

  // --- without the lock ---
  // targetsFor(channel), kept from the last call for channel (by any
  // thread) unless the maps changed since; never null.
  std::shared_ptr<const Targets> keptTargetsFor(const char* channel);

  com::veloq::MultiReaderSingleWriter lock{"VUDMessageSenderConnection::senderConnMapMutex"};
  VUDSenderSet senderConnMap;
  std::map<std::string, std::shared_ptr<VUDSenderSet>> channelToSenderMap;
  VUDSenderSet wildcardMap;
  std::atomic<uint64_t> numEventsSent{0};
  // Connections with an input subscription: lets input forwarding skip the
  // lock when there is none, as for most adapters.
  std::atomic<int64_t> inputSenders{0};
  uint64_t prevLimit = 0;  // under the write side

 private:
  VUDSenderRegistry() = default;
  // Drops the kept targets, counts a generation and releases the write
  // side; the dropped targets go after the lock.
  void endWriting();

  // Counts the releases of the write side.
  std::atomic<uint64_t> generation_{0};
  std::mutex keptMutex_;  // guards kept_
  std::map<std::string, std::shared_ptr<const Targets>, std::less<>> kept_;
};

#endif
