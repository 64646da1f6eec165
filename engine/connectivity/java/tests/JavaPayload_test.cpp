#include "connectivity/java/JavaPayload.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "connectivity/Data_tToString.h"
#include "connectivity/Message.h"
#include "connectivity/get.h"
#include "logging/CustomLogger.h"
#include "message/InputByteBufferStream.h"
#include "message/OutputByteBufferStream.h"
#include "platform/Decimal64.h"
#include "core/ZavuvivivuImplementation.h"
#include "testsupport/EngineLogScope.h"
#include "testsupport/RecordingTree.h"

namespace com::tarnwell::connectivity10_11_1::java_conversion_details {
namespace {

using com::veloq::logging::CustomLogger;
using com::veloq::logging::LoggingService;
using com::veloq::zavuvivivu::testsupport::RecordingTree;
using Bytes = std::vector<unsigned char>;

Bytes written(const data_t& value) {
  OutputByteBufferStream out;
  writePayload()(value, out);
  return Bytes(out.getBuffer(), out.getBuffer() + out.getLength());
}

data_t read(const Bytes& bytes, size_t* left = nullptr) {
  InputByteBufferStream in(bytes.data(), static_cast<int>(bytes.size()));
  data_t value = readPayload()(in);
  if (left != nullptr) *left = in.getStreamLengthRemaining();
  return value;
}

std::string text(const data_t& value) { return value.apply_visitor(Data_tToString()); }

data_t decimal(const char* text) { return data_t(trw_underlying_decimal_t{::decimal64::parse(text).bits()}); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes u32(uint32_t v) {
  return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
          static_cast<unsigned char>(v)};
}

// The two string forms.
Bytes outbound(const std::string& s) { return Bytes{0x8B} + u32(static_cast<uint32_t>(s.size())) + Bytes(s.begin(), s.end()); }
Bytes inbound(const std::string& s) { return u32(static_cast<uint32_t>(s.size())) + Bytes(s.begin(), s.end()) + Bytes{0}; }

struct Logged {
  RecordingTree log;
  CustomLogger logger{"connectivity.shim.chain", &log.tree, ""};
  Logged() { log.tree.setThreshold(LoggingService::TRACE); }
};

TEST(JavaPayloadTest, WritesEachKindInItsBytes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  uint64_t nanBits;
  std::memcpy(&nanBits, &nan, sizeof nanBits);
  const struct {
    const char* what;
    std::function<data_t()> make;
    Bytes bytes;
  } cases[] = {
      {"abc", [] { return data_t("abc"); }, {0x04, 0x8B, 0, 0, 0, 3, 'a', 'b', 'c'}},
      {"empty string", [] { return data_t(""); }, {0x04, 0x8B, 0, 0, 0, 0}},
      {"borrowed string", [] { return data_t::borrowed("xy"); }, {0x04, 0x8B, 0, 0, 0, 2, 'x', 'y'}},
      {"unnamed empty map", [] { return data_t(map_t()); }, {0x0B, 0x8D, 0, 0, 0, 0}},
      {"-1", [] { return data_t(-1); }, {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"true", [] { return data_t(true); }, {0x00, 0x01}},
      {"false", [] { return data_t(false); }, {0x00, 0x00}},
      {"empty", [] { return data_t(); }, {0x0C}},
      {"1.5", [] { return data_t(1.5); }, {0x06, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}},
      {"finite decimal", [] { return decimal("12.5"); }, Bytes{0x0E} + outbound("12.5")},
      {"NaN decimal", [] { return decimal("NaN"); }, Bytes{0x06} + u32(uint32_t(nanBits >> 32)) + u32(uint32_t(nanBits))},
      {"infinite decimal", [] { return decimal("-Inf"); }, {0x06, 0xFF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"buffer with zeros", [] { return data_t(buffer_t("\0a\0", 3)); }, {0x09, 0, 0, 0, 3, 0, 'a', 0}},
      {"list",
       [] {
         list_t l;
         l.push_back(data_t(1));
         l.push_back(data_t("a"));
         return data_t(std::move(l));
       },
       Bytes{0x0A, 0, 0, 0, 2, 0x02, 0, 0, 0, 0, 0, 0, 0, 1, 0x04} + outbound("a")},
      {"named map",
       [] {
         map_t m{{data_t("k"), data_t(true)}};
         m.set_name("T");
         return data_t(std::move(m));
       },
       Bytes{0x0B} + outbound("T") + u32(1) + Bytes{0x04} + outbound("k") + Bytes{0x00, 0x01}},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.make()), c.bytes) << c.what;
}

TEST(JavaPayloadTest, ReadsEachKindFromItsBytes) {
  const struct {
    const char* what;
    Bytes bytes;
    std::string value;
  } cases[] = {
      {"abc", Bytes{0x04} + inbound("abc"), "abc"},
      {"empty string", Bytes{0x04} + inbound(""), ""},
      {"-1", {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
      {"true", {0x00, 0x01}, "true"},
      {"any non-zero byte is true", {0x00, 0x7F}, "true"},
      {"false", {0x00, 0x00}, "false"},
      {"empty", {0x0C}, text(data_t())},
      {"1.5", {0x06, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}, text(data_t(1.5))},
      {"decimal", Bytes{0x0E} + inbound("12.5"), text(decimal("12.5"))},
      {"list", Bytes{0x0A} + u32(2) + Bytes{0x0C, 0x00, 0x01}, text([] {
         list_t l;
         l.push_back(data_t());
         l.push_back(data_t(true));
         return data_t(std::move(l));
       }())},
      {"map", Bytes{0x0B, 0xFF, 0xFF, 0xFF, 0xFF} + u32(1) + Bytes{0x04} + inbound("k") + Bytes{0x02} + u32(0) + u32(7),
       text(data_t(map_t{{data_t("k"), data_t(7)}}))},
  };
  for (const auto& c : cases) {
    size_t left = 99;
    const data_t value = read(c.bytes + Bytes{0xEE}, &left);
    EXPECT_EQ(text(value), c.value) << c.what;
    EXPECT_EQ(left, 1u) << c.what << ": the stream stops just behind the value";
  }
  const data_t abc = read(Bytes{0x04} + inbound("abc"));
  EXPECT_EQ(abc.type(), trw_string);
}

TEST(JavaPayloadTest, ReadsMapsByTheMapRules) {
  const data_t unnamed = read({0x0B, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
  ASSERT_EQ(unnamed.type(), trw_map);
  EXPECT_EQ(get<map_t>(unnamed).capacity(), 0u) << "no table without entries or name";
  EXPECT_EQ(get<map_t>(unnamed).name(), nullptr);

  const data_t named = read(Bytes{0x0B} + inbound("Tick") + u32(0));
  EXPECT_EQ(get<map_t>(named).capacity(), 8u);
  EXPECT_STREQ(get<map_t>(named).name(), "Tick");

  const data_t buffer = read(Bytes{0x09} + u32(3) + Bytes{0, 'a', 0});
  ASSERT_EQ(buffer.type(), trw_buffer);
  EXPECT_EQ(Bytes(get<buffer_t>(buffer).data(), get<buffer_t>(buffer).data() + 3), (Bytes{0, 'a', 0}));
}

TEST(JavaPayloadTest, NanAndInfiniteDecimalsArriveAsFloats) {
  EXPECT_TRUE(std::isnan(get<double>(read(written(decimal("NaN"))))));
  EXPECT_EQ(get<double>(read(written(decimal("Inf")))), std::numeric_limits<double>::infinity());
}

TEST(JavaPayloadTest, RefusesCustomValuesAnywhere) {
  list_t list;
  list.push_back(data_t(1));
  list.push_back(data_t(custom_t<int>(new int(3))));
  map_t map{{data_t("k"), data_t(std::move(list))}};
  OutputByteBufferStream out;
  try {
    writePayload()(data_t(std::move(map)), out);
    FAIL() << "a custom value was written";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot pass custom objects into Java");
  }
}

// Bytes from Java that the reader refuses, each with the text it gives.
TEST(JavaPayloadTest, RefusesBadBytesFromJava) {
  Bytes deep;
  for (int i = 0; i <= kMaxNesting; ++i) deep = deep + Bytes{0x0A} + u32(1);
  deep.push_back(0x0C);
  const struct {
    const char* what;
    Bytes bytes;
    const char* error;
  } cases[] = {
      {"nothing", {}, "Truncated Java payload"},
      {"short integer", {0x02, 0, 0, 0}, "Truncated Java payload"},
      {"short float", {0x06, 0}, "Truncated Java payload"},
      {"missing boolean", {0x00}, "Truncated Java payload"},
      {"short string length", {0x04, 0, 0}, "Truncated Java payload"},
      {"string longer than the bytes", Bytes{0x04} + u32(10) + Bytes{'a', 0}, "String length exceeeds message length"},
      {"string without terminator", Bytes{0x04} + u32(1) + Bytes{'a'}, "End of buffer"},
      {"string holding 0x00", Bytes{0x04} + u32(2) + Bytes{'a', 0, 0}, "String length exceeeds message length"},
      {"absent string", Bytes{0x04} + u32(0xFFFFFFFF),
       "Cannot use a null char* as a data_t value (consider using an empty data_t() instead)"},
      {"absent decimal text", Bytes{0x0E} + u32(0xFFFFFFFF), "Absent decimal text in Java payload"},
      {"huge list count", Bytes{0x0A} + u32(0xFFFFFFFF) + Bytes{0x0C}, "Truncated Java payload"},
      {"list shorter than its count", Bytes{0x0A} + u32(3) + Bytes{0x0C, 0x0C}, "Truncated Java payload"},
      {"huge map count", Bytes{0x0B} + u32(0xFFFFFFFF) + u32(0xFFFFFFFF) + Bytes{0x0C, 0x0C}, "Truncated Java payload"},
      {"map without its value", Bytes{0x0B} + u32(0xFFFFFFFF) + u32(1) + Bytes{0x02} + u32(0) + u32(1),
       "Truncated Java payload"},
      {"empty key", Bytes{0x0B} + u32(0xFFFFFFFF) + u32(1) + Bytes{0x0C, 0x0C}, "Cannot have a null key"},
      {"huge buffer length", Bytes{0x09} + u32(0xFFFFFFFF) + Bytes{1, 2}, "Truncated Java payload"},
      {"duplicate key", Bytes{0x0B} + u32(0xFFFFFFFF) + u32(2) + Bytes{0x02} + u32(0) + u32(1) + Bytes{0x0C, 0x02} + u32(0) +
       u32(1) + Bytes{0x0C},
       "Duplicate key in dictionary"},
      {"nested too deeply", deep, "Java payload nested too deeply"},
  };
  for (const auto& c : cases) {
    try {
      read(c.bytes);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.error) << c.what;
    }
  }
  for (const unsigned char type : {1, 3, 5, 7, 8, 13, 15, 0x8B, 0xFF}) {
    try {
      read({type, 0, 0, 0, 0, 0, 0, 0, 0});
      ADD_FAILURE() << "type byte " << int(type) << " accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Unknown type byte " + std::to_string(type) + " in Java payload");
    }
  }
}

// Every cut of a valid value fails cleanly, whatever byte it falls on.
TEST(JavaPayloadTest, EveryPrefixOfAValueIsRefused) {
  const Bytes whole = Bytes{0x0B} + inbound("T") + u32(2) + Bytes{0x04} + inbound("k") + Bytes{0x0A} + u32(2) +
                      Bytes{0x09} + u32(2) + Bytes{1, 2} + Bytes{0x0E} + inbound("1.5") + Bytes{0x02} + u32(0) + u32(9) +
                      Bytes{0x06} + u32(0) + u32(0);
  EXPECT_EQ(get<map_t>(read(whole)).size(), 2u);
  for (size_t n = 0; n < whole.size(); ++n) {
    EXPECT_THROW(read(Bytes(whole.begin(), whole.begin() + static_cast<long>(n))), std::exception) << n << " bytes";
  }
}

TEST(JavaPayloadTest, WritesBatchesTowardsJava) {
  Logged l;
  OutputByteBufferStream empty;
  EXPECT_EQ(writeBatch(nullptr, nullptr, empty, l.logger), 0u);
  EXPECT_EQ(Bytes(empty.getBuffer(), empty.getBuffer() + empty.getLength()), (Bytes{0x0A, 0, 0, 0, 0}));

  std::vector<Message> batch;
  batch.emplace_back(data_t("one"), map_t{{data_t("trw.channel"), data_t("c")}});
  // Its metadata is already flushed into the stream when the payload fails.
  batch.emplace_back(data_t(custom_t<int>(new int(1))), map_t{{data_t("a"), data_t(std::string(9000, 'b'))}});
  batch.emplace_back(data_t(3));
  OutputByteBufferStream out;
  EXPECT_EQ(writeBatch(batch.data(), batch.data() + batch.size(), out, l.logger), 2u);
  const Bytes first = Bytes{0x0D, 0x0B, 0x8D} + u32(1) + Bytes{0x04} + outbound("trw.channel") + Bytes{0x04} + outbound("c") +
                      Bytes{0x04} + outbound("one");
  const Bytes third = Bytes{0x0D, 0x0B, 0x8D} + u32(0) + Bytes{0x02} + u32(0) + u32(3);
  EXPECT_EQ(Bytes(out.getBuffer(), out.getBuffer() + out.getLength()), Bytes{0x0A} + u32(2) + first + third);
  EXPECT_EQ(l.log.linesAt(LoggingService::WARN),
            std::vector<std::string>{"Failed to convert a message to java: Cannot pass custom objects into Java"});
}

// A batch from Java: per message 13, R, metadata, payload.
Bytes record(const Bytes& values) { return Bytes{0x0D} + u32(static_cast<uint32_t>(values.size() + 4)) + values; }
Bytes fromJava(const std::vector<Bytes>& records) {
  Bytes b = Bytes{0x0A} + u32(static_cast<uint32_t>(records.size()));
  for (const Bytes& r : records) b = b + r;
  return b;
}
const Bytes kNoMetadata = {0x0B, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
Bytes integer(uint32_t v) { return Bytes{0x02} + u32(0) + u32(v); }

std::vector<std::string> payloads(const std::vector<Message>& messages) {
  std::vector<std::string> texts;
  for (const Message& m : messages) texts.push_back(text(m.getPayload()));
  return texts;
}

TEST(JavaPayloadTest, ReadsBatchesFromJava) {
  Logged l;
  const Bytes none = fromJava({});
  EXPECT_TRUE(readBatch(none.data(), none.size(), l.logger).empty());

  const Bytes channel = Bytes{0x0B, 0xFF, 0xFF, 0xFF, 0xFF} + u32(1) + Bytes{0x04} + inbound("trw.channel") + Bytes{0x04} +
                        inbound("c");
  const Bytes two = fromJava({record(channel + integer(1)), record(kNoMetadata + Bytes{0x04} + inbound("x"))});
  const std::vector<Message> got = readBatch(two.data(), two.size(), l.logger);
  EXPECT_EQ(payloads(got), (std::vector<std::string>{"1", "x"}));
  EXPECT_EQ(text(data_t(got[0].getMetadataMap().copy())), text(data_t(map_t{{data_t("trw.channel"), data_t("c")}})));
  EXPECT_EQ(l.log.linesAt(LoggingService::TRACE),
            (std::vector<std::string>{"Got payload <1> from Java plugin", "Got payload <x> from Java plugin"}));
}

// Messages that cannot be read are dropped by their record length; the
// others go on.
TEST(JavaPayloadTest, DropsUnreadableMessagesOfABatch) {
  const struct {
    const char* what;
    Bytes second;
    const char* warning;
  } cases[] = {
      {"unknown type byte", record(kNoMetadata + Bytes{0x05, 1}), "Unknown type byte 5 in Java payload, dropping event "},
      {"value runs past its record", Bytes{0x0D} + u32(4 + 9 + 5) + kNoMetadata + Bytes{0x02, 0, 0, 0, 0},
       "Truncated Java payload, dropping event "},
      {"duplicate key", record(Bytes{0x0B, 0xFF, 0xFF, 0xFF, 0xFF} + u32(2) + Bytes{0x00, 1, 0x0C, 0x00, 1, 0x0C} + integer(2)),
       "Duplicate key in dictionary, dropping event "},
  };
  for (const auto& c : cases) {
    Logged l;
    const Bytes batch = fromJava({record(kNoMetadata + integer(1)), c.second, record(kNoMetadata + integer(3))});
    EXPECT_EQ(payloads(readBatch(batch.data(), batch.size(), l.logger)), (std::vector<std::string>{"1", "3"})) << c.what;
    EXPECT_EQ(l.log.linesAt(LoggingService::WARN), std::vector<std::string>{c.warning}) << c.what;
  }
}

// Messages whose metadata is no map are left out and reported through the
// engine's coalescer: the first in full, the rest counted until its next
// report; nothing goes to standard error and nothing to the plug-in's log.
TEST(JavaPayloadTest, MessagesWhoseMetadataIsNoMapAreReportedThroughTheEngineCoalescer) {
  const Bytes notMaps[] = {record(Bytes{0x0C} + integer(2)), record(integer(7) + integer(2)),
                           record(Bytes{0x04} + inbound("m") + integer(2)), record(integer(8))};
  std::vector<Bytes> records{record(kNoMetadata + integer(1))};
  for (int round = 0; round < 250; ++round) records.insert(records.end(), std::begin(notMaps), std::end(notMaps));
  records.push_back(record(kNoMetadata + integer(3)));
  const Bytes batch = fromJava(records);

  com::veloq::zavuvivivu::testsupport::EngineLogScope engine(LoggingService::INFO);
  com::veloq::zavuvivivu::ZavuvivivuImplementation::logCoalescer.reset();
  engine.log.clear();
  Logged l;
  ::testing::internal::CaptureStderr();
  const std::vector<Message> got = readBatch(batch.data(), batch.size(), l.logger);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(payloads(got), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(l.log.linesAt(LoggingService::WARN), std::vector<std::string>{});
  EXPECT_EQ(engine.log.linesAt(LoggingService::WARN),
            std::vector<std::string>{"Failed to parse the event \"(null)2\" from connectivity.shim.chain due to the error: "
                                     "Metadata of a message from Java is empty, not a map"});
  com::veloq::zavuvivivu::ZavuvivivuImplementation::logCoalescer.reset();
  EXPECT_EQ(engine.log.linesAt(LoggingService::WARN).back(),
            "999 events of type \"<Java plug-in message whose metadata is not a map>\" could not be parsed");
}

// Framing errors discard the whole batch, the messages before them too.
TEST(JavaPayloadTest, DiscardsBatchesWithBadFraming) {
  const Bytes good = record(kNoMetadata + integer(1));
  Bytes beyond = Bytes{0x0D} + u32(100) + kNoMetadata + integer(2);
  const struct {
    const char* what;
    Bytes batch;
    const char* error;
  } cases[] = {
      {"second message tag 12", fromJava({good, Bytes{0x0C} + u32(4)}), "Internal error: incorrect serialised type"},
      {"record past the end", fromJava({good, beyond}), "Cannot set offset beyond end of buffer"},
      {"record shorter than its length", fromJava({good, Bytes{0x0D} + u32(3)}), "Truncated Java payload"},
      {"count above the records", Bytes{0x0A} + u32(0xFFFFFFFF) + good, "Truncated Java payload"},
      {"cut in a length", Bytes{0x0A} + u32(2) + good + Bytes{0x0D, 0}, "Truncated Java payload"},
      {"no count", {0x0A, 0}, "Truncated Java payload"},
  };
  for (const auto& c : cases) {
    Logged l;
    try {
      readBatch(c.batch.data(), c.batch.size(), l.logger);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.error) << c.what;
    }
  }
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::java_conversion_details
