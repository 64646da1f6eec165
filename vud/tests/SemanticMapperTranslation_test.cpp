// The semantic mapper's translations: engine event texts to normalised
// events (fields, payloads, channels, candidates and their encoders) and
// normalised events to engine event texts (defaults, escaping, values that
// cannot be written, timestamps, payloads, the connection notices), and the
// engine's status request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/MapperTestSupport.h"
#include "vqiaf/VQ_EventTransport.h"
#include "vqiaf/vq_CodecManager.h"
#include "vqiaf/vq_TransportManager.h"

namespace {

using vqiaf_test::EngineEvent;
using vqiaf_test::eventElement;
using vqiaf_test::eventOf;
using vqiaf_test::eventually;
using vqiaf_test::Fields;
using vqiaf_test::RecordingEncoder;

// The rule lets a normalised event through to Order when its kind field equals order. Downstream
// cases meant for that entry therefore carry a kind field, while an event holding just s would go
// past it.
const std::string kAnyDown = "<downstream><id fields=\"kind\" test=\"==\" value=\"order\"/></downstream>";

// An order with every field type, a constant transport field, a payload
// and a channel field.
const std::string kOrder = eventElement(
    "name=\"Order\" package=\"com.acme\" encoder=\"C\" copyUnmappedToPayload=\"true\" transportChannel=\"chan\" "
    "breakDownstream=\"false\"",
    kAnyDown + "<upstream/>",
    "<map veloq=\"id\" transport=\"orderId\" type=\"integer\" default=\"0\"/>"
    "<map veloq=\"px\" transport=\"price\" type=\"float\" default=\"0.0\" defaultIfEmpty=\"-1\"/>"
    "<map veloq=\"side\" transport=\"side altSide\" type=\"string\" default=\"?\"/>"
    "<map veloq=\"ok\" transport=\"ok\" type=\"boolean\" default=\"false\"/>"
    "<map veloq=\"where\" transport=\"loc\" type=\"location\" default=\"(0,0,0,0)\"/>"
    "<map veloq=\"legs\" transport=\"legs\" type=\"reference\" referenceType=\"sequence&lt;integer&gt;\" "
    "default=\"[]\"/>"
    "<map transport=\"venue\" type=\"string\" default=\"XLON\"/>"
    "<map veloq=\"kind\" transport=\"kind\" type=\"string\" default=\"order\"/>");

// Adds a way to hand one engine text straight to the mapper and see its return code. A test has to
// call make first, because send works on the mapper that make creates.
class TranslationTest : public vqiaf_test::MapperTest {
 protected:
  // The event is a local whose stubs are handed to the mapper, so it has to stay alive until
  // sendVeloqEvent has returned. No encoder is attached here: who receives the event depends on
  // what the test added before. A null channel stands for an event that arrived without one.
  VQ_SemanticMapperError send(const std::string& text, const char* channel = nullptr) {
    EngineEvent event(text, channel);
    return mapper_->functions->sendVeloqEvent(mapper_, event.stubs(), nullptr);
  }
};

// With kOrder the engine text has eight fields: the seven maps that have a veloq name, in their
// order, and then the payload string. The venue map has no veloq name, so it takes no place in the
// text and supplies its default XLON as a constant.
TEST_F(TranslationTest, UpstreamFieldsPayloadAndChannel) {
  ASSERT_NE(make("<mapping>" + kOrder + "</mapping>"), nullptr);
  struct Case {
    std::string text;
    const char* channel;
    std::vector<Fields> events;
  };
  // The payload of the first text is decoded twice. The C++ literal leaves semi=a\\;b; in the
  // event text, reading the string field turns that into semi=a\;b; and the payload reading then
  // takes \; as a plain semicolon, which gives a;b. The entry flag has no equals sign and so
  // becomes a field without a value. In the second text the payload's venue=X takes the place of
  // the constant XLON.
  const Case cases[] = {
      {"com.acme.Order(7,1.5,\"B\\\"q\",true,(1,2,3,4),[1,2],\"order\",\"extra=1;flag;semi=a\\\\;b;\")", "ch1",
       {{{"orderId", "7"},
         {"price", "1.5"},
         {"side", "B\"q"},
         {"ok", "true"},
         {"loc", "(1,2,3,4)"},
         {"legs", "[1,2]"},
         {"venue", "XLON"},
         {"kind", "order"},
         {"chan", "ch1"},
         {"extra", "1"},
         {"flag", "<null>"},
         {"semi", "a;b"}}}},
      // A payload field named like the channel field keeps its value.
      {"com.acme.Order(1,2.0,\"S\",false,(0,0,0,0),[],\"order\",\"chan=own;venue=X\")", "ch1",
       {{{"orderId", "1"},
         {"price", "2.0"},
         {"side", "S"},
         {"ok", "false"},
         {"loc", "(0,0,0,0)"},
         {"legs", "[]"},
         {"kind", "order"},
         {"chan", "own"},
         {"venue", "X"}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(upstream(c.text, c.channel), c.events) << c.text;
}

TEST_F(TranslationTest, UpstreamFailures) {
  ASSERT_NE(make("<mapping>" + kOrder + "</mapping>"), nullptr);
  struct Case {
    std::string text;
    std::string error;
  };
  // The last two texts name a known type and fail at the payload. In the third, the literal's four
  // backslashes are two in the event text and one after the string is read, and \q is no payload
  // escape. The fourth stops after the seventh field, so no string stands where the payload is
  // expected. Both messages quote the text as it came, without decoding it.
  const Case cases[] = {
      {"NoParen", "Failed to parse the event \"NoParen\""},
      {"X(1)", "Received an event of unknown type X from the engine"},
      {"com.acme.Order(7,1.5,\"B\",true,(1,2,3,4),[1],\"order\",\"a=\\\\q\")",
       "Failed to parse an event \"com.acme.Order(7,1.5,\"B\",true,(1,2,3,4),[1],\"order\",\"a=\\\\q\")\": Parsing the "
       "payload field caused the error: Invalid escape code"},
      {"com.acme.Order(7,1.5,\"B\",true,(1,2,3,4),[1],\"order\")",
       "Failed to parse an event \"com.acme.Order(7,1.5,\"B\",true,(1,2,3,4),[1],\"order\")\": Reading the payload "
       "field caused the error: Field not of type string"},
  };
  for (const Case& c : cases) {
    VQ_SemanticMapperError result = 0;
    EXPECT_TRUE(upstream(c.text, nullptr, &result).empty()) << c.text;
    // Result 2 goes with a text that produced no event. The same wording has to reach both
    // getLastError and the log, because the two checks below share one expected string.
    EXPECT_EQ(result, 2) << c.text;
    EXPECT_EQ(mapper_->functions->getLastError(mapper_), c.error);
    EXPECT_TRUE(log_.has(c.error)) << c.error;
  }
  // A field that cannot be read is reported and the reading goes on.
  EXPECT_EQ(send("com.acme.Order(7,1.5,B,true,(1,2,3,4),[1],\"order\",\"\")"), 1);
  // The message counts fields from one: the B without quotes stands at the place of side, the
  // third field. The result is 1 here, not the 2 of the texts above that were given up altogether.
  EXPECT_TRUE(log_.has("Field 3 caused the error: Field not of type string"));
  // Out-of-band notices of the messaging layer are only logged at DEBUG.
  EXPECT_EQ(send("com.veloq.oob.ReceiverConnected(\"x\")"), 1);
  EXPECT_TRUE(log_.has("Received out of band message of type com.veloq.oob.ReceiverConnected, which is not being mapped"));
}

TEST_F(TranslationTest, UpstreamCandidatesAndTheirEncoders) {
  const std::string up = "<upstream><id fields=\"sym\" test=\"exists\"/></upstream>";
  const std::string maps = "<map veloq=\"sym\" transport=\"s\" type=\"string\"/><map veloq=\"q\" transport=\"qa\" type=\"integer\"/>";
  const std::string maps2 = "<map veloq=\"sym\" transport=\"s2\" type=\"string\"/><map veloq=\"q\" transport=\"qb\" type=\"integer\"/>";
  // Setting breakUpstream to false on both Tick entries is what lets one event reach all three
  // candidates. Without it the first entry that passes ends the search, as UpstreamIdRulesAndBreak
  // shows. The three different encoder names make it visible which entry did the work.
  ASSERT_NE(make("<mapping>" + eventElement("name=\"Tick\" encoder=\"E1\" direction=\"upstream\" breakUpstream=\"false\"", up, maps) +
                     eventElement("name=\"Tick\" encoder=\"E2\" direction=\"upstream\" breakUpstream=\"false\"", up, maps2) +
                     "<unmapped transport=\"raw\" encoder=\"E3\" direction=\"upstream\" transportChannel=\"ch\"><id-rules/></unmapped>"
                     "</mapping>"),
            nullptr);
  RecordingEncoder first;
  RecordingEncoder second;
  RecordingEncoder raw;
  // The first not attached: the second still gets every field under its
  // names; the unnamed entry is a candidate of every name and gets the
  // text whole.
  mapper_->functions->addEventEncoder(mapper_, "E2", second.encoder());
  mapper_->functions->addEventEncoder(mapper_, "E3", raw.encoder());
  EXPECT_EQ(send("Tick(\"A\",1)"), 0);
  EXPECT_TRUE(log_.has("Cannot find encoder E1 for event \"Tick(\"A\",1)\", will drop event"));
  // The second entry's own names are used: sym arrives as s2 and q as qb. The missing encoder of
  // the first entry costs that one delivery and nothing else, and the result above is 0.
  EXPECT_EQ(second.events(), (std::vector<Fields>{{{"s2", "A"}, {"qb", "1"}}}));
  EXPECT_EQ(raw.events(), (std::vector<Fields>{{{"raw", "Tick(\"A\",1)"}}}));
  // All attached: each gets its own translation from the parsed fields.
  mapper_->functions->addEventEncoder(mapper_, "E1", first.encoder());
  EXPECT_EQ(send("Tick(\"B\",2)"), 0);
  EXPECT_EQ(first.events(), (std::vector<Fields>{{{"s", "B"}, {"qa", "2"}}}));
  EXPECT_EQ(second.events().back(), (Fields{{"s2", "B"}, {"qb", "2"}}));
  // The last candidate without encoder makes the result 2, although the
  // earlier ones were delivered.
  mapper_->functions->removeEventEncoder(mapper_, "E3");
  EXPECT_EQ(send("Tick(\"C\",3)"), 2);
  // The two events are B and C. The first encoder was attached after A had been sent, and it
  // received C although that call returned 2.
  EXPECT_EQ(first.events().size(), 2u);
  // A refusing encoder is reported; a later delivery makes the result 0.
  mapper_->functions->addEventEncoder(mapper_, "E3", raw.encoder());
  // From here on the second recorder turns events down. The raw entry comes after it and accepts
  // D, so the return code alone would hide the refusal and the log has to show it.
  second.refuse = true;
  EXPECT_EQ(send("Tick(\"D\",4)"), 0);
  EXPECT_TRUE(log_.has("Codec did not accept event \"Tick(\"D\",4)\" due to the error: refused by the test"));
  // Names without entries of their own go to the unnamed entry alone,
  // with the channel.
  EXPECT_EQ(send("Other(1,2)", "chan9"), 0);
  // The field ch is added because this event came with a channel. The first Tick event was sent
  // without one, and the raw entry then delivered the field raw alone.
  EXPECT_EQ(raw.events().back(), (Fields{{"raw", "Other(1,2)"}, {"ch", "chan9"}}));
}

// Both entries have the same type name, so their order in the mapping decides. The first asks for
// sym equal to A, the second has an empty rule that accepts what is left. The constant field which
// tells them apart in the output.
TEST_F(TranslationTest, UpstreamIdRulesAndBreak) {
  const std::string maps = "<map veloq=\"sym\" transport=\"s\" type=\"string\"/>";
  ASSERT_NE(make("<mapping>" +
                     eventElement("name=\"T\" encoder=\"C\" direction=\"upstream\"",
                                  "<upstream><id fields=\"sym\" test=\"==\" value=\"A\"/></upstream>", maps) +
                     eventElement("name=\"T\" encoder=\"C\" direction=\"upstream\"", "<upstream/>",
                                  maps + "<map transport=\"which\" type=\"string\" default=\"second\"/>") +
                     "</mapping>"),
            nullptr);
  // The first passes and breaks; the second serves the rest.
  EXPECT_EQ(upstream("T(\"A\")"), (std::vector<Fields>{{{"s", "A"}}}));
  // B fails the first rule and falls through to the second entry. For A above, a single event
  // without the field which proves that the second entry was not tried after the first had
  // matched.
  EXPECT_EQ(upstream("T(\"B\")"), (std::vector<Fields>{{{"s", "B"}, {"which", "second"}}}));
}

// The engine text carries a dictionary of stamps behind its mapped field. With copyTimestamps
// these stamps travel to the encoder beside the fields, not among them, and the mapper adds its
// own.
TEST_F(TranslationTest, UpstreamTimestamps) {
  ASSERT_NE(make("<mapping recordTimestamps=\"both\">" +
                     eventElement("name=\"T\" encoder=\"C\" direction=\"upstream\" copyTimestamps=\"true\"",
                                  "<upstream/>", "<map veloq=\"sym\" transport=\"s\" type=\"string\"/>") +
                     "</mapping>"),
            nullptr);
  RecordingEncoder encoder;
  mapper_->functions->addEventEncoder(mapper_, "C", encoder.encoder());
  EXPECT_EQ(send("T(\"A\",{7:1.500000})"), 0);
  ASSERT_EQ(encoder.stamps().size(), 1u);
  const std::string stamps = encoder.stamps()[0];
  // A result of 0 from rfind with start position 0 means that the text begins with the given
  // prefix. The incoming stamp 7 must come first and unchanged. The values behind 19250 and 19499
  // are not fixed, so the checks stop at the keys.
  EXPECT_EQ(stamps.rfind("{7:1.500000, 19250:", 0), 0u) << stamps;
  EXPECT_NE(stamps.find(", 19499:"), std::string::npos) << stamps;
  EXPECT_EQ(encoder.events(), (std::vector<Fields>{{{"s", "A"}}}));
}

TEST_F(TranslationTest, DownstreamTexts) {
  ASSERT_NE(make("<mapping>" + kOrder +
                     eventElement("name=\"Tick\" direction=\"downstream\" presetChannel=\"ticks\"", "<downstream><id fields=\"s\" test=\"exists\"/></downstream>",
                                  "<map veloq=\"sym\" transport=\"s\" type=\"string\" default=\"\"/>"
                                  "<map veloq=\"qty\" transport=\"q\" type=\"integer\" default=\"0\"/>") +
                     "</mapping>",
                 true),
            nullptr);
  struct Case {
    const char* name;
    Fields fields;
    std::vector<std::string> texts;
  };
  // Expected texts have the form channel, bar, event. The channel comes from the field chan for
  // Order, from presetChannel for Tick, and is empty otherwise. In the first case extra is not
  // mapped and goes to the payload: its semicolon is escaped as \; and writing the payload as an
  // event string doubles that backslash. An absent price gives the default 0.0, while a price that
  // is present but null gives -1. In the case where both types match, breakDownstream set to false
  // on Order lets the search go on to Tick.
  const Case cases[] = {
      {"every field",
       {{"kind", "order"}, {"orderId", "7"}, {"price", "1.5"}, {"side", "B"}, {"ok", "true"}, {"loc", "(1,2,3,4)"},
        {"legs", "[1,2]"}, {"chan", "c1"}, {"extra", "x;y"}},
       {"c1|com.acme.Order(7,1.5,\"B\",true,(1,2,3,4),[1,2],\"order\",\"extra=x\\\\;y;\")"}},
      {"defaults",
       {{"kind", "order"}},
       {"|com.acme.Order(0,0.0,\"?\",false,(0,0,0,0),[],\"order\",\"\")"}},
      {"first field null takes the second, both left out of the payload",
       {{"kind", "order"}, {"side", "<null>"}, {"altSide", "S"}},
       {"|com.acme.Order(0,0.0,\"S\",false,(0,0,0,0),[],\"order\",\"\")"}},
      {"a present null takes defaultIfEmpty",
       {{"kind", "order"}, {"price", "<null>"}},
       {"|com.acme.Order(0,-1,\"?\",false,(0,0,0,0),[],\"order\",\"\")"}},
      {"strings escaped",
       {{"s", "say \"hi\"\\"}, {"q", "3"}},
       {"ticks|Tick(\"say \\\"hi\\\"\\\\\",3)"}},
      // Values that would change the text around them take the default.
      {"integer injection", {{"s", "A"}, {"q", "5),X("}}, {"ticks|Tick(\"A\",0)"}},
      {"float injection",
       {{"kind", "order"}, {"price", "1),Evil(2"}},
       {"|com.acme.Order(0,0.0,\"?\",false,(0,0,0,0),[],\"order\",\"\")"}},
      {"boolean injection",
       {{"kind", "order"}, {"ok", "true),Evil("}},
       {"|com.acme.Order(0,0.0,\"?\",false,(0,0,0,0),[],\"order\",\"\")"}},
      {"location with a tail",
       {{"kind", "order"}, {"loc", "(1,2,3,4)),Evil(("}},
       {"|com.acme.Order(0,0.0,\"?\",false,(0,0,0,0),[],\"order\",\"\")"}},
      {"reference of two values",
       {{"kind", "order"}, {"legs", "[1]),Evil(["}},
       {"|com.acme.Order(0,0.0,\"?\",false,(0,0,0,0),[],\"order\",\"\")"}},
      {"both types match", {{"kind", "order"}, {"s", "Z"}},
       {"|com.acme.Order(0,0.0,\"?\",false,(0,0,0,0),[],\"order\",\"s=Z;\")", "ticks|Tick(\"Z\",0)"}},
      {"connection notice",
       {{"codecName", "c"}, {"transportName", "t"}, {"connectionName", "n"}, {"connectionGeneration", "1"},
        {"AdapterConnectionOpenEvent", "<null>"}},
       {"|com.veloq.adapters.AdapterConnectionOpened(\"c\",\"t\",\"n\",\"1\")"}},
  };
  // The result starts at -1, so a call that left it untouched could not pass for a success.
  for (const Case& c : cases) {
    VQ_SemanticMapperError result = -1;
    EXPECT_EQ(downstream(c.fields, &result), c.texts) << c.name;
    EXPECT_EQ(result, 0) << c.name;
  }
  // The default 0 in the sent text does not show that a value was replaced, so the log entry is
  // the only trace of it. The message names the engine field qty, not the transport field q.
  EXPECT_TRUE(log_.has("Invalid value \"5),X(\" for field qty of event Tick"));
  VQ_SemanticMapperError result = -1;
  // No rule asks for zzz, so no entry takes the event. That is reported as result 2, not as an
  // empty success.
  EXPECT_TRUE(downstream({{"zzz", "1"}}, &result).empty());
  EXPECT_EQ(result, 2);
  EXPECT_STREQ(mapper_->functions->getLastError(mapper_), "Unable to identify normalised event: {\"zzz\"=\"1\"}");
}

TEST_F(TranslationTest, UnmappedEntriesSendTheTransportFieldWhole) {
  ASSERT_NE(make("<mapping><unmapped transport=\"raw\" direction=\"downstream\" transportChannel=\"ch\" "
                 "presetChannel=\"preset\"><id-rules><downstream><id fields=\"kind\" test=\"==\" value=\"raw\"/>"
                 "</downstream></id-rules></unmapped></mapping>"),
            nullptr);
  // The text in raw is sent as it stands, with no quoting or escaping. The field ch sets the
  // channel, and when it is null, as in the next call, presetChannel takes over.
  EXPECT_EQ(downstream({{"kind", "raw"}, {"raw", "Tick(\"A\",1)"}, {"ch", "c9"}}),
            (std::vector<std::string>{"c9|Tick(\"A\",1)"}));
  EXPECT_EQ(downstream({{"kind", "raw"}, {"raw", "X()"}, {"ch", "<null>"}}), (std::vector<std::string>{"preset|X()"}));
  // Without the field there is no text to send.
  VQ_SemanticMapperError result = -1;
  EXPECT_TRUE(downstream({{"kind", "raw"}, {"raw", "<null>"}}, &result).empty());
  EXPECT_EQ(result, 2);
}

TEST_F(TranslationTest, AnInvalidValueWithoutAValidDefaultSendsNothing) {
  auto engine = connectEngine();
  ASSERT_NE(make("<mapping>" +
                     eventElement("name=\"Tick\" direction=\"downstream\"",
                                  "<downstream><id fields=\"s\" test=\"exists\"/></downstream>",
                                  "<map veloq=\"sym\" transport=\"s\" type=\"string\" default=\"\"/>"
                                  "<map veloq=\"qty\" transport=\"q\" type=\"integer\" default=\"none\"/>") +
                     "</mapping>"),
            nullptr);
  VQ_SemanticMapper* m = codecSide();
  // The value 5),X( would end the event early and start another one. The default cannot replace
  // it, because none is no integer either, so the whole event is dropped with result 2.
  EXPECT_EQ(m->functions->sendNormalisedEvent(m, eventOf({{"s", "A"}, {"q", "5),X("}}), nullptr), 2);
  EXPECT_TRUE(log_.has("Invalid value \"5),X(\" for field qty of event Tick"));
  EXPECT_EQ(m->functions->sendNormalisedEvent(m, eventOf({{"s", "A"}, {"q", "11"}}), nullptr), 0);
  // Events reach the engine some time after the call returns, so the test waits for the valid one.
  // It was sent last: a text from the refused event would stand before it in the list and break
  // the comparison below.
  ASSERT_TRUE(eventually([&] { return !engine->events().empty(); }));
  EXPECT_EQ(engine->events(), (std::vector<std::string>{"|Tick(\"A\",11)"}));
}

TEST_F(TranslationTest, DownstreamPayloadsAndTimestamps) {
  auto rules = [](const char* field) {
    return std::string("<downstream><id fields=\"") + field + "\" test=\"exists\"/></downstream>";
  };
  const std::string sym = "<map veloq=\"sym\" transport=\"s\" type=\"string\" default=\"\"/>";
  // The rules ask for d, t and e in turn, so the field a test event carries picks exactly one of
  // the three entries.
  ASSERT_NE(make("<mapping recordTimestamps=\"downstream\">" +
                     eventElement("name=\"D\" direction=\"downstream\" copyUnmappedToDictionaryPayload=\"true\"",
                                  rules("d"), sym) +
                     eventElement("name=\"T\" direction=\"downstream\" copyTimestamps=\"true\"", rules("t"), sym) +
                     eventElement("name=\"E\" direction=\"downstream\" copyTimestamps=\"true\"", rules("e"), "") +
                     "</mapping>"),
            nullptr);
  // The field s is mapped and fills the first place. The field d is not, so it goes into the
  // dictionary at the end, where quotes in values are escaped just as in plain strings.
  EXPECT_EQ(downstream({{"s", "A\""}, {"d", "x\"y"}}), (std::vector<std::string>{"|D(\"A\\\"\",{\"d\":\"x\\\"y\"})"}));
  // The stamps a codec put into the event first, then the mapper's own.
  const auto carried = downstream({{"s", "A"}, {"t", "1"}, {"__timestamps", "{7:1.500000}"}});
  // Without this stop, reading element 0 of an empty list would be undefined. The field t selects
  // the entry but does not show in the text, since this entry copies no unmapped fields.
  ASSERT_EQ(carried.size(), 1u);
  EXPECT_EQ(carried[0].rfind("|T(\"A\",{7:1.500000, 1500:", 0), 0u) << carried[0];
  EXPECT_NE(carried[0].find(", 1749:"), std::string::npos) << carried[0];
  EXPECT_EQ(carried[0].back(), ')');
  const auto own = downstream({{"e", "1"}});
  ASSERT_EQ(own.size(), 1u);
  // Entry E has no maps, so the stamps are its sole argument and no comma may stand before them.
  EXPECT_EQ(own[0].rfind("|E({1500:", 0), 0u) << own[0];
  EXPECT_EQ(own[0].substr(own[0].size() - 2), "})");
}

// Transports and codecs the managers know, for the status request.
class FakePlugins {
 public:
  FakePlugins() {
    // The names are string literals behind a cast, so nothing may write to them or free them.
    transportInfo_.library.name = const_cast<char*>("FakeTransport");
    transportInfo_.instance = &transport_;
    codecInfo_.library.name = const_cast<char*>("FakeCodec");
    codecInfo_.instance = &codec_;
    vq_HashMap_addQuick((*vq_TransportManager_getManager())->transports, "FakeTransport", &transportInfo_);
    vq_HashMap_addQuick((*vq_CodecManager_getManager())->codecs, "FakeCodec", &codecInfo_);
  }
  // The entries are taken out before the managers are closed. In the other order the managers
  // would still hold, while closing, records that belong to this object.
  ~FakePlugins() {
    vq_HashMap_findValueAndRemove((*vq_TransportManager_getManager())->transports, "FakeTransport");
    vq_HashMap_findValueAndRemove((*vq_CodecManager_getManager())->codecs, "FakeCodec");
    vq_TransportManager_closeManager();
    vq_CodecManager_closeManager();
  }

 private:
  // The key contains a quote and the value is null, to show that the response escapes keys and
  // writes a missing value as the string null.
  static void transportStatus(VQ_EventTransport*, VQ_EventTransportStatus* status) {
    status->statusDictionary->functions->addQuick(status->statusDictionary, "conn\"s", nullptr);
  }
  static void codecStatus(VQ_EventCodec*, VQ_EventCodecStatus* status) {
    status->statusDictionary->functions->addQuick(status->statusDictionary, "mode", "kv");
  }
  // The table is filled by position: nine null entries, then the status function as the tenth. A
  // change in the order of the struct's members would put it in the wrong place. The other entries
  // must not be called.
  VQ_EventTransportFunctions transportFunctions_{nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr, &FakePlugins::transportStatus};
  VQ_EventTransport transport_{nullptr, &transportFunctions_};
  VQ_EventCodecFunctions codecFunctions_{nullptr, nullptr, &FakePlugins::codecStatus};
  VQ_EventCodec codec_{nullptr, &codecFunctions_, nullptr, nullptr};
  PluginLibraryInfo transportInfo_{};
  PluginLibraryInfo codecInfo_{};
};

TEST_F(TranslationTest, StatusRequestsAreAnsweredWhenBothPluginsAreFound) {
  auto engine = connectEngine();
  ASSERT_NE(make("<mapping>" +
                     eventElement("name=\"Mark\" direction=\"downstream\"", "<downstream><id fields=\"m\" test=\"exists\"/></downstream>", "") +
                     "</mapping>"),
            nullptr);
  VQ_SemanticMapper* m = codecSide();
  // Events sent after a request arrive after its response, if any.
  int marks = 0;
  // Sends one more Mark and waits until the engine has seen as many as were sent. Once the count
  // matches, any response to an earlier request has arrived too, so the test can also prove that
  // none was sent.
  auto waitForMark = [&] {
    ++marks;
    m->functions->sendNormalisedEvent(m, eventOf({{"m", "1"}}), nullptr);
    return eventually([&] {
      int seen = 0;
      for (const std::string& e : engine->events()) seen += e.find("Mark()") != std::string::npos;
      return seen == marks;
    });
  };
  // No plug-ins: nothing is sent.
  EXPECT_EQ(send("com.veloq.adapters.VUDStatusRequest_1(7,\"\",\"\")"), 0);
  ASSERT_TRUE(waitForMark());
  EXPECT_EQ(engine->events().size(), 1u);

  // Created at this point on purpose: the request above had to find no plug-ins, the ones below
  // find both.
  FakePlugins plugins;
  EXPECT_EQ(send("com.veloq.adapters.VUDStatusRequest_1(7,\"\",\"\")"), 0);
  // The type name is recognised in lower case as well. Of the four requests, 7 leaves both names
  // empty and 8 gives them, and both are answered. Request 9 names an unknown codec, and the last
  // one has the number 5 where the codec string belongs. Unanswered requests return 0 too.
  EXPECT_EQ(send("com.veloq.adapters.vudstatusrequest_1(8,\"FakeCodec\",\"FakeTransport\")"), 0);
  EXPECT_EQ(send("com.veloq.adapters.VUDStatusRequest_1(9,\"nope\",\"\")"), 0);
  EXPECT_EQ(send("com.veloq.adapters.VUDStatusRequest_1(x,5,\"\")"), 0);
  ASSERT_TRUE(waitForMark());
  const std::string configName = vq_ConfigFile_getConfigFileName(config_);
  // The codec's dictionary stands before the transport's, and the last parenthesis closes the
  // response event.
  const std::string statuses = "{\"mode\":\"kv\"},{\"conn\\\"s\":\"null\"})";
  std::vector<std::string> events = engine->events();
  // The four events are the first Mark, the responses to 7 and 8, and the second Mark.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1], "|com.veloq.adapters.VUDStatusResponse_1(7,1,4321,\"" + configName +
                           "\",\"\",\"\",true,true," + statuses);
  EXPECT_EQ(events[2], "|com.veloq.adapters.VUDStatusResponse_1(8,1,4321,\"" + configName +
                           "\",\"FakeCodec\",\"FakeTransport\",true,false," + statuses);
  EXPECT_TRUE(log_.has("Dropping VUDStatusRequest as codec nope does not exist"));
  EXPECT_TRUE(log_.has("Failed to parse a \"com.veloq.adapters.VUDStatusRequest_1\": Field codec caused the error"));
}

// A codec may hand a status request over before the engine client is set.
TEST_F(TranslationTest, AStatusRequestWithoutEngineClientIsDropped) {
  ASSERT_NE(make("<mapping/>", false), nullptr);
  // With both plug-ins registered the request cannot fail for lack of them, which leaves the
  // missing engine client as the reason for the drop. The result is still 0.
  FakePlugins plugins;
  VQ_SemanticMapperError result = -1;
  EXPECT_TRUE(upstream("com.veloq.adapters.VUDStatusRequest_1(1,\"\",\"\")", nullptr, &result).empty());
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(log_.has("Semantic mapper not initialised properly - comms layer not set"));
}

}  // namespace
