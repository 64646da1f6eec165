// Request values: Serialisation::serialiseValues / deserialiseValues of a
// typical control-connection request (a connect request: two ids, process
// name and host, port, flags, a channel list, a small option struct) against
// a hand-written encoder and decoder of the same bytes into plain C++ types.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "message/InputByteBufferStream.h"
#include "message/OutputByteBufferStream.h"
#include "message/Serialisation.h"
#include "message/Value.h"

using com::veloq::transport::InputByteBufferStream;
using com::veloq::transport::OutputByteBufferStream;
using com::veloq::transport::Serialisation;
using com::veloq::transport::Value;

namespace {

// The request as plain data.
struct Request {
  // All eight bytes of this id differ, so an encoder that swapped any two of them would fail the
  // comparison in sameBytes.
  uint64_t physicalId = 0x0123456789abcdefull;
  uint64_t logicalId = 42;
  std::string processName = "zavuvivivu-main";
  std::string host = "engine-host.example.internal";
  uint32_t port = 15903;
  bool disconnectWhenSlow = true;
  std::vector<std::string> channels = {"orders", "trades", "com.veloq.input.market", "alerts", "heartbeat"};
  std::string optionName = "timeout";
  double timeout = 2.5;
};

// The vector holds plain pointers, so each element is deleted by hand. Setting the count to zero
// afterwards leaves no dangling pointers behind in the vector.
void freeValues(vqtl::Vector<Value*>& values) {
  for (unsigned long i = 0; i < values.count(); ++i) delete values[i];
  values.setCount(0);
}

// Appends the eight values in the order encodeByHand writes them; the two must change together or
// sameBytes fails. The caller owns the new values and releases them with freeValues.
void buildValues(const Request& r, vqtl::Vector<Value*>& values) {
  // The cast names one constructor whichever integer type uint64_t stands for. It needs a 64-bit
  // unsigned long, or the upper half of the physical id is lost.
  values.add(new Value(static_cast<unsigned long>(r.physicalId)));
  values.add(new Value(static_cast<unsigned long>(r.logicalId)));
  values.add(new Value(r.processName.c_str()));
  values.add(new Value(r.host.c_str()));
  values.add(new Value(r.port));
  values.add(new Value(r.disconnectWhenSlow));
  vqtl::Vector<Value*> channels;
  for (const std::string& c : r.channels) channels.add(new Value(c.c_str()));
  // The element type is given once for the whole list. The hand-written form is likewise tag 7,
  // one kind byte, the count, then the texts with no tag of their own.
  values.add(new Value(channels, Value::STRING));
  vqtl::Vector<Value*> option;
  option.add(new Value(r.optionName.c_str(), new Value(r.timeout)));
  values.add(new Value(option));
}

// The hand-written encoder: the same bytes, straight into a byte vector.
class Encoder {
 public:
  // Keeps a reference and appends to it, so the vector must outlive the encoder and anything
  // already in it stays in front.
  explicit Encoder(std::vector<unsigned char>& out) : m_out(out) {}
  void u8(unsigned v) { m_out.push_back(static_cast<unsigned char>(v)); }
  // High byte first whatever the machine's own byte order: port 15903 is 0x3e1f and becomes 00 00
  // 3e 1f.
  void u32(uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                          static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    m_out.insert(m_out.end(), b, b + 4);
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v >> 32));
    u32(static_cast<uint32_t>(v));
  }
  // The length leaves out the closing zero, yet the zero is written too: "timeout" in the narrow
  // form is 07, seven letters and 00, nine bytes. The narrow length is a single byte, so it can
  // describe at most 255 characters.
  void str(const std::string& s, bool wide) {
    wide ? u32(static_cast<uint32_t>(s.size())) : u8(static_cast<unsigned>(s.size()));
    m_out.insert(m_out.end(), s.c_str(), s.c_str() + s.size() + 1);
  }

 private:
  std::vector<unsigned char>& m_out;
};

// Appends the whole request to out; the default request comes to 182 bytes.
void encodeByHand(const Request& r, std::vector<unsigned char>& out) {
  Encoder e(out);
  // The number of top-level values that follow. It has to match the number of values.add calls in
  // buildValues.
  e.u32(8);
  // The comma operator runs its left side first, so the tag is sure to come before its payload.
  e.u8(2), e.u64(r.physicalId);
  e.u8(2), e.u64(r.logicalId);
  e.u8(3), e.str(r.processName, false);
  e.u8(3), e.str(r.host, false);
  e.u8(1), e.u32(r.port);
  e.u8(0), e.u8(r.disconnectWhenSlow ? 1 : 0);
  e.u8(7), e.u8(4), e.u32(static_cast<uint32_t>(r.channels.size()));
  for (const std::string& c : r.channels) e.str(c, true);
  // Elements of this kind of list carry their own tags, unlike the channels above: one element,
  // tagged 5, made of a name and then a tagged value.
  e.u8(8), e.u32(1);
  e.u8(5), e.str(r.optionName, false);
  uint64_t bits;
  // Copies the bit pattern rather than converting the number: 2.5 is sent as 0x4004000000000000.
  // Going through memcpy avoids reading a double through an integer pointer.
  std::memcpy(&bits, &r.timeout, sizeof bits);
  e.u8(6), e.u64(bits);
}

// The hand-written decoder: the same bytes into plain data (strings copied,
// as the values copy theirs). Checks nothing: the fastest possible reader.
class Decoder {
 public:
  explicit Decoder(const unsigned char* p) : m_p(p) {}
  unsigned u8() { return *m_p++; }
  uint32_t u32() {
    // Each byte is widened to unsigned before the shift; as a plain int, a first byte of 0x80 or
    // more would be shifted into the sign bit.
    uint32_t v = (uint32_t{m_p[0]} << 24) | (uint32_t{m_p[1]} << 16) | (uint32_t{m_p[2]} << 8) | m_p[3];
    m_p += 4;
    return v;
  }
  uint64_t u64() {
    // The high half is read in a statement of its own because the operands of | may be evaluated
    // in either order, and each u32 call moves the position.
    uint64_t high = u32();
    return (high << 32) | u32();
  }
  std::string str(bool wide) {
    uint32_t n = wide ? u32() : u8();
    std::string s(reinterpret_cast<const char*>(m_p), n);
    // Steps over the text and its closing zero, which the length does not count.
    m_p += n + 1;
    return s;
  }

 private:
  const unsigned char* m_p;
};

// Mirrors encodeByHand step by step. Tags are read only to move past them, so a change of order
// there must be repeated here.
void decodeByHand(const std::vector<unsigned char>& bytes, Request& r) {
  Decoder d(bytes.data());
  d.u32();
  d.u8(), r.physicalId = d.u64();
  d.u8(), r.logicalId = d.u64();
  d.u8(), r.processName = d.str(false);
  d.u8(), r.host = d.str(false);
  d.u8(), r.port = d.u32();
  d.u8(), r.disconnectWhenSlow = d.u8() != 0;
  d.u8(), d.u8();
  // A default Request already lists five channels; without this the decoded ones would be added
  // after them.
  r.channels.clear();
  for (uint32_t n = d.u32(); n > 0; --n) r.channels.push_back(d.str(true));
  d.u8(), d.u32();
  d.u8(), r.optionName = d.str(false);
  d.u8();
  uint64_t bits = d.u64();
  std::memcpy(&r.timeout, &bits, sizeof bits);
}

std::vector<unsigned char> encodedRequest() {
  std::vector<unsigned char> bytes;
  encodeByHand(Request(), bytes);
  return bytes;
}

// Both encoders must produce the same bytes, or the comparison means nothing.
bool sameBytes() {
  vqtl::Vector<Value*> values;
  buildValues(Request(), values);
  OutputByteBufferStream out;
  Serialisation::serialiseValues(values, out, Value::BOOLEAN, true);
  // Flushed before the buffer and its length are read, as in the timed loop.
  out.flush();
  std::vector<unsigned char> ours(out.getBuffer(), out.getBuffer() + out.getLength());
  freeValues(values);
  return ours == encodedRequest();
}

void BM_Serialisation_Serialise(benchmark::State& state) {
  // After SkipWithError the loop below runs no iterations, but the code after it still runs and
  // frees the values.
  if (!sameBytes()) state.SkipWithError("encodings differ");
  vqtl::Vector<Value*> values;
  buildValues(Request(), values);
  for (auto _ : state) {
    OutputByteBufferStream out;
    Serialisation::serialiseValues(values, out, Value::BOOLEAN, true);
    out.flush();
    benchmark::DoNotOptimize(out.getBuffer());
  }
  // The request is encoded once more for its size only, after the loop has ended and the clock has
  // stopped.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * encodedRequest().size()));
  freeValues(values);
}
BENCHMARK(BM_Serialisation_Serialise);

// The output vector starts empty in each iteration, so its growth is timed, just as the other
// benchmark makes a new stream each time.
void BM_Baseline_Serialise(benchmark::State& state) {
  const Request request;
  for (auto _ : state) {
    std::vector<unsigned char> out;
    encodeByHand(request, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * encodedRequest().size()));
}
BENCHMARK(BM_Baseline_Serialise);

void BM_Serialisation_Deserialise(benchmark::State& state) {
  const std::vector<unsigned char> bytes = encodedRequest();
  for (auto _ : state) {
    InputByteBufferStream in(bytes.data(), static_cast<int>(bytes.size()));
    vqtl::Vector<Value*> values;
    Serialisation::deserialiseValues(values, in, true, Value::BOOLEAN);
    benchmark::DoNotOptimize(values.items());
    // Freed inside the loop, so the time covers destroying the values as well as making them. The
    // baseline likewise destroys its Request in each iteration.
    freeValues(values);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Serialisation_Deserialise);

void BM_Baseline_Deserialise(benchmark::State& state) {
  const std::vector<unsigned char> bytes = encodedRequest();
  for (auto _ : state) {
    // Constructing the Request also fills in its default texts and channels, and that work is part
    // of the measured time.
    Request r;
    decodeByHand(bytes, r);
    benchmark::DoNotOptimize(r.channels.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Baseline_Deserialise);

}  // namespace

BENCHMARK_MAIN();
