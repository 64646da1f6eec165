// The payload and timestamp forms of the semantic mapper: the string
// payload read and written, the dictionary payload and the timestamps
// dictionary.
#include "SemanticMapperPayload.h"

#include <gtest/gtest.h>

#include <string>

#include "support/MapperTestSupport.h"
#include "vqiaf/vq_evp.h"

namespace {

using vqiaf_test::eventOf;
using vqiaf_test::Fields;
using vqiaf_test::fieldsOf;

template <typename Append, typename Source>
std::string appended(Append append, Source* source) {
  return vqiaf_test::bufferText([&](CStringBuffer* out) { append(source, out); });
}

TEST(ParsePayload, PairsBareKeysAndEscapes) {
  struct Case {
    const char* payload;
    Fields fields;
    const char* fault;
  };
  const Case cases[] = {
      {"a=1;b;c=x\\;y", {{"a", "1"}, {"b", "<null>"}, {"c", "x;y"}}, nullptr},
      {"a=1;b", {{"a", "1"}, {"b", "<null>"}}, nullptr},
      {"e=;f=", {{"e", ""}, {"f", ""}}, nullptr},
      {"k\\=1\\;\\\\=v\\=\\\\;", {{"k=1;\\", "v=\\"}}, nullptr},
      {"a=1;a=2;", {{"a", "2"}}, nullptr},
      {"", {}, nullptr},
      {"a=1;b=x\\qy;c=3", {{"a", "1"}}, "Invalid escape code"},
      {"k\\n=1", {}, "Invalid escape code"},
  };
  for (const Case& c : cases) {
    VQ_NormalisedEvent* event = VQ_NormalisedEvent_ctor();
    const char* fault = parsePayload(c.payload, event);
    EXPECT_STREQ(fault, c.fault) << c.payload;
    EXPECT_EQ(fieldsOf(event), c.fields) << c.payload;
    VQ_NormalisedEvent_dtor(event);
  }
}

TEST(AppendVeloqEventPayload, EscapedForTheEngineStringAndReadBack) {
  vqiaf_test::CapturedLog log;
  VQ_NormalisedEvent* event = eventOf({{"a", "x;y\\z"}, {"b", "<null>"}, {"q\"uote", "say \"hi\"\n"}, {"bad=key", "1"},
                                       {"bad;key", "2"}});
  const std::string payload = appended(appendVeloqEventPayload, event);
  EXPECT_TRUE(log.has("Found invalid key \"bad=key\" in event - key contains invalid characters"));
  EXPECT_TRUE(log.has("Found invalid key \"bad;key\" in event - key contains invalid characters"));
  // Inside a quoted engine string the text reads back, after the engine's
  // own unescaping, as the same pairs.
  const std::string quoted = "E(\"" + payload + "\")";
  const char* cursor = nullptr;
  vq_evpInit(&cursor, quoted.c_str());
  CStringBuffer name;
  CStringBuffer value;
  vq_strbufInit(&name, 0);
  vq_strbufInit(&value, 0);
  ASSERT_EQ(vq_evpGetName(&cursor, &name), 0);
  ASSERT_EQ(vq_evpGetString(&cursor, &value), nullptr) << payload;
  VQ_NormalisedEvent* back = VQ_NormalisedEvent_ctor();
  EXPECT_EQ(parsePayload(vq_strbufGetString(&value), back), nullptr);
  EXPECT_EQ(fieldsOf(back), (Fields{{"a", "x;y\\z"}, {"b", "<null>"}, {"q\"uote", "say \"hi\"\n"}}));
  vq_strbufDestroy(&name, true);
  vq_strbufDestroy(&value, true);
  VQ_NormalisedEvent_dtor(back);
  VQ_NormalisedEvent_dtor(event);
}

TEST(DictPayload, WrittenAndReadBack) {
  VQ_NormalisedEvent* event = eventOf({{"a", "1"}, {"b", "<null>"}, {"c", "x\"y"}});
  const std::string dictionary = appended(appendVeloqEventDictPayload, event);
  EXPECT_EQ(dictionary.front(), '{');
  EXPECT_EQ(dictionary.back(), '}');
  EXPECT_NE(dictionary.find("\"c\":\"x\\\"y\""), std::string::npos) << dictionary;
  VQ_NormalisedEvent* back = eventOf({{"a", "old"}, {"z", "kept"}});
  EXPECT_EQ(parseDictPayload(dictionary.c_str(), back), 0);
  EXPECT_EQ(fieldsOf(back), (Fields{{"a", "1"}, {"b", ""}, {"c", "x\"y"}, {"z", "kept"}}));
  VQ_NormalisedEvent_dtor(back);
  VQ_NormalisedEvent_dtor(event);
}

TEST(Timestamps, DictionaryTextBothWays) {
  VQ_TimestampSet* set = VQ_TimestampSet_ctor();
  EXPECT_EQ(appended(appendVeloqTimestamps, set), "");
  EXPECT_EQ(appended(appendVeloqTimestamps, static_cast<VQ_TimestampSet*>(nullptr)), "");
  EXPECT_EQ(parseTimestamp("{1500:12.5, 1749:13.25}", set), 0);
  EXPECT_EQ(appended(appendVeloqTimestamps, set), "1500:12.500000, 1749:13.250000");
  EXPECT_DOUBLE_EQ(set->fn->findTime(set, 1749), 13.25);
  VQ_TimestampSet_dtor(set);
}

}  // namespace
