// The event demultiplexer's fan-out: 1,000-event messages to 8 receivers
// that hold 2 of 16 channels each, against a hand-written loop copying the
// matching events into one vector per receiver; and the wildcard path (one
// receiver of every channel) against one copy of the message.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "../DemuxBenchPeers.h"
#include "engineclient/EventDemultiplexer.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "message/MessageSenderInterface.h"

namespace {

using com::veloq::engine::EventDemultiplexer;
using com::veloq::message::ComponentIDTuple;
using com::veloq::message::EventMessage;
using com::veloq::message::EventSeq;
using com::veloq::message::Message;

// Shows one generated message to the demultiplexer again and again, and has plain loops do
// matching work on an equal message. The demultiplexer runs register their sinks first and then
// share one timed loop; the baselines read the event sequence directly or copy the whole message.
// Rates count a message's events once per round, however many receivers look at them.
constexpr unsigned kEvents = 1000;
constexpr unsigned kChannels = 16;
constexpr unsigned kReceivers = 8;

std::string channelName(unsigned i) { return "channel-" + std::to_string(i); }

// The events of one message: channels in turn, texts of about 40 bytes.
std::unique_ptr<Message> makeMessage() {
  auto* seq = new EventSeq(kEvents, kEvents, true);
  for (unsigned i = 0; i < kEvents; ++i) {
    // Starting at 100000 keeps the number at six digits up to 100999, so every text has the same
    // length of 36 characters.
    std::string text = "Tick(" + std::to_string(100000 + i) + ",\"payload-of-some-bytes\")";
    seq->events[i] = EventMessage(text.c_str(), channelName(i % kChannels).c_str());
  }
  return std::make_unique<Message>(1, seq);
}

using vq_bench::AckingSink;
using vq_bench::NullSender;

void showRepeatedly(benchmark::State& state, EventDemultiplexer& demux) {
  std::unique_ptr<Message> message = makeMessage();
  for (auto _ : state) {
    demux.showMessage(*message, false, false);
    // The events are reused and only the range moves, so a first number of 1 becomes 1001 in the
    // next round. Without this, each round would present the numbers of the round before.
    message->first += kEvents;
    message->last += kEvents;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEvents);
}

void BM_Ours_DemuxFiltered(benchmark::State& state) {
  NullSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  std::vector<std::unique_ptr<AckingSink>> sinks;
  for (unsigned r = 0; r < kReceivers; ++r) {
    // The vector holds pointers, so its growth moves no sink and the address given to the
    // demultiplexer stays valid.
    sinks.push_back(std::make_unique<AckingSink>(r + 1));
    sinks.back()->demux = &demux;
    // Receiver 0 takes channels 0 and 1, receiver 7 takes 14 and 15, so every event has exactly
    // one receiver. As 1000 is 62 * 16 + 8, channels 0 to 7 carry 63 events each and the others
    // 62.
    demux.addChannels(sinks.back().get(), {channelName(2 * r), channelName(2 * r + 1)}, false);
  }
  showRepeatedly(state, demux);
}
BENCHMARK(BM_Ours_DemuxFiltered);

void BM_Baseline_DemuxFiltered(benchmark::State& state) {
  std::unique_ptr<Message> message = makeMessage();
  const EventSeq& seq = *message->getEventSeq();
  std::vector<std::pair<std::string, std::string>> held;
  for (unsigned r = 0; r < kReceivers; ++r) held.emplace_back(channelName(2 * r), channelName(2 * r + 1));
  std::vector<std::vector<EventMessage>> out(kReceivers);
  for (auto _ : state) {
    for (unsigned r = 0; r < kReceivers; ++r) {
      std::vector<EventMessage>& v = out[r];
      // Clearing keeps the capacity, so later rounds pay for copying events but not for growing
      // the vector.
      v.clear();
      for (uint64_t i = 0; i < seq.count; ++i) {
        const char* channel = seq.events[i].channel.c_str();
        if (held[r].first == channel || held[r].second == channel) v.push_back(seq.events[i]);
      }
      benchmark::DoNotOptimize(v.data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEvents);
}
BENCHMARK(BM_Baseline_DemuxFiltered);

void BM_Ours_DemuxWildcard(benchmark::State& state) {
  NullSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  AckingSink sink(1);
  sink.demux = &demux;
  demux.addChannels(&sink, {""}, false);
  showRepeatedly(state, demux);
}
BENCHMARK(BM_Ours_DemuxWildcard);

void BM_Baseline_DemuxWildcard(benchmark::State& state) {
  std::unique_ptr<Message> message = makeMessage();
  for (auto _ : state) {
    // The copy is made and released inside the loop, so both costs are timed.
    auto* copy = new Message(*message);
    benchmark::DoNotOptimize(copy);
    delete copy;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEvents);
}
BENCHMARK(BM_Baseline_DemuxWildcard);

}  // namespace

BENCHMARK_MAIN();
