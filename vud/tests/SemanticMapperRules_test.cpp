// The semantic mapper's rules: the check of a configuration's event types
// with its texts, value validation by type, identification tests, the
// event definitions injected into engines and the predefined types.
#include "SemanticMapperRules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/MapperTestSupport.h"

namespace {

using vqiaf_test::eventElement;
using vqiaf_test::eventOf;

std::string checked(SemanticMapperProperties* properties) {
  char* fault = checkProperties(properties->eventTypes);
  std::string text = fault != nullptr ? fault : "";
  std::free(fault);
  return text;
}

// text as an XML attribute value.
std::string attribute(std::string text) {
  for (size_t at = 0; (at = text.find_first_of("<>", at)) != std::string::npos;) {
    text.replace(at, 1, text[at] == '<' ? "&lt;" : "&gt;");
  }
  return text;
}

std::string definition(const SemanticMapperEventType* type, int withPackage) {
  return vqiaf_test::bufferText([&](CStringBuffer* out) { createVuzezezOvuverForEvent(type, out, withPackage); });
}

TEST(FieldIsInvalid, VerdictsByType) {
  struct Case {
    const char* value;
    int32_t type;
    int verdict;
  };
  const Case cases[] = {
      {nullptr, 4, 1},          {"42", 0, 0},           {"-7", 0, 0},
      {"", 0, 1},               {"4x", 0, 1},           {"99999999999999999999", 0, 1},
      {"5),Order(\"X\",1", 0, 1}, {"1.5", 1, 0},          {"1e3", 1, 0},
      {"", 1, 1},               {"1.5x", 1, 1},         {"2.5d", 2, 0},
      {"2.5", 2, 0},            {"", 2, 1},             {"d", 2, 1},
      {"true", 3, 0},           {"false", 3, 0},        {"tru", 3, 1},
      {"fals", 3, 1},           {"yes", 3, 3},          {"anything", 4, 0},
      {"[1,2]", 5, 1},          {"{}", 6, 1},           {"(1,2,3,4)", 7, 0},
      {"(1.5,2,3,4) tail", 7, 0}, {"1,2,3,4)", 7, 4},     {"(1 2 3 4)", 7, 5},
      {"(1,2 3 4)", 7, 6},      {"(1,2,3 4)", 7, 7},    {"(1,2,3,4", 7, 8},
      {"(x,2,3,4)", 7, 9},      {"(1,x,3,4)", 7, 10},   {"(1,2,x,4)", 7, 11},
      {"(1,2,3,4x)", 7, 12},    {"[\"a\"]", 8, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fieldIsInvalid(c.value, c.type), c.verdict) << (c.value != nullptr ? c.value : "null") << " as "
                                                          << c.type;
  }
}

class RulesTest : public vqiaf_test::MapperTest {};

TEST_F(RulesTest, CheckPropertiesTexts) {
  const std::string down = "<downstream><id fields=\"k\" test=\"exists\"/></downstream>";
  const std::string up = "<upstream><id fields=\"k\" test=\"exists\"/></upstream>";
  const std::string both = down + up;
  const std::string field = "<map veloq=\"a\" transport=\"ta\" type=\"integer\" default=\"0\"/>";
  auto event = [&](const std::string& attributes, const std::string& rules, const std::string& maps) {
    return eventElement("name=\"E\" package=\"p\" encoder=\"C\" " + attributes, rules, maps);
  };
  auto mapping = [](const std::string& body) { return "<mapping>" + body + "</mapping>"; };
  const std::string same = "The fields should be the same for all event types that share a name.";
  struct Case {
    const char* name;
    std::string mapping;
    std::string text;  // "" when accepted
  };
  const Case cases[] = {
      {"plain event", mapping(event("", both, field)), ""},
      {"no default downstream", mapping(event("", both, "<map veloq=\"a\" transport=\"ta\" type=\"integer\"/>")),
       "Field ta of event p.E must have a default attribute"},
      {"no default, upstream only with engine field",
       mapping(event("direction=\"upstream\"", up, "<map veloq=\"a\" transport=\"ta\" type=\"integer\"/>")), ""},
      {"no default, upstream only without engine field",
       mapping(event("direction=\"upstream\"", up, "<map transport=\"ta\" type=\"integer\"/>")),
       "Field ta of event p.E must have a default attribute"},
      {"both without upstream rules", mapping(event("", down, field)),
       "Event p.E has direction both and so should have both <upstream> and <downstream> id rules elements"},
      {"upstream with downstream rules", mapping(event("direction=\"upstream\"", both, field)),
       "Event p.E has direction upstream and so should have an <upstream> id rules element but no <downstream> id "
       "rules element"},
      {"upstream without upstream rules", mapping(event("direction=\"upstream\"", "", field)),
       "Event p.E has direction upstream and so should have an <upstream> id rules element but no <downstream> id "
       "rules element"},
      {"downstream with upstream rules", mapping(event("direction=\"downstream\"", both, field)),
       "Event p.E has direction downstream and so should have an <downstream> id rules element but no <upstream> id "
       "rules element"},
      {"unmapped both without downstream rules",
       mapping("<unmapped transport=\"t\" encoder=\"C\"><id-rules/></unmapped>"),
       "Unmapped entries with direction both should have <downstream> only id rules elements"},
      {"unmapped upstream", mapping("<unmapped transport=\"t\" encoder=\"C\" direction=\"upstream\"><id-rules/></unmapped>"),
       ""},
      {"same name, other field name",
       mapping(event("", both, field) + event("", both, "<map veloq=\"b\" transport=\"ta\" type=\"integer\" default=\"0\"/>")),
       "Field a of event p.E is named b in a different instance of the event. " + same},
      {"same name, other type",
       mapping(event("", both, field) + event("", both, "<map veloq=\"a\" transport=\"ta\" type=\"float\" default=\"0\"/>")),
       "Field a of event p.E has a different type in different instances of the event. " + same},
      {"same name, a field more", mapping(event("", both, field) + event("", both, field + field)),
       "Field a is specified in some but not all instances of event p.E. " + same},
      {"same name, a field less", mapping(event("", both, field + field) + event("", both, field)),
       "Field a is specified in some but not all instances of event p.E. " + same},
      {"same name, payload differs", mapping(event("", both, field) + event("copyUnmappedToPayload=\"true\"", both, field)),
       "Event p.E has a payload in some instances but not in others. The copyUnmappedToPayload attribute should be "
       "the same for all event types that share a name."},
      {"same name, dictionary payload differs",
       mapping(event("", both, field) + event("copyUnmappedToDictionaryPayload=\"true\"", both, field)),
       "Event p.E has a dictionary payload in some instances but not in others. The copyUnmappedToDictionaryPayload "
       "attribute should be the same for all event types that share a name."},
      {"same name, inject differs", mapping(event("", both, field) + event("inject=\"true\"", both, field)),
       "Event p.E is injected in some instances but not in others. The inject attribute should be the same for all "
       "event types that share a name."},
      {"same name, only copyTimestamps differs",
       mapping(event("", both, field) + event("copyTimestamps=\"true\"", both, field)), ""},
      {"same name, fields without engine field ignored",
       mapping(event("", both, field) +
               event("", both, "<map transport=\"x\" type=\"string\" default=\"\"/>" + field)),
       ""},
  };
  for (const Case& c : cases) {
    SemanticMapperProperties* properties = load(c.mapping);
    ASSERT_NE(properties, nullptr) << c.name;
    EXPECT_EQ(checked(properties), c.text) << c.name;
  }
}

// Names are pasted into the definitions injected into every engine: a
// name that is not an identifier would inject code of its own.
TEST_F(RulesTest, NamesThatAreNotIdentifiersAreRefused) {
  const std::string rules = "<downstream/><upstream/>";
  auto mapping = [&](const std::string& event, const std::string& package, const std::string& field,
                     const std::string& reference) {
    std::string maps = "<map veloq=\"" + field + "\" transport=\"t\" type=\"integer\" default=\"0\"/>";
    if (!reference.empty()) {
      maps += "<map veloq=\"r\" transport=\"u\" type=\"reference\" referenceType=\"" + attribute(reference) + "\" default=\"[]\"/>";
    }
    return "<mapping>" +
           eventElement("name=\"" + event + "\" package=\"" + package + "\" encoder=\"C\" inject=\"true\"", rules,
                        maps) +
           "</mapping>";
  };
  struct Case {
    std::string event, package, field, reference;
    std::string text;
  };
  const Case cases[] = {
      {"Tick", "com.acme", "qty", "sequence<integer>", ""},
      {"Tick", "com.acme", "qty", "dictionary<string, sequence<com.acme.Leg>>", ""},
      {"Tick", "com.acme", "_q2", "", ""},
      {"T{}monitor M{action onload(){}}event X", "p", "qty", "",
       "Invalid name \"T{}monitor M{action onload(){}}event X\" in event p.T{}monitor M{action onload(){}}event X"},
      {"Tick", "p;monitor M{}", "qty", "", "Invalid name \"p;monitor M{}\" in event p;monitor M{}.Tick"},
      {"Tick", "p..q", "qty", "", "Invalid name \"p..q\" in event p..q.Tick"},
      {"Tick", "p", "q;}monitor M{", "", "Invalid name \"q;}monitor M{\" in event p.Tick"},
      {"Tick", "p", "1q", "", "Invalid name \"1q\" in event p.Tick"},
      {"Tick", "p", "qty", "integer r;} monitor M {", "Invalid name \"integer r;} monitor M {\" in event p.Tick"},
      {"Tick", "p", "qty", "sequence<integer", "Invalid name \"sequence<integer\" in event p.Tick"},
  };
  for (const Case& c : cases) {
    SemanticMapperProperties* properties = load(mapping(c.event, c.package, c.field, c.reference));
    ASSERT_NE(properties, nullptr) << c.event;
    EXPECT_EQ(checked(properties), c.text) << c.event << " " << c.field << " " << c.reference;
  }
  // The constructor refuses them with code 3 and the text.
  SemanticMapperProperties* properties = load(mapping("Tick", "p", "q;}monitor M{", ""));
  VQ_SemanticMapperError code = 0;
  char* error = nullptr;
  EXPECT_EQ(VQ_SemanticMapperInternal_ctor(nullptr, properties, &code, &error), nullptr);
  EXPECT_EQ(code, 3);
  EXPECT_STREQ(error, "Invalid name \"q;}monitor M{\" in event p.Tick");
  std::free(error);
}

TEST_F(RulesTest, InvalidDefaultsAreLoggedButAccepted) {
  SemanticMapperProperties* properties = load(
      "<mapping>" +
      eventElement("name=\"E\" encoder=\"C\"", "<downstream/><upstream/>",
                   "<map veloq=\"b\" transport=\"tb\" type=\"boolean\" default=\"maybe\"/>"
                   "<map veloq=\"l\" transport=\"tl\" type=\"location\" default=\"(0,0,0,0)\" defaultIfEmpty=\"(1,2)\"/>") +
      "</mapping>");
  EXPECT_EQ(checked(properties), "");
  EXPECT_TRUE(log_.has("Invalid default value \"maybe\" for field b of event E (3)"));
  EXPECT_TRUE(log_.has("Invalid defaultIfEmpty value \"(1,2)\" for field l of event E (6)"));
}

TEST(NormalisedEventMatches, EachTestCode) {
  VQ_NormalisedEvent* event = eventOf({{"a", "Apple pie"}, {"n", "<null>"}});
  struct Case {
    int32_t test;
    std::vector<const char*> fields;
    const char* value;
    int passes;
  };
  const Case cases[] = {
      {0, {"a", "n"}, nullptr, 1},     {0, {"a", "x"}, nullptr, 0},     {0, {}, nullptr, 1},
      {1, {"x", "y"}, nullptr, 1},     {1, {"x", "n"}, nullptr, 0},     {1, {}, nullptr, 1},
      {2, {"x", "n"}, nullptr, 1},     {2, {"x", "y"}, nullptr, 0},     {3, {"n", "a"}, nullptr, 1},
      {3, {"n", "x"}, nullptr, 0},     {4, {"a"}, "Apple pie", 1},      {4, {"a"}, "apple pie", 0},
      {4, {"n"}, "", 0},               {4, {}, "Apple pie", 0},         {5, {"a"}, "Pear", 1},
      {5, {"n"}, "x", 1},              {5, {"x"}, "x", 1},              {5, {"a"}, "Apple pie", 0},
      {6, {"a"}, "APPLE PIE", 1},      {6, {"a"}, "apple", 0},          {7, {"a"}, "APPLE PIE", 0},
      {7, {"a"}, "pear", 1},           {8, {"a"}, "le p", 1},           {8, {"a"}, "plum", 0},
      {8, {"n"}, "", 0},               {9, {"a"}, "x", 0},
  };
  for (const Case& c : cases) {
    std::vector<char*> fields;
    for (const char* f : c.fields) fields.push_back(const_cast<char*>(f));
    fields.push_back(nullptr);
    SemanticMapperIDRule rule{fields.data(), c.test, const_cast<char*>(c.value)};
    SemanticMapperIDRule* rules[] = {&rule, nullptr};
    EXPECT_EQ(normalisedEventMatches(rules, event), c.passes) << "test " << c.test << " " << (c.value ? c.value : "");
  }
  SemanticMapperIDRule* none[] = {nullptr};
  EXPECT_EQ(normalisedEventMatches(none, event), 1);
  VQ_NormalisedEvent_dtor(event);
}

TEST_F(RulesTest, InvalidTestCodeIsLogged) {
  VQ_NormalisedEvent* event = eventOf({{"a", "1"}});
  char* fields[] = {const_cast<char*>("a"), nullptr};
  SemanticMapperIDRule rule{fields, 12, nullptr};
  SemanticMapperIDRule* rules[] = {&rule, nullptr};
  EXPECT_EQ(normalisedEventMatches(rules, event), 0);
  EXPECT_TRUE(log_.has("Invalid SemanticMapperTestType 12"));
  VQ_NormalisedEvent_dtor(event);
}

TEST_F(RulesTest, EventDefinitionTexts) {
  const std::string rules = "<downstream/><upstream/>";
  SemanticMapperProperties* properties = load(
      "<mapping>" +
      eventElement("name=\"All\" package=\"com.acme\" encoder=\"C\" copyTimestamps=\"true\" "
                   "copyUnmappedToDictionaryPayload=\"true\"",
                   rules,
                   "<map veloq=\"i\" transport=\"a\" type=\"integer\" default=\"0\"/>"
                   "<map veloq=\"f\" transport=\"a\" type=\"float\" default=\"0\"/>"
                   "<map veloq=\"d\" transport=\"a\" type=\"decimal\" default=\"0\"/>"
                   "<map veloq=\"b\" transport=\"a\" type=\"boolean\" default=\"true\"/>"
                   "<map transport=\"skipped\" type=\"string\" default=\"\"/>"
                   "<map veloq=\"s\" transport=\"a\" type=\"string\" default=\"\"/>"
                   "<map veloq=\"l\" transport=\"a\" type=\"location\" default=\"(0,0,0,0)\"/>"
                   "<map veloq=\"r\" transport=\"a\" type=\"reference\" referenceType=\"sequence&lt;string&gt;\" "
                   "default=\"[]\"/>") +
      eventElement("name=\"Plain\" encoder=\"C\" copyUnmappedToPayload=\"true\"", rules,
                   "<map veloq=\"s\" transport=\"a\" type=\"string\" default=\"\"/>") +
      eventElement("name=\"Empty\" package=\"com.acme\" encoder=\"C\"", rules, "") +
      "<unmapped transport=\"t\" direction=\"downstream\"><id-rules><downstream/></id-rules></unmapped></mapping>");
  ASSERT_NE(properties, nullptr);
  SemanticMapperEventType** types = properties->eventTypes;
  EXPECT_EQ(definition(types[0], 1),
            "package com.acme;\n\nevent All {\n\tinteger i;\n\tfloat f;\n\tdecimal d;\n\tboolean b;\n\tstring s;\n"
            "\tlocation l;\n\tsequence<string> r;\n\tdictionary<integer,float> __timestamps;\n"
            "\tdictionary<string,string> __payload;\n}\n\n");
  EXPECT_EQ(definition(types[0], 0).rfind("event All {\n", 0), 0u);
  EXPECT_EQ(definition(types[1], 1), "event Plain {\n\tstring s;\n\tstring __payload;\n}\n\n");
  EXPECT_EQ(definition(types[2], 1), "package com.acme;\n\nevent Empty {\n}\n\n");

  // Grouped by package, without package lines inside the groups, unmapped
  // entries left out.
  ASSERT_NE(make("<mapping/>"), nullptr);
  const std::string dumped =
      vqiaf_test::bufferText([&](CStringBuffer* out) { mapper_->functions->dumpEvents(mapper_, properties, out); });
  const std::string acme = "\n// Event types in package com.acme\n\npackage com.acme;\n\n" + definition(types[0], 0) +
                           definition(types[2], 0);
  const std::string plain = "\n// Event types in default package\n\n" + definition(types[1], 0);
  EXPECT_TRUE(dumped == acme + plain || dumped == plain + acme) << dumped;
}

TEST(PredefinedInternalEventTypes, TheConnectionNoticesMadeOnce) {
  SemanticMapperEventType** types = getPredefinedInternalEventTypes();
  EXPECT_EQ(types, getPredefinedInternalEventTypes());
  ASSERT_NE(types[0], nullptr);
  ASSERT_NE(types[1], nullptr);
  EXPECT_EQ(types[2], nullptr);
  EXPECT_STREQ(types[0]->fullName, "com.veloq.adapters.AdapterConnectionClosed");
  EXPECT_STREQ(types[1]->fullName, "com.veloq.adapters.AdapterConnectionOpened");
  EXPECT_EQ(definition(types[1], 1),
            "package com.veloq.adapters;\n\nevent AdapterConnectionOpened {\n\tstring codecName;\n"
            "\tstring transportName;\n\tstring connectionName;\n\tstring connectionGeneration;\n}\n\n");
  VQ_NormalisedEvent* opened = eventOf({{"codecName", "c"},
                                        {"transportName", "t"},
                                        {"connectionName", "n"},
                                        {"connectionGeneration", "1"},
                                        {"AdapterConnectionOpenEvent", "<null>"}});
  EXPECT_EQ(normalisedEventMatches(types[0]->downstreamIDRules->rules, opened), 0);
  EXPECT_EQ(normalisedEventMatches(types[1]->downstreamIDRules->rules, opened), 1);
  VQ_NormalisedEvent_dtor(opened);
}

}  // namespace
