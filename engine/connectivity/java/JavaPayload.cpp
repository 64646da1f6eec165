#include "connectivity/java/JavaPayload.h"

#include <bid_conf.h>
#include <bid_functions.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "connectivity/Data_tToString.h"
#include "connectivity/LoggableText.h"
#include "connectivity/get.h"
#include "connectivity/hashes.h"
#include "core/ZavuvivivuImplementation.h"
#include "logging/CustomLogger.h"
#include "message/InputByteBufferStream.h"
#include "message/OutputByteBufferStream.h"
#include "platform/Decimal64.h"

namespace com::tarnwell::connectivity10_11_1::java_conversion_details {

using com::veloq::logging::CustomLogger;
using com::veloq::logging::LoggingService;

namespace {

// Every message whose metadata is no map shares one coalescing key: a plug-in
// that sends such messages all the time gets one full line per report of
// the engine's coalescer, and the rest are counted.
constexpr const char* kMetadataNotAMapKey = "<Java plug-in message whose metadata is not a map>";

// Reports a message left out for its metadata, which is no map, through the
// engine's log coalescer: its metadata and payload (what of it can be read,
// secrets masked) as the text, the logger's category as the source.
void reportMetadataNotAMap(const data_t& metadata, InputByteBufferStream& record, CustomLogger& logger) {
  std::string text = com::veloq::loggableText(metadata.copy());
  try {
    text += com::veloq::loggableText(readPayload()(record));
  } catch (const std::exception&) {
    // The payload cannot be read either: the metadata says enough.
  }
  const std::string error = std::string("Metadata of a message from Java is ") +
                            data_t::type_names[static_cast<unsigned>(metadata.type())] + ", not a map";
  com::veloq::zavuvivivu::ZavuvivivuImplementation::logCoalescer.coalesceOrLog(text.c_str(), error.c_str(),
                                                                               logger.category().c_str(),
                                                                               kMetadataNotAMapKey);
}

// Counts and lengths travel as U32: a larger one would be cut silently and
// the Java side would read the rest as the next values.
unsigned int checkedLength(size_t n) {
  if (n > std::numeric_limits<uint32_t>::max()) throw std::runtime_error("Value too large for Java payload");
  return static_cast<unsigned int>(n);
}

class ValueWriter {
 public:
  using result_type = void;
  explicit ValueWriter(OutputByteBufferStream& out) : out_(out) {}

  void operator()() const { out_.putUInt8(kEmptyType); }
  void operator()(bool b) const {
    out_.putUInt8(kBooleanType);
    out_.putBool(b);
  }
  void operator()(double d) const {
    out_.putUInt8(kFloatType);
    out_.putFloat64(d);
  }
  void operator()(int64_t i) const {
    out_.putUInt8(kIntegerType);
    out_.putInt64(i);
  }
  void operator()(trw_underlying_decimal_t d) const {
    const auto value = ::decimal64::fromBits(d.d);
    // Java's decimal type has neither NaN nor infinity: those go as floats.
    if (value.isNaN() || value.isInf()) {
      _IDEC_flags flags = 0;
      out_.putUInt8(kFloatType);
      out_.putFloat64(bid64_to_binary64(d.d, BID_ROUNDING_TO_NEAREST, &flags));
      return;
    }
    char text[::decimal64::kMaxTextSize];
    value.toString(text);
    out_.putUInt8(kDecimalType);
    out_.putString(text);
  }
  void operator()(const char* text) const {
    out_.putUInt8(kStringType);
    out_.putString(text);
  }
  void operator()(const list_t& list) const {
    out_.putUInt8(kListType);
    out_.putUInt32(checkedLength(list.size()));
    for (const data_t& element : list) element.apply_visitor(*this);
  }
  void operator()(const map_t& map) const {
    out_.putUInt8(kMapType);
    out_.putString(map.name());
    out_.putUInt32(checkedLength(map.size()));
    for (const auto& entry : map) {
      entry.first.apply_visitor(*this);
      entry.second.apply_visitor(*this);
    }
  }
  void operator()(const buffer_t& buffer) const {
    out_.putUInt8(kBufferType);
    out_.putByteArray(buffer.data(), checkedLength(buffer.size()));
  }
  [[noreturn]] void operator()(const trw_underlying_custom_t&) const {
    throw std::runtime_error("Cannot pass custom objects into Java");
  }

 private:
  OutputByteBufferStream& out_;
};

[[noreturn]] void truncated() { throw std::runtime_error("Truncated Java payload"); }

// Fixed-width reads check the bytes left first, so a short array fails with
// the format's own error rather than the stream's.
void need(const InputByteBufferStream& in, size_t n) {
  if (in.getStreamLengthRemaining() < n) truncated();
}

// An inbound string in place, with its length; null when absent.
const char* readString(InputByteBufferStream& in, size_t& length) {
  need(in, 4);
  const unsigned int before = in.getStreamLengthRemaining();
  const char* text = in.getStringWithLenPrefix(4);
  length = text == nullptr ? 0 : before - in.getStreamLengthRemaining() - 5;
  return text;
}

data_t readValue(InputByteBufferStream& in, int depth);

data_t readList(InputByteBufferStream& in, int depth) {
  need(in, 4);
  const size_t count = in.getUInt32();
  // Every element takes at least its type byte.
  if (count > in.getStreamLengthRemaining()) truncated();
  list_t list(trw_allocate_vector(std::max<size_t>(count, 2)));
  for (size_t i = 0; i < count; ++i) list.push_back(readValue(in, depth));
  return data_t(std::move(list));
}

data_t readMap(InputByteBufferStream& in, int depth) {
  size_t nameLength;
  const char* name = readString(in, nameLength);
  need(in, 4);
  const size_t count = in.getUInt32();
  // Every entry takes at least a key's and a value's type byte.
  if (count > in.getStreamLengthRemaining() / 2) truncated();
  map_t map;
  if (count > 0 || name != nullptr) map = map_t(trw_allocate_map(std::max<size_t>(count, 8)));
  if (name != nullptr) map.set_name(name);
  for (size_t i = 0; i < count; ++i) {
    data_t key = readValue(in, depth);
    // The table marks free slots by an empty key: one inserted unchecked
    // would be counted but never found, iterated or freed.
    if (key.empty()) throw std::runtime_error("Cannot have a null key");
    data_t value = readValue(in, depth);
    const uint64_t hash = key.apply_visitor(hashes::calculate_hash());
    if (!map.insert(std::pair<data_t, data_t>(std::move(key), std::move(value)), hash).second)
      throw std::runtime_error("Duplicate key in dictionary");
  }
  return data_t(std::move(map));
}

data_t readValue(InputByteBufferStream& in, int depth) {
  if (depth >= kMaxNesting) throw std::runtime_error("Java payload nested too deeply");
  need(in, 1);
  const unsigned char type = in.getByte();
  switch (type) {
    case kBooleanType:
      need(in, 1);
      return data_t(in.getBool());
    case kIntegerType:
      need(in, 8);
      return data_t(in.getInt64());
    case kStringType: {
      size_t length;
      const char* text = readString(in, length);
      return text == nullptr ? data_t(static_cast<const char*>(nullptr)) : data_t(text, length);
    }
    case kFloatType:
      need(in, 8);
      return data_t(in.getFloat64());
    case kBufferType: {
      need(in, 4);
      const unsigned int n = in.getUInt32();
      if (n > in.getStreamLengthRemaining()) truncated();
      const unsigned char* end;
      const unsigned char* bytes = in.getBytes(static_cast<int>(n), end);
      return data_t(buffer_t(bytes, n));
    }
    case kListType:
      return readList(in, depth + 1);
    case kMapType:
      return readMap(in, depth + 1);
    case kEmptyType:
      return data_t();
    case kDecimalType: {
      size_t length;
      const char* text = readString(in, length);
      if (text == nullptr) throw std::runtime_error("Absent decimal text in Java payload");
      return data_t(trw_underlying_decimal_t{::decimal64::parse(text).bits()});
    }
    default:
      throw std::runtime_error("Unknown type byte " + std::to_string(type) + " in Java payload");
  }
}

}  // namespace

void writePayload::operator()(const data_t& value, OutputByteBufferStream& out) const {
  value.apply_visitor(ValueWriter(out));
  out.flush();
}

void writePayload::operator()(const map_t& map, OutputByteBufferStream& out) const { ValueWriter{out}(map); }

data_t readPayload::operator()(InputByteBufferStream& in) const { return readValue(in, 0); }

void serialiseToStream(const data_t& value, OutputByteBufferStream& out) { writePayload()(value, out); }

size_t writeBatch(const Message* first, const Message* last, OutputByteBufferStream& out, CustomLogger& logger) {
  out.putUInt8(kListType);
  out.flush();
  const unsigned int countAt = out.getLength();
  out.putUInt32(0);
  out.flush();
  size_t written = 0;
  for (const Message* m = first; m != last; ++m) {
    // The payload, written last through the data_t form, flushes: at every
    // message boundary the flushed length is where the next one starts.
    const unsigned int start = out.getLength();
    try {
      out.putUInt8(kMessageType);
      writePayload()(m->getMetadataMap(), out);
      writePayload()(m->getPayload(), out);
      ++written;
    } catch (const std::exception& e) {
      out.truncate(start);
      logger.callLogger(LoggingService::WARN, "Failed to convert a message to java: %s", e.what());
    }
  }
  out.flush();
  out.overwriteUInt32(countAt, static_cast<unsigned int>(written));
  return written;
}

std::vector<Message> readBatch(const unsigned char* bytes, size_t length, CustomLogger& logger) {
  if (length > static_cast<size_t>(std::numeric_limits<int>::max())) truncated();
  InputByteBufferStream in(bytes, static_cast<int>(length));
  need(in, 5);
  in.getByte();  // the list type byte, not looked at
  const size_t count = in.getUInt32();
  std::vector<Message> messages;
  // Every record takes at least its tag and its length.
  messages.reserve(std::min<size_t>(count, in.getStreamLengthRemaining() / 5));
  const bool trace = logger.isEnabled(LoggingService::TRACE);
  for (size_t i = 0; i < count; ++i) {
    need(in, 1);
    const size_t tagAt = length - in.getStreamLengthRemaining();
    if (in.getByte() != kMessageType) throw std::runtime_error("Internal error: incorrect serialised type");
    need(in, 4);
    const size_t recordLength = in.getUInt32();
    if (recordLength < 4) truncated();
    const size_t next = tagAt + 1 + recordLength;
    if (next > length) throw std::runtime_error("Cannot set offset beyond end of buffer");
    try {
      // The record's values are read from the record alone: one that runs
      // long fails here and cannot swallow the next message.
      InputByteBufferStream record(bytes + tagAt + 5, static_cast<int>(recordLength - 4));
      data_t metadata = readPayload()(record);
      if (metadata.type() != trw_map) {
        reportMetadataNotAMap(metadata, record, logger);
      } else {
        map_t& map = get<map_t>(metadata);
        data_t payload = readPayload()(record);
        if (trace) {
          logger.callLogger(LoggingService::TRACE, "Got payload <%s> from Java plugin",
                            payload.apply_visitor(Data_tToString()));
        }
        messages.emplace_back(std::move(payload), std::move(map));
      }
    } catch (const std::exception& e) {
      logger.callLogger(LoggingService::WARN, "%s, dropping event ", e.what());
    }
    const unsigned char* end;
    in.getBytes(static_cast<int>(next - (length - in.getStreamLengthRemaining())), end);
  }
  return messages;
}

}  // namespace com::tarnwell::connectivity10_11_1::java_conversion_details
