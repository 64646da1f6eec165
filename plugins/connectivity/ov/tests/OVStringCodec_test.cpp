/*
 * Sends messages through a string codec standing between two recording elements and compares what
 * comes out: a buffer of bytes towards the transport, a string towards the host. Most cases build
 * a Codec from a YAML text and check the payload together with the charset left in the metadata.
 * Failures are compared as whole texts, taken from the constructor or from the WARN lines a
 * PluginLogScope collects, so a changed wording shows here too. Other cases call the converter
 * functions directly, run both directions on two threads, or load the codec from its library
 * inside a host.
 */
#include "OVStringCodec.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CodecHarness.h"
#include "PluginLogScope.h"
#include "connectivity/get.h"
#include "connectivity/sdk/MapExtractor.h"
#include "connectivity/sdk/MessageText.h"
#include "core/ZavuvivivuImplementation.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

// The codec tests' harness, host and log scope.
using namespace com::veloq::zavuvivivu::testsupport;
using Texts = std::vector<std::string>;

// U+00E9 in UTF-8, two bytes. In ISO-8859-1 the same letter is the one byte e9 and in UTF-16BE the
// two bytes 00 e9, so the bytes that come out tell which conversion ran.
const std::string kEAcute = "\xc3\xa9";

// Answers "-" when the metadata has no charset, which keeps a missing entry apart from an empty
// one.
std::string charsetOf(const Message& message) {
  auto found = message.getMetadataMap().find(data_t("charset"));
  return found == message.getMetadataMap().end() ? "-" : get<std::string>(found->second);
}

// The charset becomes a string entry of the message's own metadata, where the codec looks before
// it falls back on its configured encoding.
Message withCharset(data_t payload, const char* charset) {
  map_t metadata;
  metadata[data_t("charset")] = data_t(charset);
  return Message(std::move(payload), std::move(metadata));
}

// A codec of config between two recording elements.
struct Codec {
  // The plugin name "ov" given here comes back in expected texts, such as "provided for ov" and
  // the log category.
  explicit Codec(const std::string& config)
      : codec(std::make_unique<OVStringCodec>(codecParameters("ov", yamlMap(config)))), harness(*codec) {}

  std::vector<Message> towardsTransport(Message message) { return harness.towardsTransport(std::move(message)); }
  std::vector<Message> towardsHost(Message message) { return harness.towardsHost(std::move(message)); }

  // The order of these two fields matters: codec is built first because harness is constructed
  // from *codec, and harness is destroyed first, while the codec it refers to still exists.
  std::unique_ptr<OVStringCodec> codec;
  CodecHarness harness;
};

// Builds a codec only to see whether the constructor throws; an empty answer stands for an
// accepted configuration.
std::string constructionFailure(const std::string& config) {
  return failureOf([&] { OVStringCodec codec(codecParameters("ov", yamlMap(config))); });
}

// The nullTerminated rows show what counts as true: TRUE and the quoted 'true' do, while yes, ~
// and [1] do not and therefore pass beside ISO-8859-1. The misspelt key is reported because it is
// still in the config after the known keys were taken out. A bare "metadata" is refused by
// parseField, as no path follows it.
TEST(OVStringCodec, ConfigurationIsCheckedAtConstruction) {
  const struct {
    const char* config;
    const char* failure;
  } cases[] = {
      {"{}", ""},
      {"encoding: utf8\nnullTerminated: true\n", ""},
      {"encoding: Utf_8\nnullTerminated: TRUE\n", ""},
      {"encoding: ISO-8859-1\nnullTerminated: yes\n", ""},  // silently false
      {"encoding: ISO-8859-1\nnullTerminated: ~\n", ""},
      {"encoding: ISO-8859-1\nnullTerminated: [1]\n", ""},
      {"encoding: ISO-8859-1\nnullTerminated: 'true'\n",
       "Ignored nullTerminated configuration option because non-UTF-8 encoding option 'ISO-8859-1' is provided"},
      {"encoding: foo\n", "Invalid character set 'foo' is provided for encoding/decoding"},
      {"encoding: UTF-8\nnulTerminated: true\n", "Found unexpected items in the map 'OVStringCodec': 'nulTerminated' ; did you mean 'nullTerminated'?"},
      {"fields: [metadata]\n",
       "Invalid configuration 'metadata' provided for ov, should be metadata.<foo> or something similar"},
  };
  for (const auto& c : cases) EXPECT_EQ(constructionFailure(c.config), c.failure) << c.config;
}

// Each row makes a round trip. With nullTerminated, "ab" leaves as 61 62 00 and comes back as
// "ab", because decoding stops at the zero byte; the empty text leaves as that single byte.
// Expected texts with a zero byte are built with an explicit length, since a plain literal would
// be cut at the zero.
TEST(OVStringCodec, UTF8IsCopiedAsItStandsWithAZeroByteWhenAsked) {
  const struct {
    const char* config;
    std::string text;
    std::string bytes;
  } cases[] = {
      {"{}", "a" + kEAcute, "a" + kEAcute},
      {"{}", "", ""},
      {"{}", "\xff\xfe", "\xff\xfe"},  // not validated
      {"encoding: utf8\nnullTerminated: true\n", "ab", std::string("ab\0", 3)},
      {"nullTerminated: TRUE\n", "", std::string(1, '\0')},
      {"encoding: ISO-8859-1\nnullTerminated: yes\n", "ab", "ab"},
  };
  for (const auto& c : cases) {
    Codec codec(c.config);
    auto out = codec.towardsTransport(Message(data_t(c.text)));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(bytesOf(out[0].getPayload()), c.bytes) << c.config;
    // The copied metadata carries the charset written on the way out, so the return trip decodes
    // by the message's own charset and not just by the codec's default.
    auto back = codec.towardsHost(Message(bufferOf(c.bytes), out[0].getMetadataMap().copy()));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(get<std::string>(back[0].getPayload()), c.text) << c.config;
  }
  Codec codec("{}");
  auto out = codec.towardsTransport(Message(data_t("x")));
  EXPECT_EQ(charsetOf(out.at(0)), "UTF-8");
  // A zero byte ends a decoded text.
  out = codec.towardsHost(Message(bufferOf(std::string("a\0b", 3))));
  EXPECT_EQ(get<std::string>(out.at(0).getPayload()), "a");
  // Decoding adds no charset to a message that came without one, whereas encoding has just named
  // UTF-8.
  EXPECT_EQ(charsetOf(out.at(0)), "-");
}

TEST(OVStringCodec, OtherCharacterSetsConvertThroughICU) {
  Codec codec("encoding: ISO-8859-1\n");
  auto out = codec.towardsTransport(Message(data_t(kEAcute)));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(bytesOf(out[0].getPayload()), "\xe9");
  EXPECT_EQ(charsetOf(out[0]), "ISO-8859-1");
  auto back = codec.towardsHost(Message(bufferOf("\xe9"), out[0].getMetadataMap().copy()));
  EXPECT_EQ(get<std::string>(back.at(0).getPayload()), kEAcute);
  EXPECT_EQ(charsetOf(back.at(0)), "ISO-8859-1");
  // What the set cannot hold becomes its substitute; bytes that are no
  // UTF-8 become U+FFFD.
  out = codec.towardsTransport(Message(data_t("\xe2\x82\xac")));
  // The three bytes sent are one character, U+20AC, so one substitute byte comes out and not
  // three.
  EXPECT_EQ(bytesOf(out.at(0).getPayload()), "\x1a");
  Codec utf16("encoding: UTF-16BE\n");
  // The unit d8 00 is a high surrogate that needs a low one after it, but 00 41 is the letter A.
  // The lone half is replaced and A is still read, so one bad unit does not swallow its neighbour.
  back = utf16.towardsHost(Message(bufferOf(std::string("\xd8\x00\x00\x41", 4))));
  // The literal is in two parts because A is a hex digit: written together, \xbdA would be read as
  // one escape.
  EXPECT_EQ(get<std::string>(back.at(0).getPayload()), "\xef\xbf\xbd" "A");
  // A long text fits its area.
  const std::string longText(70000, 'x');
  out = codec.towardsTransport(Message(data_t(longText)));
  // Compares all 70000 characters, so a result cut at some fixed size would show.
  EXPECT_EQ(bytesOf(out.at(0).getPayload()), longText);
}

TEST(OVStringCodec, AMessagesOwnCharsetWinsInBothDirections) {
  Codec codec("encoding: ISO-8859-1\n");
  auto out = codec.towardsTransport(withCharset(data_t("A" + kEAcute), "UTF-16BE"));
  ASSERT_EQ(out.size(), 1u);
  // Two bytes a character, high byte first: 00 41 for A and 00 e9 for the accented letter. The
  // configured ISO-8859-1 would have given 41 e9.
  EXPECT_EQ(bytesOf(out[0].getPayload()), std::string("\0A\0\xe9", 4));
  EXPECT_EQ(charsetOf(out[0]), "UTF-16BE");
  auto back = codec.towardsHost(withCharset(bufferOf(std::string("\0A\0\xe9", 4)), "UTF-16BE"));
  EXPECT_EQ(get<std::string>(back.at(0).getPayload()), "A" + kEAcute);
  EXPECT_EQ(charsetOf(back.at(0)), "UTF-16BE");
  // The same set by another name uses the codec's own converter.
  back = codec.towardsHost(withCharset(bufferOf("\xe9"), "iso88591"));
  EXPECT_EQ(get<std::string>(back.at(0).getPayload()), kEAcute);
  out = codec.towardsTransport(withCharset(data_t(kEAcute), "utf8"));
  // Although the codec is set to ISO-8859-1, the message's "utf8" keeps the two bytes c3 a9 as
  // they are.
  EXPECT_EQ(bytesOf(out.at(0).getPayload()), kEAcute);
  // The charset keeps the spelling the message came with; it is not rewritten to "UTF-8".
  EXPECT_EQ(charsetOf(out.at(0)), "utf8");
}

// Each row breaks one condition: a known charset, a string towards the transport, a buffer towards
// the host, a charset that is itself a string. The expected line is put together on the way out:
// the conversion gives the reason, the field handling puts "Field 'payload' : " before it, and
// handleException adds the message and drops it.
TEST(OVStringCodec, AValueThatCannotBeConvertedDropsItsMessageOnly) {
  PluginLogScope log;
  Codec codec("{}");
  struct {
    bool towardsTransport;
    Message message;
    const char* reason;
  } cases[] = {
      {true, withCharset(data_t("x"), "nosuch"), "Invalid character set 'nosuch' is provided for encoding/decoding"},
      {false, withCharset(bufferOf("x"), "nosuch"), "Invalid character set 'nosuch' is provided for encoding/decoding"},
      {true, Message(bufferOf("x")), "Incorrect type in get (you asked for string but it's actually buffer)"},
      {false, Message(data_t("x")), "Incorrect type in get (you asked for buffer but it's actually string)"},
      {true, Message(data_t("x"), map_t{{data_t("charset"), data_t(5L)}}),
       "Incorrect type in get (you asked for string but it's actually integer)"},
  };
  for (auto& c : cases) {
    // Cleared for each row, so that the comparison below demands exactly one line from this
    // message.
    log.clear();
    // Taken before the message is moved into the codec. The log line prints the message after the
    // failure, so equal texts also show that the failed conversion left it as it came.
    const std::string text = to_string(c.message);
    auto out = c.towardsTransport ? codec.towardsTransport(std::move(c.message)) : codec.towardsHost(std::move(c.message));
    EXPECT_TRUE(out.empty()) << c.reason;
    EXPECT_EQ(log.at(TRW_LOG_WARN), Texts{"<connectivity.ov.c> Error while transforming message: Field 'payload' : " +
                                          std::string(c.reason) + "; " + text + " will be dropped."});
    // The codec goes on with the next message.
    EXPECT_EQ(codec.towardsTransport(Message(data_t("y"))).size(), 1u);
  }
  // An empty buffer is the empty text whatever its charset says.
  auto out = codec.towardsHost(withCharset(bufferOf(""), "nosuch"));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(get<std::string>(out[0].getPayload()), "");
}

// A form that the HTTP transport read into a map is not text: it is dropped
// with a line that says so and how to send text, the first since the last
// summary of the log's coalesced lines in full and the others counted in the
// next summary (or in the codec's last, when it goes); a map of another kind
// keeps the generic failure, and a codec that converts fields inside the map
// converts them.
TEST(OVStringCodec, AFormBodyTowardsTheHostIsDroppedWithALineThatSaysHowToSendText) {
  // Both payload fields sit in a map, f as a buffer so that the last case can decode it by its
  // path. Only the content type differs between calls.
  const auto form = [](const char* contentType) {
    map_t fields;
    fields[data_t("Order(\"o2\",\"A\",20)")] = data_t("");
    fields[data_t("f")] = bufferOf("file");
    map_t metadata;
    metadata[data_t("contentType")] = data_t(contentType);
    return Message(data_t(std::move(fields)), std::move(metadata));
  };
  for (const char* type : {"application/x-www-form-urlencoded", "multipart/form-data"}) {
    PluginLogScope log;
    const std::string named = "<connectivity.ov.c> Dropped a body that came form-encoded (Content-Type: " +
                              std::string(type) +
                              "), which arrives as a map of its fields, where this codec expects text; send the body "
                              "as text, with the header Content-Type: text/plain";
    const auto summary = [](int more) {
      return "<connectivity.ov.c> Dropped a body that came form-encoded: " + std::to_string(more) +
             " more since the last summary";
    };
    {
      // The inner scope ends the codec's life before the last log check, as its end writes the
      // final summary. Of the first three drops one is named and two are counted, giving
      // summary(2); of the next two one is named and one is left for the codec's end, giving
      // summary(1).
      Codec codec("{}");
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(codec.towardsHost(form(type)).empty()) << type;
      EXPECT_EQ(log.at(TRW_LOG_WARN), Texts{named});
      com::veloq::logging::CoalescedLine::summariseAll();
      EXPECT_EQ(log.at(TRW_LOG_WARN), (Texts{named, summary(2)}));
      // A summary with nothing counted writes nothing; the next drop is
      // named again.
      com::veloq::logging::CoalescedLine::summariseAll();
      for (int i = 0; i < 2; ++i) EXPECT_TRUE(codec.towardsHost(form(type)).empty()) << type;
    }
    EXPECT_EQ(log.at(TRW_LOG_WARN), (Texts{named, summary(2), named, summary(1)}));
  }
  PluginLogScope log;
  Codec codec("{}");
  // The payload is the same map as before, so the content type alone decides between the form line
  // and the generic failure.
  Message other = form("application/json");
  const std::string text = to_string(other);
  EXPECT_TRUE(codec.towardsHost(std::move(other)).empty());
  EXPECT_EQ(log.at(TRW_LOG_WARN), Texts{"<connectivity.ov.c> Error while transforming message: Field 'payload' : "
                                        "Incorrect type in get (you asked for buffer but it's actually map); " +
                                        text + " will be dropped."});
  // Given as a single text rather than a list, which the configuration also accepts. The path
  // leads to the buffer inside the map, so the map itself is never taken for text and the message
  // is kept.
  Codec fields("fields: payload.f");
  auto out = fields.towardsHost(form("multipart/form-data"));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(get<std::string>(get<map_t>(out[0].getPayload()).find(data_t("f"))->second), "file");
}

TEST(OVStringCodec, AConversionThatFailsNamesBothSetsAndICUsError) {
  Codec codec("{}");
  auto latin = OVStringCodec::getUConverter("ISO-8859-1");
  auto utf8 = OVStringCodec::getUConverter("UTF-8");
  // A source converter that stops at bytes it cannot read (the codec's own
  // substitute them).
  auto strict = OVStringCodec::getUConverter("UTF-8");
  // Must start as U_ZERO_ERROR: ICU functions do nothing when the status they are given already
  // holds a failure.
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(strict.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ASSERT_TRUE(U_SUCCESS(status));
  try {
    // The target converter comes before the source, as the "from 'UTF-8' to 'ISO-8859-1'" below
    // confirms. The letter a is readable, but ff can never occur in UTF-8, so the stop callback
    // ends the conversion there.
    codec.codec->convertBetweenCharsets(true, latin.get(), strict.get(), "a\xff", 2);
    ADD_FAILURE() << "converted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unable to convert from 'UTF-8' to 'ISO-8859-1' because of U_ILLEGAL_CHAR_FOUND");
  }
  // With false, the direction towards the host, the result is a string rather than a buffer.
  data_t converted = codec.codec->convertBetweenCharsets(false, utf8.get(), latin.get(), "\xe9", 1);
  EXPECT_EQ(get<std::string>(converted), kEAcute);
  // Owns a converter opened for a name other than the codec's, because getCurrentConverter answers
  // with a plain pointer that must stay valid while it is used. It stays null when the codec's own
  // converter serves.
  vq_freed_ptr<UConverter> temporary;
  // Names compare loosely, but an alias is another name.
  EXPECT_EQ(OVStringCodec::getCurrentConverter("iso_8859_1", "ISO-8859-1", latin.get(), temporary), latin.get());
  EXPECT_EQ(temporary, nullptr);
  EXPECT_NE(OVStringCodec::getCurrentConverter("latin1", "ISO-8859-1", latin.get(), temporary), latin.get());
  EXPECT_NE(temporary, nullptr);
  // A matching name without a converter behind it throws instead of answering null.
  EXPECT_THROW(OVStringCodec::getCurrentConverter("iso_8859_1", "ISO-8859-1", nullptr, temporary), std::runtime_error);
}

TEST(OVStringCodec, MetadataFieldsAreConvertedInPlace) {
  // Seven entries: adding "charset" as the eighth grows the metadata's
  // table while the value being converted lives in it.
  Codec codec(
      "encoding: ISO-8859-1\n"
      "fields: [metadata.a, metadata.b, metadata.c, metadata.d, metadata.e, metadata.f, metadata.g]\n");
  map_t metadata;
  for (const char* key : {"a", "b", "c", "d", "e", "f", "g"}) metadata[data_t(key)] = data_t(kEAcute);
  // data_t() is no payload at all, so the batch loop takes the null-payload transform, which keeps
  // the message without looking at the configured fields.
  auto out = codec.towardsTransport(Message(data_t(), std::move(metadata)));
  ASSERT_EQ(out.size(), 1u);
  // An empty payload leaves the message alone.
  EXPECT_EQ(get<std::string>(out[0].getMetadataMap()[data_t("a")]), kEAcute);
  // The map was moved into the first message, so it is assigned afresh before it is filled again.
  metadata = map_t();
  for (const char* key : {"a", "b", "c", "d", "e", "f", "g"}) metadata[data_t(key)] = data_t(kEAcute);
  out = codec.towardsTransport(Message(data_t("p"), std::move(metadata)));
  ASSERT_EQ(out.size(), 1u);
  // Checks all seven, since the table may grow while any one of them is being converted.
  for (const char* key : {"a", "b", "c", "d", "e", "f", "g"}) {
    EXPECT_EQ(bytesOf(out[0].getMetadataMap()[data_t(key)]), "\xe9") << key;
  }
  // The charset is written even though only metadata values were converted.
  EXPECT_EQ(charsetOf(out[0]), "ISO-8859-1");
}

// The accented letter at the end makes the two forms differ in length, 3002 bytes in UTF-8 and
// 3001 in ISO-8859-1, so text that skipped conversion cannot pass for converted text.
TEST(OVStringCodec, TheTwoDirectionsMayConvertAtOnce) {
  Codec codec("encoding: ISO-8859-1\n");
  constexpr int kRounds = 200;
  const std::string text = std::string(3000, 'a') + kEAcute;
  const std::string latin = std::string(3000, 'a') + "\xe9";
  // Plain ints are enough: sent is written by the second thread alone and read after join, and
  // received stays on this thread.
  int sent = 0;
  int received = 0;
  std::thread transportwards([&] {
    for (int i = 0; i < kRounds; ++i) {
      auto out = codec.towardsTransport(Message(data_t(text)));
      if (out.size() == 1 && bytesOf(out[0].getPayload()) == latin) ++sent;
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    auto out = codec.towardsHost(Message(bufferOf(latin)));
    if (out.size() == 1 && get<std::string>(out[0].getPayload()) == text) ++received;
  }
  // Must come before the checks, since it is what makes the other thread's count visible here.
  transportwards.join();
  EXPECT_EQ(sent, kRounds);
  EXPECT_EQ(received, kRounds);
}

using OVStringCodecInTheHost = com::veloq::zavuvivivu::testsupport::CodecHostTest;

TEST_F(OVStringCodecInTheHost, IsLoadedFromItsLibraryByAChainDefinition) {
  // The engine's threads log meanwhile: the process logger stays theirs.
  HostLoadedCodec chain(engine().getEnvironment(), VQ_PLUGIN_DIRECTORY, "ov-transport", "OVStringCodec",
                        "{encoding: ISO-8859-1}");
  std::vector<Message> batch;
  batch.emplace_back(data_t(kEAcute));
  chain.codec().sendBatchTowardsTransport(batch.data(), batch.data() + batch.size());
  // The batch is converted in place, so the caller's array now holds the encoded buffer, and the
  // next call sends that same message back.
  EXPECT_EQ(bytesOf(batch[0].getPayload()), "\xe9");
  chain.codec().sendBatchTowardsHost(batch.data(), batch.data() + batch.size());
  // The recorder shows a buffer as "?".
  EXPECT_EQ(chain.next().texts(), (Texts{"transport ?", "host " + kEAcute}));
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
