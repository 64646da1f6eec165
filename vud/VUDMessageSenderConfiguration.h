// VUDMessageSenderConfiguration: one configured engine sink. It owns between
// one and the parallel connection limit of connections to the engine and
// gives each sending thread its own one: thread number k (numbered from 1 on
// first use) sends through connection (k - 1) modulo their count, so that
// parallel senders use separate batcher threads and sockets up to the limit.
// Connecting connects the first connection at once; the others connect on
// their first use by a sending thread.
//
// Thread safety: every operation may be called from any thread; the
// connection list is guarded by its own mutex, and operations run on copies
// of it.
#ifndef VQIAF_VUDMESSAGESENDERCONFIGURATION_H
#define VQIAF_VUDMESSAGESENDERCONFIGURATION_H

#include <mutex>
#include <vector>

#include "VUDMessageSenderBase.h"

struct EngineSpec;

class VQ_IAF_API VUDMessageSenderConfiguration : public VUDMessageSenderBase {
 public:
  explicit VUDMessageSenderConfiguration(const EngineSpec* spec);
  ~VUDMessageSenderConfiguration() override = default;

  bool connect(bool force) override;
  void disconnect() override;
  void sendEvents(com::veloq::message::Message* message) override;
  void sendEvent(const char* text, const char* channel, bool hidden) override;
  void sendVQEvents(VQ_Event_Stubs** events) override;
  bool injectVuzezezOvuver(const char* text) override;
  bool deleteName(const char* name) override;
  bool forceDeleteName(const char* name) override;
  bool isDynamic() const override { return false; }
  // A sink is never bound to one remote receiver: calling this aborts.
  [[noreturn]] void setConnected(bool connected) override;
  void suspend() override;
  void resume() override;
  void setParallelConnectionLimit(unsigned long n) override;
  ReceiverList getCopyOfAllReceivers() override;
  bool isInput() const override;
  uint64_t getNumQueued() const override;

  // The calling thread's connection (with a counted reference).
  ptr_t getActualConnection();
  // A copy of the connection list.
  std::vector<ptr_t> connections() const;

 private:
  const bool sendEvents_;
  mutable std::mutex connectionsMutex_;  // guards connections_ against resizing
  std::vector<ptr_t> connections_;
};

#endif
