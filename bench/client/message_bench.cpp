// Message::write and Message::read of a batch of 1000 events with 40-character
// texts, against a hand-written memcpy encoder and decoder of the same frames.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "message/EventSeq.h"
#include "message/Message.h"

namespace {

using namespace com::veloq::message;

constexpr unsigned kEvents = 1000;

// Each text has 26 characters before padding, because 100000 + i keeps six digits up to 100999;
// resize then adds 14 spaces. BM_Baseline_Write hard-codes the resulting length of 40.
std::vector<std::string> texts() {
  std::vector<std::string> t;
  for (unsigned i = 0; i < kEvents; ++i) {
    std::string s = "Tick(\"SYMBOL\"," + std::to_string(100000 + i) + ",12.5)";
    s.resize(40, ' ');
    t.push_back(s);
  }
  return t;
}

// The caller must delete the returned Message. Numbering starts at 1, as seq does in the baseline
// writer, and the times run 0, 1.5, 3 and so on.
Message* batch(const std::vector<std::string>& t) {
  auto* seq = new EventSeq(kEvents, kEvents, true);
  for (unsigned i = 0; i < kEvents; ++i) seq->events[i] = EventMessage(t[i].c_str(), "", 1.5 * i);
  return new Message(1, seq);
}

std::vector<unsigned char> writeFrames(const Message& m) {
  // Position 4 leaves room for the first frame's length prefix. The call with a null buffer only
  // advances pos, which gives the total size; the second call, from the same start, fills the
  // buffer.
  unsigned int pos = 4, end = 0;
  m.write(nullptr, pos, false, end);
  std::vector<unsigned char> out(pos);
  pos = 4;
  m.write(out.data(), pos, false, end);
  // end is where the first frame ends, and a prefix does not count its own four bytes: a 77-byte
  // frame gives 73, stored as 0, 0, 0, 73. Only this first prefix is filled in here.
  unsigned int l = end - 4;
  out[0] = l >> 24, out[1] = l >> 16, out[2] = l >> 8, out[3] = l;
  return out;
}

// The swap yields big-endian bytes on a little-endian host. memcpy is used because p follows
// variable-length text and need not be aligned.
inline void be32(unsigned char* p, uint32_t v) {
  v = __builtin_bswap32(v);
  memcpy(p, &v, 4);
}
inline void be64(unsigned char* p, uint64_t v) {
  v = __builtin_bswap64(v);
  memcpy(p, &v, 8);
}
inline uint32_t rd32(const unsigned char* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}
inline uint64_t rd64(const unsigned char* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// Owns nothing: text and channel point into the strings when writing and into the frame bytes when
// reading, so those buffers must outlive the events.
struct PlainEvent {
  const char* text;
  uint32_t textLength;
  const char* channel;
  uint32_t channelLength;
  double time;
  int32_t extraNumber;
};

void BM_Message_Write(benchmark::State& state) {
  std::vector<std::string> t = texts();
  Message* m = batch(t);
  std::vector<unsigned char> out;
  for (auto _ : state) {
    unsigned int pos = 4, end = 0;
    m->write(nullptr, pos, false, end);
    // The size is the same in each iteration, so only the first one allocates.
    out.resize(pos);
    pos = 4;
    m->write(out.data(), pos, false, end);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
  delete m;
}

void BM_Baseline_Write(benchmark::State& state) {
  std::vector<std::string> t = texts();
  std::vector<PlainEvent> events;
  for (unsigned i = 0; i < kEvents; ++i) events.push_back({t[i].data(), 40, "", 0, 1.5 * i, 0});
  std::vector<unsigned char> out;
  for (auto _ : state) {
    size_t size = 0;
    // 4 bytes of length, 10 of header, and 23 for two string lengths, two terminators, one more
    // zero byte, the time and extraNumber. A 40-character text with no channel takes 77 bytes, so
    // the batch takes 77000.
    for (const PlainEvent& e : events) size += 4 + 10 + e.textLength + e.channelLength + 23;
    out.resize(size);
    unsigned char* p = out.data();
    uint64_t seq = 1;
    for (const PlainEvent& e : events) {
      be32(p, e.textLength + e.channelLength + 33);
      p[4] = 0;
      p[5] = 0;
      be64(p + 6, seq++);
      p += 14;
      be32(p, e.textLength);
      memcpy(p + 4, e.text, e.textLength);
      p += 4 + e.textLength;
      *p++ = 0;
      be32(p, e.channelLength);
      memcpy(p + 4, e.channel, e.channelLength);
      p += 4 + e.channelLength;
      *p++ = 0;
      *p++ = 0;
      uint64_t bits;
      memcpy(&bits, &e.time, 8);
      be64(p, bits);
      be32(p + 8, static_cast<uint32_t>(e.extraNumber));
      p += 12;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void BM_Message_Read(benchmark::State& state) {
  std::vector<std::string> t = texts();
  Message* m = batch(t);
  std::vector<unsigned char> frames = writeFrames(*m);
  delete m;
  Message receiving(MESSAGETYPE_NONE);
  receiving.body = new EventSeq(0, kEvents, false);
  for (auto _ : state) {
    size_t pos = 0;
    while (pos < frames.size()) {
      uint32_t l = rd32(frames.data() + pos);
      // Skips the four length bytes and the byte after them, hence l - 1: a length of 73 passes 72
      // bytes.
      receiving.read(frames.data() + pos + 5, l - 1);
      pos += 4 + l;
    }
    benchmark::DoNotOptimize(receiving.last);
    // Empties the batch and clears its type so that the next iteration gathers the same frames
    // from the start again.
    receiving.reset();
    receiving.type = MESSAGETYPE_NONE;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frames.size()));
}

void BM_Baseline_Read(benchmark::State& state) {
  std::vector<std::string> t = texts();
  Message* m = batch(t);
  std::vector<unsigned char> frames = writeFrames(*m);
  delete m;
  std::vector<PlainEvent> events(kEvents);
  for (auto _ : state) {
    size_t pos = 0;
    unsigned n = 0;
    uint64_t last = 0;
    while (pos < frames.size()) {
      const unsigned char* f = frames.data() + pos;
      uint32_t l = rd32(f);
      last = rd64(f + 6);
      const unsigned char* b = f + 14;
      const unsigned char* end = f + 4 + l;
      PlainEvent& e = events[n++];
      e.textLength = rd32(b);
      // The terminator must lie inside the frame and be zero; otherwise decoding stops. With 40
      // characters, b is at offset 14 and the terminator at 58 of 77.
      if (b + 4 + e.textLength >= end || b[4 + e.textLength] != 0) break;
      e.text = reinterpret_cast<const char*>(b + 4);
      b += 5 + e.textLength;
      e.channelLength = rd32(b);
      if (b + 4 + e.channelLength >= end || b[4 + e.channelLength] != 0) break;
      e.channel = reinterpret_cast<const char*>(b + 4);
      b += 5 + e.channelLength + 1;
      uint64_t bits = rd64(b);
      memcpy(&e.time, &bits, 8);
      e.extraNumber = static_cast<int32_t>(rd32(b + 8));
      pos += 4 + l;
    }
    benchmark::DoNotOptimize(last);
    benchmark::DoNotOptimize(events.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frames.size()));
}

BENCHMARK(BM_Message_Write);
BENCHMARK(BM_Baseline_Write);
BENCHMARK(BM_Message_Read);
BENCHMARK(BM_Baseline_Read);

}  // namespace

BENCHMARK_MAIN();
