/*
 * Checks the JSON text that JSONFormatter produces and the calls it refuses. A writer is driven
 * through start, append and end calls, and getString then returns the text, but throws while a
 * container is still open. Containers at the top or directly in a list lose their names, because
 * JSON has no place for them there. Most expected texts are raw string literals, in which a
 * backslash stands for itself.
 */
#include "http/JSONFormatter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

namespace com::veloq {
namespace {

// Takes a plain function pointer, so the lambdas passed in cannot capture anything. Every call
// gets a fresh writer, and no failure can influence the next one.
std::string failure(void (*call)(JSONFormatter&)) {
  JSONFormatter f;
  try {
    call(f);
  } catch (const JSONFormatterException& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(JSONFormatter, NamesDroppedAtTheTopAndInLists) {
  JSONFormatter f;
  f.startMap("veloq-response");
  f.appendProperty("x", "1");
  f.appendProperty("y", 2L);
  f.startList("l");
  // In a list an empty name gives the bare value "a", while a real name wraps the value in an
  // object of its own, {"k":"v"}.
  f.appendProperty("", "a");
  f.appendProperty("k", "v");
  f.endList();
  f.endMap();
  EXPECT_STREQ(f.getString(), R"({"x":"1","y":2,"l":["a",{"k":"v"}]})");
  EXPECT_FALSE(f.supportsPropertyKeyInList());
}

TEST(JSONFormatter, EmptyContainersAndNestedNames) {
  JSONFormatter empty;
  empty.startMap("veloq-response");
  empty.endMap();
  EXPECT_STREQ(empty.getString(), "{}");

  JSONFormatter f;
  f.startMap("veloq-response");
  f.startList("senders");
  // This map sits directly in a list and loses its name; the containers inside it are members of
  // an object and keep theirs.
  f.startMap("dropped");
  f.startList("kept inside the object");
  f.endList();
  f.startMap("kept");
  f.endMap();
  f.endMap();
  f.endList();
  f.startList("receivers");
  f.endList();
  f.endMap();
  EXPECT_STREQ(f.getString(), R"({"senders":[{"kept inside the object":[],"kept":{}}],"receivers":[]})");
}

TEST(JSONFormatter, TopLevelContainersAreSeparatedByCommas) {
  JSONFormatter f;
  f.startList("a");
  f.endList();
  f.startMap("b");
  f.endMap();
  // There need not be a single root: a second top-level container simply follows after a comma.
  EXPECT_STREQ(f.getString(), "[],{}");
}

TEST(JSONFormatter, StartContainerWritesOnlySeparatorAndName) {
  JSONFormatter f;
  f.startMap("veloq-response");
  f.appendProperty("a", true);
  // Writes the comma and "next": but opens no bracket and no new level. The next property follows
  // without a comma, and the single endMap closes everything.
  f.startContainer("next");
  f.appendProperty("b", false);  // inside the map still
  f.endMap();
  EXPECT_STREQ(f.getString(), R"({"a":true,"next":"b":false})");
}

struct StringCase {
  const char* value;
  const char* written;
};

class JSONFormatterStrings : public ::testing::TestWithParam<StringCase> {};

TEST_P(JSONFormatterStrings, EscapedInKeysAndValues) {
  JSONFormatter f;
  f.startMap("m");
  // The same text serves as name and value, so both go through the escaping. Inside a map even an
  // empty name is written, as "".
  f.appendProperty(GetParam().value, GetParam().value);
  f.endMap();
  std::string quoted = std::string("\"") + GetParam().written + "\"";
  EXPECT_EQ(std::string(f.getString()), "{" + quoted + ":" + quoted + "}");
}

// The slash is escaped too, while 0x7f and the bytes of UTF-8 characters pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Escapes, JSONFormatterStrings,
    ::testing::Values(StringCase{"a\"b/c\nd", R"(a\"b\/c\nd)"}, StringCase{"\\", R"(\\)"},
                      StringCase{"\b\t\f\r", R"(\b\t\f\r)"},
                      // our choice: other control bytes as unicode escapes
                      StringCase{"x\x01y\x1f", R"(x\u0001y\u001f)"},
                      StringCase{"\x7f caf\xc3\xa9 \xe2\x82\xac", "\x7f caf\xc3\xa9 \xe2\x82\xac"}, StringCase{"", ""}));

TEST(JSONFormatter, NumbersAndBooleans) {
  JSONFormatter f;
  f.startList("l");
  // The smallest long has to be computed, since 9223372036854775808 without its sign does not fit
  // a long.
  f.appendProperty("", -9223372036854775807L - 1);
  f.appendProperty("", 18446744073709551615UL);
  f.appendProperty("", 0.5, 3);
  f.appendProperty("", 3.14159, 2);
  f.appendProperty("", 2.0, 0);
  // JSON has no numbers for these values, so they are written as quoted strings.
  f.appendProperty("", std::numeric_limits<double>::quiet_NaN(), 2);
  f.appendProperty("", -std::numeric_limits<double>::infinity(), 2);
  f.appendProperty("", std::numeric_limits<double>::infinity(), 2);
  f.appendProperty("", true);
  f.endList();
  EXPECT_STREQ(f.getString(),
               R"([-9223372036854775808,18446744073709551615,0.500,3.14,2,"NaN","-INFINITY","INFINITY",true])");
}

TEST(JSONFormatter, FixedNotationMatchesPrintf) {
  // Chosen for rounding and size: 0.125 and 0.375 are exact ties at two decimals, 2.675 is stored
  // slightly below its decimal value, and -0.0 must keep its sign.
  const double values[] = {0.125, 0.375, 2.675, -0.0, 1e-7, 123456789.987654321, 1e300, -1.5e22, 5e-324};
  for (double value : values) {
    for (int precision : {0, 2, 6, 17, 40}) {
      JSONFormatter f;
      f.startList("l");
      f.appendProperty("", value, precision);
      f.endList();
      // The longest case is 1e300 with 40 decimals: 301 digits, a point, 40 digits and two
      // brackets make 344 characters, which fits.
      char expected[512];
      snprintf(expected, sizeof expected, "[%.*f]", precision, value);
      EXPECT_STREQ(f.getString(), expected) << value << " " << precision;
    }
  }
}

TEST(JSONFormatter, Failures) {
  EXPECT_EQ(failure([](JSONFormatter& f) { f.endMap(); }), "JSON formatter error in endMap");
  EXPECT_EQ(failure([](JSONFormatter& f) { f.endList(); }), "JSON formatter error in endList");
  EXPECT_EQ(failure([](JSONFormatter& f) { f.appendProperty("a", "b"); }), "JSON formatter error in appendProperty");
  EXPECT_EQ(failure([](JSONFormatter& f) { f.appendProperty("a", 1L); }), "JSON formatter error in appendProperty");
  EXPECT_EQ(failure([](JSONFormatter& f) {
              f.startMap("m");
              // The cast selects the const char* overload.
              f.appendProperty("a", static_cast<const char*>(nullptr));
            }),
            "JSON formatter error in appendProperty");
  EXPECT_EQ(failure([](JSONFormatter& f) {
              f.startMap("m");
              f.appendProperty(nullptr, 1.0, 1);
            }),
            "JSON formatter error in appendProperty");
  EXPECT_EQ(failure([](JSONFormatter& f) {
              f.startMap("m");
              f.getString();
            }),
            "JSON formatter error in getString");
  // The text so far stays: closing the map makes it whole.
  JSONFormatter f;
  f.startMap("m");
  f.appendProperty("a", 1UL);
  EXPECT_THROW(f.getString(), JSONFormatterException);
  // The refused call leaves no trace, not even a comma or the name, so the text closes as {"a":1}.
  EXPECT_THROW(f.appendProperty("b", static_cast<const char*>(nullptr)), JSONFormatterException);
  f.endMap();
  EXPECT_STREQ(f.getString(), R"({"a":1})");
}

TEST(JSONFormatter, LongTextsGrowTheBuffer) {
  std::string value(100000, '"');
  JSONFormatter f;
  f.startMap("m");
  f.appendProperty("k", value.c_str());
  f.endMap();
  std::string text = f.getString();
  std::string escaped;
  for (size_t i = 0; i < value.size(); ++i) escaped += "\\\"";
  EXPECT_EQ(text, "{\"k\":\"" + escaped + "\"}");
  // Each quote doubles to two bytes, and the frame adds 8: six for {"k":" and two for "}, 200008
  // in all.
  EXPECT_EQ(text.size(), 2 * value.size() + 8);
}

}  // namespace
}  // namespace com::veloq
