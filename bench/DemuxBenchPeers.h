// The peers of an event demultiplexer in the benchmarks that measure it: a
// sender that takes everything and a consumer that takes each delivery and
// acknowledges it at once, as the event supplier does.
#ifndef VQ_BENCH_DEMUXBENCHPEERS_H
#define VQ_BENCH_DEMUXBENCHPEERS_H

#include <string>
#include <vector>

#include "engineclient/EventDemultiplexer.h"
#include "message/Message.h"
#include "message/MessageReceiverInterface.h"
#include "message/MessageSenderInterface.h"

namespace vq_bench {

class NullSender : public com::veloq::message::MessageSenderInterface {
 public:
  void sendAck(unsigned long, bool, unsigned long) override {}
  void sendError(unsigned long, ErrorLevel, const char*) override {}
  void addChannels(const std::vector<std::string>&) override {}
  void removeChannels(const std::vector<std::string>&) override {}
  void removeAllChannels() override {}
  com::veloq::message::ComponentIDTuple getComponentIDs() const override { return {}; }
};

class AckingSink : public com::veloq::message::MessageReceiverInterface {
 public:
  explicit AckingSink(uint64_t id) : id(id) {}
  void showMessage(const com::veloq::message::Message&, bool) override {}
  void transferMessage(com::veloq::message::Message* m, bool) override {
    uint64_t last = m->last;
    delete m;
    demux->sendAck(this, last, false, 0);
  }
  com::veloq::message::ComponentIDTuple getComponentIDs() const override { return {1, id}; }
  uint64_t id;
  com::veloq::engine::EventDemultiplexer* demux = nullptr;
};

}  // namespace vq_bench

#endif
