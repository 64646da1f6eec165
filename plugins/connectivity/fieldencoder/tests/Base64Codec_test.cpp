/*
 * Tests the codec from the inside out. The first tests call the static encode and decode directly,
 * through helpers that trade strings for buffers. The next ones drive a codec object through
 * CodecHarness, to see which fields are converted and what becomes of a message that fails. The
 * last has the host load the codec from its library as part of a chain. Expected failures are
 * compared as whole texts, so a change of wording in the codec or in the classes below it shows up
 * here.
 */
#include "Base64Codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodecHarness.h"
#include "PluginLogScope.h"
#include "core/ZavuvivivuImplementation.h"
#include "connectivity/get.h"
#include "connectivity/sdk/MapExtractor.h"
#include "connectivity/sdk/MessageText.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

// The codec tests' harness, host and log scope.
using namespace com::veloq::zavuvivivu::testsupport;
using Texts = std::vector<std::string>;

// Goes through std::string so that the cases can hold NUL and high bytes; the length is passed
// along and no terminator is looked for.
std::string encoded(const std::string& bytes) {
  return Base64Codec::encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string decoded(const std::string& text) {
  buffer_t buffer = Base64Codec::decode(text.data(), text.size());
  return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

// What decoding text fails with, "" when it does not.
std::string decodeFailure(const std::string& text) {
  // The decoded string is thrown away, as only the exception matters here.
  return failureOf([&] { decoded(text); });
}

TEST(Base64Codec, EncodesInLinesOfSeventySixWithPaddingLast) {
  // 57 bytes are 19 groups of three and fill one line of 76 characters exactly, so the cases
  // around this length show when a line feed is written and when it is not.
  const std::string line57(57, 'x');
  const std::string line76 = encoded(line57);
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"A", "QQ=="},
      {"AB", "QUI="},
      {"ABC", "QUJD"},
      {std::string("\0\xff\x10", 3), "AP8Q"},
      {std::string(56, 'x'), line76.substr(0, 72) + "eHg="},
      {line57, line76},
      {line57 + "x", line76 + "\neA=="},
      {line57 + line57, line76 + "\n" + line76},
      {line57 + line57 + "xx", line76 + "\n" + line76 + "\neHg="},
  };
  // The longer expectations are put together from line76, which comes from the encoder itself, so
  // its own shape is checked separately.
  EXPECT_EQ(line76.size(), 76u);
  EXPECT_EQ(line76.find('\n'), std::string::npos);
  for (const auto& c : cases) {
    EXPECT_EQ(encoded(c.bytes), c.text) << c.bytes.size() << " bytes";
    // Each expected text is also decoded, which covers line feeds inside the text as well as the
    // padding.
    EXPECT_EQ(decoded(c.text), c.bytes) << c.text;
  }
}

TEST(Base64Codec, EveryLengthAndByteComesBack) {
  std::string bytes;
  // The byte is added at the end of each round, so round i tests a length of i, from 0 to 399.
  for (int i = 0; i < 400; ++i) {
    const std::string text = encoded(bytes);
    // A step of 77 is 76 characters and their line feed. The size test comes first in the
    // condition below, so the last line is never indexed past its end.
    for (size_t line = 0; line < text.size(); line += 77) {
      EXPECT_TRUE(line + 76 >= text.size() || text[line + 76] == '\n') << i;
    }
    EXPECT_TRUE(text.empty() || text.back() != '\n') << i;
    ASSERT_EQ(decoded(text), bytes) << i;
    // 7 is odd, so i * 7 + 3 takes all 256 byte values, modulo 256, in any 256 rounds in a row.
    bytes.push_back(static_cast<char>(i * 7 + 3));
  }
}

// White space is dropped wherever these cases put it, but a tab still counts towards the length:
// "QQ\t=" passes with one pad, while "QQ=" in the next test fails.
TEST(Base64Codec, DecodingSkipsBlanksLineEndsAndWhiteSpace) {
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"Q Q = =", "A"},       {"QQ==\r\n", "A"},      {"QQ=\n=", "A"},      {"QQ\t=", "A"},
      {"QU\nJD", "ABC"},      {"Q\vUJD\t\f=\r", "ABC"}, {"  ", ""},          {"", ""},
      {"QR==", "A"},  // the bits left over are dropped
      {"QUJDRA==", "ABCD"},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded(c.text), c.bytes) << c.text;
}

TEST(Base64Codec, MalformedTextFailsWithTheFirstFaultFound) {
  // The order of the checks decides the message: first the shape, then the number of pads, then
  // the alphabet. "Q!=" has three characters and fails on its length, while "Q!==" has four and
  // gets as far as the "!".
  const struct {
    const char* text;
    const char* failure;
  } cases[] = {
      {"QQ", "Invalid base64 input received"},
      {"QQ=", "Invalid base64 input received"},
      {"QQ==QQ==", "Invalid base64 input received"},
      {"QQ=Q", "Invalid base64 input received"},
      {"Q!=", "Invalid base64 input received"},  // the length before the alphabet
      {"Q===", "Invalid number of pad bits found"},
      {"====", "Invalid number of pad bits found"},
      {"Q!==", "attempt to decode a value not in base64 char set"},
      {"-_==", "attempt to decode a value not in base64 char set"},  // the URL-safe alphabet
      {"QU\xc3\xa9", "attempt to decode a value not in base64 char set"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeFailure(c.text), c.failure) << c.text;
}

TEST(Base64Codec, ConvertsBuffersTowardsTheTransportAndTextTowardsTheHost) {
  // With an empty configuration the payload is what gets converted.
  Base64Codec codec(codecParameters("b64", map_t()));
  CodecHarness harness(codec);
  std::vector<Message> batch;
  batch.emplace_back(bufferOf("A"));
  batch.emplace_back(bufferOf(""));
  auto out = harness.towardsTransport(std::move(batch));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(get<std::string>(out[0].getPayload()), "QQ==");
  EXPECT_EQ(get<std::string>(out[1].getPayload()), "");
  // The batch was moved from, so it is cleared to a known state before it is filled again.
  batch.clear();
  batch.emplace_back(data_t("QUJD"));
  batch.emplace_back(data_t(""));
  out = harness.towardsHost(std::move(batch));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(bytesOf(out[0].getPayload()), "ABC");
  EXPECT_EQ(bytesOf(out[1].getPayload()), "");
}

TEST(Base64Codec, AMessageThatFailsIsDroppedWithAWarningAndTheRestGoOn) {
  PluginLogScope log;
  Base64Codec codec(codecParameters("b64", map_t()));
  CodecHarness harness(codec);
  const struct {
    bool towardsTransport;
    // A function and not a value, so that each case makes its payload afresh when its turn comes.
    data_t (*payload)();
    const char* reason;
  } cases[] = {
      {false, [] { return data_t("QQ"); }, "Field 'payload' : Invalid base64 input received"},
      {false, [] { return bufferOf("QQ=="); },
       "Field 'payload' : Incorrect type in get (you asked for string but it's actually buffer)"},
      {false, [] { return data_t(7L); },
       "Field 'payload' : Incorrect type in get (you asked for string but it's actually integer)"},
      {true, [] { return data_t("A"); },
       "Field 'payload' : Incorrect type in get (you asked for buffer but it's actually string)"},
  };
  for (const auto& c : cases) {
    // One log scope serves all cases, and the warnings of the case before must not count.
    log.clear();
    std::vector<Message> batch;
    batch.emplace_back(c.payload());
    // Taken before the batch is moved away, because the warning quotes the message as it went in.
    const std::string text = to_string(batch[0]);
    // A good message behind the bad one, in the form its direction expects, shows that the batch
    // goes on after a failure.
    batch.emplace_back(c.towardsTransport ? bufferOf("A") : data_t("QQ=="));
    auto out = c.towardsTransport ? harness.towardsTransport(std::move(batch)) : harness.towardsHost(std::move(batch));
    ASSERT_EQ(out.size(), 1u) << c.reason;
    EXPECT_EQ(c.towardsTransport ? get<std::string>(out[0].getPayload()) : bytesOf(out[0].getPayload()),
              c.towardsTransport ? "QQ==" : "A");
    // The whole list is compared, so a second warning would fail the test too.
    EXPECT_EQ(log.at(TRW_LOG_WARN), Texts{"<connectivity.b64.c> Error while transforming message: " +
                                          std::string(c.reason) + "; " + text + " will be dropped."});
  }
}

TEST(Base64Codec, OnlyTheConfiguredFieldsAndTypesAreConverted) {
  // payload.q is configured but in no message, and payload.r is in the messages but not
  // configured; neither may cause a failure or a change.
  Base64Codec codec(codecParameters("b64", yamlMap("eventTypes: [E]\nfields: [metadata.m, payload.p, payload.q]\n")));
  CodecHarness harness(codec);
  auto message = [](const char* type) {
    map_t metadata;
    metadata[data_t("m")] = data_t("QUJD");
    if (type != nullptr) metadata[data_t("trw.type")] = data_t(type);
    map_t payload;
    payload[data_t("p")] = data_t("QQ==");
    payload[data_t("r")] = data_t("QQ==");
    return Message(data_t(std::move(payload)), std::move(metadata));
  };
  std::vector<Message> batch;
  batch.push_back(message("E"));
  batch.push_back(message("F"));
  batch.push_back(message(nullptr));
  // "Q" could not be decoded, having only one character, so its coming out untouched shows that it
  // was not tried.
  batch.emplace_back(data_t(), map_t{{data_t("trw.type"), data_t("E")}, {data_t("m"), data_t("Q")}});
  auto out = harness.towardsHost(std::move(batch));
  ASSERT_EQ(out.size(), 4u);
  const map_t& payload = get<const map_t&>(out[0].getPayload());
  EXPECT_EQ(bytesOf(out[0].getMetadataMap()[data_t("m")]), "ABC");
  EXPECT_EQ(bytesOf(payload.find(data_t("p"))->second), "A");
  EXPECT_EQ(get<std::string>(payload.find(data_t("r"))->second), "QQ==");
  // The message of another type and the one without a type are compared with newly built ones,
  // which covers metadata and payload at once.
  for (size_t i : {1, 2}) EXPECT_EQ(to_string(out[i]), to_string(message(i == 1 ? "F" : nullptr)));
  // An empty payload passes unchanged, metadata fields and all.
  EXPECT_EQ(get<std::string>(out[3].getMetadataMap()[data_t("m")]), "Q");
}

// The first two cases leave a key that nobody reads, one of them a near miss of "eventTypes". The
// third has a known key whose value names no field inside the metadata.
TEST(Base64Codec, AnyOtherConfigurationKeyFailsConstruction) {
  const struct {
    const char* config;
    const char* failure;
  } cases[] = {
      {"eventType: E\n", "Found unexpected items in the map 'Base64Codec': 'eventType' "},
      {"fields: payload\nx: 1\n", "Found unexpected items in the map 'Base64Codec': 'x' "},
      {"fields: [metadata]\n",
       "Invalid configuration 'metadata' provided for b64, should be metadata.<foo> or something similar"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { Base64Codec codec(codecParameters("b64", yamlMap(c.config))); }), c.failure) << c.config;
  }
}

using Base64CodecInTheHost = com::veloq::zavuvivivu::testsupport::CodecHostTest;

TEST_F(Base64CodecInTheHost, IsLoadedFromItsLibraryByAChainDefinition) {
  // The engine's threads log meanwhile: the process logger stays theirs.
  HostLoadedCodec chain(engine().getEnvironment(), VQ_PLUGIN_DIRECTORY, "fieldencoder", "Base64Codec", "{fields: metadata.blob}");
  // The codec sits between two interstitials that the definition did not ask for.
  EXPECT_EQ(chain.codecNames(), (Texts{"veloq.interstitial", "codec", "veloq.interstitial"}));
  std::vector<Message> batch;
  batch.emplace_back(data_t("p"), map_t{{data_t("blob"), bufferOf("ABC")}});
  // The batch is passed as a pointer range and changed in place, so the result is read from batch
  // itself.
  chain.codec().sendBatchTowardsTransport(batch.data(), batch.data() + batch.size());
  EXPECT_EQ(to_string(batch[0].getMetadataMap()), "{blob:QUJD}");
  batch.clear();
  batch.emplace_back(data_t("q"), map_t{{data_t("blob"), data_t("QQ")}});
  batch.emplace_back(data_t("r"), map_t{{data_t("blob"), data_t("QQ==")}});
  chain.codec().sendBatchTowardsHost(batch.data(), batch.data() + batch.size());
  // The message whose field is no Base64 text is dropped.
  EXPECT_EQ(chain.next().texts(), (Texts{"transport p", "host r"}));
  // The message that was second is now at the front: its "QQ==" gives "A", where the "QQ" of the
  // first would have failed.
  EXPECT_EQ(bytesOf(batch[0].getMetadataMap()[data_t("blob")]), "A");
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
