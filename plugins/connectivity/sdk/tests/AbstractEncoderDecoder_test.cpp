/*
 * Checks the field-converting codec base through a small subclass whose effect, a change of letter
 * case, is easy to see. Most tests call the single-message transforms or the constructor, where a
 * failure reaches the test as an exception. The batch test goes through sendBatchTowardsTransport,
 * where the same failure ends as a log entry.
 */
#include "connectivity/sdk/AbstractEncoderDecoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "PluginLogScope.h"
#include "connectivity/get.h"
#include "connectivity/sdk/MapExtractor.h"
#include "connectivity/sdk/MessageText.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

using com::veloq::zavuvivivu::testsupport::PluginLogScope;
using Texts = std::vector<std::string>;

// Upper-cases text fields towards the transport, lower-cases them towards
// the host; leaves the rest of the configuration for the test to read.
class CaseCodec : public AbstractEncoderDecoder {
 public:
  // The names p and c come back in the logger name connectivity.p.c that the batch test expects.
  // Both host handles are null, so no test may depend on them.
  explicit CaseCodec(const map_t& config)
      : AbstractEncoderDecoder(PluginConstructorParameters::CodecConstructorParameters("p", "c", config, nullptr,
                                                                                        nullptr)) {}
  void encodeFieldTowardsTransport(Message&, data_t& field) override { field = data_t(cased(field, true)); }
  void decodeFieldTowardsHost(Message&, data_t& field) override { field = data_t(cased(field, false)); }
  // Shows the base's own copy of the configuration, and so what the base constructor took out of
  // it.
  const map_t& remaining() const { return config; }

 private:
  static std::string cased(const data_t& field, bool upper) {
    // Throws for a field that is not a string; the failure tests rely on that text.
    std::string text = get<std::string>(field);
    for (char& c : text) c = static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
    return text;
  }
};

data_t texts(std::initializer_list<const char*> items) {
  list_t list;
  for (const char* item : items) list.emplace_back(item);
  return data_t(std::move(list));
}

map_t withFields(data_t fields) { return map_t{{data_t("fields"), std::move(fields)}}; }

// Holds a text inside a nested map (a.b), a text at the top (s) and a list (l), so that a path can
// reach a text or run into something it cannot enter.
data_t payloadMap(const char* deep = "deep", const char* top = "top") {
  return data_t(map_t{{data_t("a"), data_t(map_t{{data_t("b"), data_t(deep)}})},
                      {data_t("s"), data_t(top)},
                      {data_t("l"), texts({"x"})}});
}

TEST(SdkEncoderDecoder, ConvertsTheConfiguredFieldsOnly) {
  // A path that leads to no text changes nothing and still succeeds: payload.a on a bare text,
  // payload.s.b through a text, payload.l.x through a list, payload.a.z to an absent key.
  // payload.7 does not match the integer key 7. Listing metadata.x twice gives M whether it is
  // converted once or twice.
  struct Case {
    data_t fields;
    Message message;
    Message expected;
  } cases[] = {
      {data_t(), Message(data_t("abc")), Message(data_t("ABC"))},
      {data_t("payload"), Message(data_t("abc")), Message(data_t("ABC"))},
      {data_t("payload.a"), Message(data_t("abc")), Message(data_t("abc"))},
      {data_t("payload.s"), Message(payloadMap()), Message(payloadMap("deep", "TOP"))},
      {data_t("payload.a.b"), Message(payloadMap()), Message(payloadMap("DEEP"))},
      {texts({"payload.s.b", "payload.l.x", "payload.a.z"}), Message(payloadMap()), Message(payloadMap())},
      {texts({"metadata.x", "metadata.x"}), Message(data_t("p"), map_t{{data_t("x"), data_t("m")}}),
       Message(data_t("p"), map_t{{data_t("x"), data_t("M")}})},
      {data_t("payload.7"), Message(data_t(map_t{{data_t(7), data_t("int key")}})),
       Message(data_t(map_t{{data_t(7), data_t("int key")}}))},
  };
  for (Case& c : cases) {
    // empty() is tested before fields is moved from; an empty value stands for a configuration
    // without the key.
    CaseCodec codec(c.fields.empty() ? map_t() : withFields(std::move(c.fields)));
    EXPECT_TRUE(codec.transformMessageTowardsTransport(c.message));
    EXPECT_EQ(c.message.getPayload(), c.expected.getPayload()) << to_string(c.message);
    EXPECT_EQ(c.message.getMetadataMap(), c.expected.getMetadataMap()) << to_string(c.message);
  }
}

TEST(SdkEncoderDecoder, DecodesTowardsTheHost) {
  // Braces, because CaseCodec codec(map_t()) would declare a function.
  CaseCodec codec{map_t()};
  Message message(data_t("ABC"));
  EXPECT_TRUE(codec.transformMessageTowardsHost(message));
  EXPECT_EQ(to_string(message.getPayload()), "abc");
}

// With eventTypes set, a message without trw.type is left alone just like one of an unlisted type,
// while the listed Trade is converted.
TEST(SdkEncoderDecoder, SelectsMessagesByEventType) {
  CaseCodec codec(map_t{{data_t("eventTypes"), texts({"Tick", "Trade"})}});
  struct Case {
    map_t metadata;
    const char* payload;
  } cases[] = {
      {map_t(), "abc"},
      {map_t{{data_t("trw.type"), data_t("Order")}}, "abc"},
      {map_t{{data_t("trw.type"), data_t("Trade")}}, "ABC"},
  };
  for (Case& c : cases) {
    Message message(data_t("abc"), std::move(c.metadata));
    codec.transformMessageTowardsTransport(message);
    EXPECT_EQ(to_string(message.getPayload()), c.payload);
  }
  // A type that is not text is an error and not a mismatch, and its text has no field prefix,
  // unlike a failed conversion.
  Message odd(data_t("abc"), map_t{{data_t("trw.type"), data_t(3)}});
  try {
    codec.transformMessageTowardsTransport(odd);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Incorrect type in get (you asked for string but it's actually integer)");
  }
}

TEST(SdkEncoderDecoder, FailedConversionsNameTheField) {
  struct Case {
    data_t fields;
    const char* expected;
  } cases[] = {
      {data_t(), "Field 'payload' : Incorrect type in get (you asked for string but it's actually integer)"},
      {data_t("payload"), "Field 'payload' : Incorrect type in get (you asked for string but it's actually integer)"},
      {data_t("metadata.n"), "Field 'metadata.n' : Incorrect type in get (you asked for string but it's actually "
                             "integer)"},
  };
  for (Case& c : cases) {
    CaseCodec codec(c.fields.empty() ? map_t() : withFields(std::move(c.fields)));
    // Payload and metadata entry are both integers, so each case fails at the field it names; with
    // no fields configured that is payload.
    Message message(data_t(1), map_t{{data_t("n"), data_t(2)}});
    try {
      codec.transformMessageTowardsTransport(message);
      ADD_FAILURE() << c.expected;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.expected);
    }
  }
}

TEST(SdkEncoderDecoder, AFailedFieldDropsTheMessageInABatch) {
  PluginLogScope log;
  CaseCodec codec(withFields(data_t("payload")));
  std::vector<Message> messages;
  messages.emplace_back(data_t("a"));
  messages.emplace_back(data_t(5));
  codec.sendBatchTowardsTransport(messages.data(), messages.data() + 2);
  EXPECT_EQ(to_string(messages[0].getPayload()), "A");
  // The whole list is compared, so the first message must have logged nothing at this level.
  EXPECT_EQ(log.at(TRW_LOG_WARN),
            Texts{"<connectivity.p.c> Error while transforming message: Field 'payload' : Incorrect type in get (you "
                  "asked for string but it's actually integer); Message<metadata={}, payload=5> will be dropped."});
}

TEST(SdkEncoderDecoder, BadFieldTextsFailConstruction) {
  // In the list case the valid payload comes first, which shows that later entries are checked
  // too. The integer 4 fails with the plain type error.
  struct Case {
    data_t fields;
    std::string expected;
  } cases[] = {
      {data_t(""), "Invalid configuration '' provided in fields"},
      {data_t("metadata"), "Invalid configuration 'metadata' provided for p, should be metadata.<foo> or something "
                           "similar"},
      {data_t("payload."), "Invalid configuration 'payload.' not valid"},
      {data_t("metadata..x"), "Invalid configuration 'metadata..x' not valid"},
      {data_t(".payload"), "Invalid configuration '.payload' provided. Field should start with either 'payload' or "
                           "'metadata'"},
      {data_t("Payload"), "Invalid configuration 'Payload' provided. Field should start with either 'payload' or "
                          "'metadata'"},
      {texts({"payload", "x"}), "Invalid configuration 'x' provided. Field should start with either 'payload' or "
                                "'metadata'"},
      {data_t(4), "Incorrect type in get (you asked for string but it's actually integer)"},
  };
  for (Case& c : cases) {
    try {
      // fields is passed in every case here, so the empty text reaches the constructor as a value.
      CaseCodec codec(withFields(std::move(c.fields)));
      ADD_FAILURE() << c.expected;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.expected);
    }
  }
}

TEST(SdkEncoderDecoder, TakesItsKeysOutOfTheConfiguration) {
  CaseCodec codec(map_t{{data_t("eventTypes"), data_t("Tick")}, {data_t("fields"), data_t("payload")},
                        {data_t("own"), data_t(1)}});
  EXPECT_EQ(to_string(codec.remaining()), "{own:1}");
  // The extractor refers to the codec's map, so codec has to outlive it.
  MapExtractor extractor(codec.remaining(), "CaseCodec");
  // Only the asking counts: the key is recorded whatever get returns, so the check finds nothing
  // left over.
  extractor.get<std::string>("own", "");
  EXPECT_NO_THROW(extractor.checkNoItemsRemaining());
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
