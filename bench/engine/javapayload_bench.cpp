// The Java payload format against hand-written code of the same bytes:
// - WriteMap / ReadMap: one map of ten fields of mixed kinds, through
//   writePayload and readPayload, against a direct encoder into a byte
//   vector and a pointer decoder that builds the same map.
// - WriteBatch / ReadBatch: 1000 messages (a one-entry metadata map and a
//   five-field payload map), towards Java through writeBatch and from Java
//   through a readPayload loop, against the hand-written encoder and decoder.
// - DecodeBatch: readBatch, the decoding of a batch that a Java shim hands
//   to the engine (record lengths, per-message isolation), against the
//   readPayload loop over the same bytes.
// Items per second are values (maps) or messages per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "connectivity/java/JavaPayload.h"
#include "connectivity/Message.h"
#include "connectivity/get.h"
#include "connectivity/hashes.h"
#include "logging/CustomLogger.h"
#include "logging/TreeLoggingService.h"
#include "message/InputByteBufferStream.h"
#include "message/OutputByteBufferStream.h"

namespace {

namespace conn = com::tarnwell::connectivity10_11_1;
namespace jcd = conn::java_conversion_details;
using conn::data_t;
using conn::map_t;
using conn::Message;
using Bytes = std::vector<unsigned char>;

constexpr size_t kBatch = 1000;

map_t fields(int n, int64_t seed) {
  map_t m;
  // The kinds rotate by index. Ten fields give three integers, three texts, two floats and two
  // booleans; five give two integers and one of each other kind. The seed shifts just the
  // integers, so the messages of a batch differ in those alone.
  for (int i = 0; i < n; ++i) {
    const std::string key = "field" + std::to_string(i);
    switch (i % 4) {
      case 0:
        m[data_t(key)] = data_t(seed + i);
        break;
      case 1:
        m[data_t(key)] = data_t("some text value");
        break;
      case 2:
        m[data_t(key)] = data_t(1.25 * i);
        break;
      default:
        m[data_t(key)] = data_t(i % 2 == 0);
    }
  }
  return m;
}

std::vector<Message> batch() {
  std::vector<Message> messages;
  // The payload is the first argument and the metadata the second, the reverse of their order in
  // the encoded bytes.
  for (size_t i = 0; i < kBatch; ++i)
    messages.emplace_back(data_t(fields(5, int64_t(i))), map_t{{data_t("trw.channel"), data_t("channel")}});
  return messages;
}

// --- the hand-written encoder (engine to Java) ---
void put32(Bytes& b, uint32_t v) {
  // Most significant byte first: 0x01020304 is written as 01 02 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(v >> shift));
}
void put64(Bytes& b, uint64_t v) {
  put32(b, static_cast<uint32_t>(v >> 32));
  put32(b, static_cast<uint32_t>(v));
}
void putText(Bytes& b, const char* s) {
  // A null text is the single byte 8D, with no length after it. Other texts have the marker 8B, a
  // four-byte length and the characters without a terminator: "AB" becomes 8B 00 00 00 02 41 42.
  if (s == nullptr) {
    b.push_back(0x8D);
    return;
  }
  const size_t n = std::strlen(s);
  b.push_back(0x8B);
  put32(b, static_cast<uint32_t>(n));
  b.insert(b.end(), s, s + n);
}
void encodeMap(Bytes& b, const map_t& m);
// Writes one type byte and then the value, calling encodeMap for maps, which calls back here for
// each key and value; hence the declaration above. Tags without a case of their own become the
// lone byte 12, which Reader turns into an empty data_t.
void encode(Bytes& b, const data_t& v) {
  const trw_underlying_data_t& r = v.raw();
  switch (r.tag) {
    case trw_boolean:
      b.push_back(0);
      b.push_back(r.payload.boolean ? 1 : 0);
      break;
    case trw_integer:
      b.push_back(2);
      put64(b, static_cast<uint64_t>(r.payload.integer));
      break;
    case trw_float: {
      uint64_t bits;
      // Copies the bit pattern, not the number: 1.25 goes out as 3F F4 and six zero bytes. A
      // memcpy does this without breaking the aliasing rules.
      std::memcpy(&bits, &r.payload.fp, 8);
      b.push_back(6);
      put64(b, bits);
      break;
    }
    case trw_string:
    case trw_borrowed_string:
      b.push_back(4);
      putText(b, r.payload.string);
      break;
    case trw_map:
      encodeMap(b, conn::get<map_t>(v));
      break;
    default:
      b.push_back(12);
  }
}
void encodeMap(Bytes& b, const map_t& m) {
  b.push_back(11);
  // The name comes before the entry count, and keys go through encode like values, so they carry
  // type bytes too. Reader::value depends on this order.
  putText(b, m.name());
  put32(b, static_cast<uint32_t>(m.size()));
  for (const auto& e : m) {
    encode(b, e.first);
    encode(b, e.second);
  }
}

// --- the hand-written decoder (Java to engine) ---
struct Reader {
  // The cursor moves from p towards end and owns nothing, so the bytes must outlive the reader and
  // any text it returns.
  const unsigned char* p;
  const unsigned char* end;
  void need(size_t n) const {
    // Compares against the bytes that remain instead of forming p + n, which could point far
    // beyond the buffer.
    if (static_cast<size_t>(end - p) < n) throw std::runtime_error("Truncated Java payload");
  }
  uint32_t u32() {
    need(4);
    const uint32_t v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    p += 4;
    return v;
  }
  uint64_t u64() {
    // Read in a statement of its own: the operands of | have no fixed order, so two calls in one
    // expression could swap the halves.
    const uint64_t high = u32();
    return high << 32 | u32();
  }
  const char* text(size_t& n) {
    n = u32();
    // This length marks a null text and has neither characters nor a terminator behind it. It must
    // be tested before the bounds check, which would otherwise ask for 4 GiB.
    if (n == 0xFFFFFFFFu) return nullptr;
    // One more than the length, for the terminator. As n is a size_t, the sum does not wrap at 32
    // bits on a 64-bit build.
    need(n + 1);
    const char* s = reinterpret_cast<const char*>(p);
    // The terminator must stand exactly at n and no zero may come earlier, so the text has the
    // same length as a C string and as a counted one. "AB" arrives as 00 00 00 02 41 42 00.
    if (std::memchr(s, 0, n) != nullptr || s[n] != 0) throw std::runtime_error("bad string");
    p += n + 1;
    return s;
  }
  data_t value() {
    need(1);
    switch (*p++) {
      case 0:
        need(1);
        return data_t(*p++ != 0);
      case 2:
        return data_t(static_cast<int64_t>(u64()));
      case 4: {
        size_t n;
        const char* s = text(n);
        return data_t(s, n);
      }
      case 6: {
        const uint64_t bits = u64();
        double d;
        std::memcpy(&d, &bits, 8);
        return data_t(d);
      }
      case 11: {
        size_t n;
        const char* name = text(n);
        const uint32_t count = u32();
        map_t m;
        // Room for the entries is made up front, with at least 8 places: 5 entries ask for 8, 10
        // ask for 10. A map with neither entries nor a name skips the allocation and stays as
        // constructed.
        if (count > 0 || name != nullptr) m = map_t(trw_allocate_map(count < 8 ? 8 : count));
        if (name != nullptr) m.set_name(name);
        for (uint32_t i = 0; i < count; ++i) {
          // Key and value are read in separate statements, because their order in the bytes
          // matters.
          data_t k = value();
          data_t v = value();
          // The hash is taken while the key still holds its content; the next line moves the key
          // away. An insert that reports the key as already present makes the whole read fail.
          const uint64_t h = k.apply_visitor(conn::hashes::calculate_hash());
          if (!m.insert({std::move(k), std::move(v)}, h).second) throw std::runtime_error("Duplicate key in dictionary");
        }
        return data_t(std::move(m));
      }
      case 12:
        return data_t();
      default:
        throw std::runtime_error("Unknown type byte");
    }
  }
};

// The engine-to-Java bytes turned into Java-to-engine bytes: strings lose
// their marker and gain a terminator; batches gain record lengths.
void inboundValue(Reader& r, Bytes& out);
void inboundText(Reader& r, Bytes& out) {
  r.need(1);
  // A null changes from the marker 8D to the length FFFFFFFF. For other texts the marker is
  // dropped and a zero added: 8B 00 00 00 02 41 42 becomes 00 00 00 02 41 42 00.
  if (*r.p++ == 0x8D) {
    put32(out, 0xFFFFFFFFu);
    return;
  }
  const uint32_t n = r.u32();
  put32(out, n);
  out.insert(out.end(), r.p, r.p + n);
  out.push_back(0);
  r.p += n;
}
void inboundValue(Reader& r, Bytes& out) {
  // Copies one value and leaves the cursor just behind it, so calls in a row walk through
  // consecutive values. Only texts change form; maps are walked because they may contain texts.
  const unsigned char type = *r.p++;
  out.push_back(type);
  switch (type) {
    case 0:
      out.push_back(*r.p++);
      break;
    // Integers and floats have the same eight bytes in both directions.
    case 2:
    case 6:
      out.insert(out.end(), r.p, r.p + 8);
      r.p += 8;
      break;
    case 4:
      inboundText(r, out);
      break;
    case 11: {
      inboundText(r, out);
      const uint32_t count = r.u32();
      put32(out, count);
      // Two values per entry, a key and its value: a map of five fields makes ten calls.
      for (uint32_t i = 0; i < 2 * count; ++i) inboundValue(r, out);
      break;
    }
    default:
      break;
  }
}
Bytes inboundBatch(const Bytes& towardsJava) {
  // Starts behind the batch's leading byte, which the next line writes afresh. The braces there
  // make a vector with the one element 10, not ten elements.
  Reader r{towardsJava.data() + 1, towardsJava.data() + towardsJava.size()};
  Bytes out{10};
  const uint32_t count = r.u32();
  put32(out, count);
  for (uint32_t i = 0; i < count; ++i) {
    ++r.p;  // 13
    // Converted into a buffer of their own, because the record length stands in front of the
    // values and is not known until both have been rewritten.
    Bytes values;
    inboundValue(r, values);
    inboundValue(r, values);
    out.push_back(13);
    // The length written is four more than the size of the values: 100 bytes of values give 104.
    put32(out, static_cast<uint32_t>(values.size() + 4));
    out.insert(out.end(), values.begin(), values.end());
  }
  return out;
}
Bytes inboundMap(const Bytes& towardsJava) {
  Reader r{towardsJava.data(), towardsJava.data() + towardsJava.size()};
  Bytes out;
  inboundValue(r, out);
  return out;
}

void BM_JavaPayload_WriteMap(benchmark::State& state) {
  const data_t value(fields(10, 7));
  for (auto _ : state) {
    // A new stream for each iteration, so the buffer's allocation is part of the figure, as it is
    // for the vector in the hand-written version.
    jcd::OutputByteBufferStream out;
    jcd::writePayload()(value, out);
    benchmark::DoNotOptimize(out.getBuffer());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JavaPayload_WriteMap);

void BM_HandWritten_WriteMap(benchmark::State& state) {
  const data_t value(fields(10, 7));
  for (auto _ : state) {
    Bytes out;
    // The ten-field map encodes to about 240 bytes, so the vector allocates once and does not
    // regrow while encoding.
    out.reserve(256);
    encode(out, value);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandWritten_WriteMap);

Bytes mapBytes() {
  // Uses the real writer and then converts its output to the inbound form, so both ReadMap
  // benchmarks decode identical bytes. Callers do this before their timed loop.
  jcd::OutputByteBufferStream out;
  jcd::writePayload()(data_t(fields(10, 7)), out);
  return inboundMap(Bytes(out.getBuffer(), out.getBuffer() + out.getLength()));
}

void BM_JavaPayload_ReadMap(benchmark::State& state) {
  const Bytes bytes = mapBytes();
  for (auto _ : state) {
    jcd::InputByteBufferStream in(bytes.data(), static_cast<int>(bytes.size()));
    benchmark::DoNotOptimize(jcd::readPayload()(in));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JavaPayload_ReadMap);

void BM_HandWritten_ReadMap(benchmark::State& state) {
  const Bytes bytes = mapBytes();
  for (auto _ : state) {
    Reader r{bytes.data(), bytes.data() + bytes.size()};
    benchmark::DoNotOptimize(r.value());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandWritten_ReadMap);

com::veloq::logging::CustomLogger& quietLogger() {
  // Declared before the logger, which keeps a pointer to it: statics are destroyed in reverse
  // order, so the tree outlives the logger. The threshold is set once, while the logger is first
  // built.
  static com::veloq::logging::TreeLoggingService tree;
  static com::veloq::logging::CustomLogger logger = [] {
    tree.setThreshold(com::veloq::logging::LoggingService::WARN);
    return com::veloq::logging::CustomLogger("connectivity.shim.bench", &tree, "");
  }();
  return logger;
}

void BM_JavaPayload_WriteBatch(benchmark::State& state) {
  const std::vector<Message> messages = batch();
  for (auto _ : state) {
    jcd::OutputByteBufferStream out;
    jcd::writeBatch(messages.data(), messages.data() + messages.size(), out, quietLogger());
    benchmark::DoNotOptimize(out.getBuffer());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kBatch));
}
BENCHMARK(BM_JavaPayload_WriteBatch);

void BM_HandWritten_WriteBatch(benchmark::State& state) {
  const std::vector<Message> messages = batch();
  for (auto _ : state) {
    // One element with the value 10, the batch's leading byte. Nothing is reserved here, so the
    // vector's regrowth counts towards the time.
    Bytes out{10};
    put32(out, static_cast<uint32_t>(messages.size()));
    for (const Message& m : messages) {
      out.push_back(13);
      // Metadata goes before payload, the order in which the decoders read them back.
      encodeMap(out, m.getMetadataMap());
      encode(out, m.getPayload());
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kBatch));
}
BENCHMARK(BM_HandWritten_WriteBatch);

Bytes batchBytes() {
  const std::vector<Message> messages = batch();
  jcd::OutputByteBufferStream out;
  jcd::writeBatch(messages.data(), messages.data() + messages.size(), out, quietLogger());
  return inboundBatch(Bytes(out.getBuffer(), out.getBuffer() + out.getLength()));
}

// The readPayload loop: the framing stepped over, each message's two values
// read in one stream.
std::vector<Message> readPayloadLoop(const Bytes& bytes) {
  jcd::InputByteBufferStream in(bytes.data(), static_cast<int>(bytes.size()));
  // Steps over the batch's leading byte; the two reads at the top of the loop step over each
  // record's marker and length. The length goes unused, since each value shows by its own bytes
  // where it ends.
  in.getByte();
  const uint32_t count = in.getUInt32();
  std::vector<Message> messages;
  messages.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    in.getByte();
    in.getUInt32();
    // Two statements rather than two arguments of one call, whose order of evaluation would be
    // open: the metadata has to be read first.
    data_t metadata = jcd::readPayload()(in);
    data_t payload = jcd::readPayload()(in);
    messages.emplace_back(std::move(payload), std::move(conn::get<map_t>(metadata)));
  }
  return messages;
}

void BM_JavaPayload_ReadBatch(benchmark::State& state) {
  const Bytes bytes = batchBytes();
  for (auto _ : state) benchmark::DoNotOptimize(readPayloadLoop(bytes));
  state.SetItemsProcessed(state.iterations() * int64_t(kBatch));
}
BENCHMARK(BM_JavaPayload_ReadBatch);

void BM_HandWritten_ReadBatch(benchmark::State& state) {
  const Bytes bytes = batchBytes();
  for (auto _ : state) {
    // Starts behind the batch's leading byte, at the message count.
    Reader r{bytes.data() + 1, bytes.data() + bytes.size()};
    const uint32_t count = r.u32();
    std::vector<Message> messages;
    messages.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      // Five bytes of framing per record: the marker 13 and the four-byte length, checked together
      // and skipped.
      r.need(5);
      r.p += 5;
      data_t metadata = r.value();
      data_t payload = r.value();
      messages.emplace_back(std::move(payload), std::move(conn::get<map_t>(metadata)));
    }
    benchmark::DoNotOptimize(messages.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kBatch));
}
BENCHMARK(BM_HandWritten_ReadBatch);

void BM_JavaShim_DecodeBatch(benchmark::State& state) {
  const Bytes bytes = batchBytes();
  // Takes the whole batch with its framing, where readPayloadLoop steps over the framing by hand.
  // The bytes are the same, so the gap between the two figures is the cost of what readBatch does
  // beyond that loop.
  for (auto _ : state) benchmark::DoNotOptimize(jcd::readBatch(bytes.data(), bytes.size(), quietLogger()));
  state.SetItemsProcessed(state.iterations() * int64_t(kBatch));
}
BENCHMARK(BM_JavaShim_DecodeBatch);

}  // namespace

BENCHMARK_MAIN();
