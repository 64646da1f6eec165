/*
 * Checks the XML text that POXFormatter writes: a head naming the stylesheet, then maps, lists,
 * properties and plain elements. Most tests compare whole documents, usually through the document
 * helper, which wraps the calls under test in one map. Unlike the JSON writer, this one returns
 * its text while elements are still open. Control characters in values appear as percent codes,
 * and failures carry the name of the operation.
 */
#include "http/POXFormatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace com::veloq {
namespace {

// No line break follows the instruction: the root element starts right after it. This head fits
// only writers made with transform.xslt.
const std::string kHead =
    "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"/resources/transform.xslt\"?>";

// The text of one document: head, then what write() adds inside a map named
// "veloq-response".
template <typename Write>
std::string document(Write write) {
  POXFormatter f("transform.xslt");
  f.startMap("veloq-response");
  write(f);
  f.endMap();
  // The returned string is a copy, so it outlives f.
  return f.getString();
}

TEST(POXFormatter, EmptyResponseMapFollowsTheInstruction) {
  POXFormatter f("transform.xslt");
  f.startMap("veloq-response");
  f.endMap();
  // An element that gets no content is written in the short form.
  EXPECT_EQ(std::string(f.getString()), kHead + "<map name=\"veloq-response\"/>");
}

TEST(POXFormatter, OtherStylesheetAndOpenElements) {
  POXFormatter f("debug.xslt");
  f.startMap("veloq-response");
  f.startList("items");
  // Unlike in JSON, a list entry keeps its name attribute even when the name is empty.
  f.appendProperty("", "one");
  // The text so far, with the map and the list still open.
  EXPECT_EQ(std::string(f.getString()),
            "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"/resources/debug.xslt\"?>"
            "<map name=\"veloq-response\"><list name=\"items\"><prop name=\"\">one</prop>");
  f.endList();
  f.endMap();
  // 13 is the length of "</list></map>", 7 + 6. Only the end is compared, as the part before it
  // was checked above.
  EXPECT_EQ(std::string(f.getString()).substr(std::string(f.getString()).size() - 13), "</list></map>");
}

struct EscapeCase {
  const char* value;
  const char* written;
};

class POXFormatterEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(POXFormatterEscaping, PropertyText) {
  // The lambda captures nothing and still reaches the parameter, because GetParam is static.
  std::string text = document([](POXFormatter& f) { f.appendProperty("a", GetParam().value); });
  EXPECT_EQ(text, kHead + "<map name=\"veloq-response\"><prop name=\"a\">" + GetParam().written + "</prop></map>");
}

// Tab and line feed stay, while other control bytes become % and two lower-case hex digits. C1
// controls have to be recognised as a pair, 0xc2 and a second byte, because bytes from 0x80 up
// also occur inside ordinary characters.
INSTANTIATE_TEST_SUITE_P(
    Controls, POXFormatterEscaping,
    ::testing::Values(EscapeCase{"x\x01y", "x%01y"}, EscapeCase{"tab\there\nline", "tab\there\nline"},
                      EscapeCase{"\x08\x0b\x0c\x0e\x1f\x7f", "%08%0b%0c%0e%1f%7f"},
                      EscapeCase{"a<b&c>d", "a&lt;b&amp;c&gt;d"},
                      // C1 controls as two UTF-8 bytes: U+009B and U+0080 become
                      // %9b and %80; U+0085 (next line) stays.
                      EscapeCase{"x\xc2\x9by\xc2\x80", "x%9by%80"}, EscapeCase{"n\xc2\x85l", "n\xc2\x85l"},
                      // other two-byte characters and a percent sign are kept
                      EscapeCase{"caf\xc3\xa9 100%", "caf\xc3\xa9 100%"}));

TEST(POXFormatter, CarriageReturnSurvivesAsACharacterReference) {
  std::string text = document([](POXFormatter& f) { f.appendProperty("a", "x\ry"); });
  // An XML parser turns a raw carriage return into a line feed, so only the reference brings it
  // back unchanged.
  EXPECT_NE(text.find("<prop name=\"a\">x&#13;y</prop>"), std::string::npos) << text;
}

TEST(POXFormatter, ValueForms) {
  std::string text = document([](POXFormatter& f) {
    // A null value is accepted and looks just like an empty one; the JSON writer throws for it.
    f.appendProperty("n", static_cast<const char*>(nullptr));
    f.appendProperty("e", "");
    f.appendProperty("t", true);
    f.appendProperty("f", false);
    f.appendProperty("l", -42L);
    f.appendProperty("u", 18446744073709551615UL);
    f.appendProperty("d", 3.14159, 2);
    // 0.5 lies exactly between 0 and 1, and the expected result is the even neighbour 0.
    f.appendProperty("z", 0.5, 0);
  });
  EXPECT_EQ(text, kHead +
                      "<map name=\"veloq-response\"><prop name=\"n\"/><prop name=\"e\"/><prop name=\"t\">true</prop>"
                      "<prop name=\"f\">false</prop><prop name=\"l\">-42</prop>"
                      "<prop name=\"u\">18446744073709551615</prop><prop name=\"d\">3.14</prop>"
                      "<prop name=\"z\">0</prop></map>");
}

TEST(POXFormatter, NonFiniteDoublesAsPrintfWritesThem) {
  const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 1e300};
  for (double value : values) {
    // 1e300 with three decimals needs 305 characters and the terminator.
    char expected[400];
    snprintf(expected, sizeof expected, "%.*f", 3, value);
    // This lambda captures value, which works because document takes any callable as a template
    // argument.
    std::string text = document([value](POXFormatter& f) { f.appendProperty("d", value, 3); });
    EXPECT_NE(text.find(std::string("<prop name=\"d\">") + expected + "</prop>"), std::string::npos) << text;
  }
}

TEST(POXFormatter, NullNamesFailWithTheOperationsText) {
  POXFormatter f("transform.xslt");
  EXPECT_THROW(
      {
        try {
          f.startMap(nullptr);
        } catch (const POXFormatterException& e) {
          EXPECT_STREQ(e.what(), "XML writer error in startMap");
          // Rethrown after the text is checked, so that EXPECT_THROW can check the type as well.
          throw;
        }
      },
      POXFormatterException);
  POXFormatter g("transform.xslt");
  g.startList("l");
  try {
    // A null name is refused even though a null value is allowed.
    g.appendProperty(nullptr, "v");
    FAIL();
  } catch (const POXFormatterException& e) {
    EXPECT_STREQ(e.what(), "XML writer error in appendProperty");
  }
  POXFormatter h("transform.xslt");
  try {
    h.endMap();  // nothing open
    FAIL();
  } catch (const POXFormatterException& e) {
    EXPECT_STREQ(e.what(), "XML writer error in endMap");
  }
}

TEST(POXFormatter, PlainElements) {
  POXFormatter f("transform.xslt");
  f.startElement("header");
  f.appendElement("version", "1\x02");
  f.appendElement("count", 7L);
  f.appendElement("size", 9UL);
  // The overload for doubles also writes the name as an attribute, which the others used here do
  // not.
  f.appendElement("rate", 2.5, 1);
  f.startElement("empty");
  f.endElement();
  // Text goes straight into the open header element, after its children.
  f.appendString("tail");
  // Null adds nothing and raises no error.
  f.appendString(nullptr);
  f.endElement();
  EXPECT_EQ(std::string(f.getString()), kHead +
                                            "<header><version>1%02</version><count>7</count><size>9</size>"
                                            "<rate name=\"rate\">2.5</rate><empty/>tail</header>");
}

}  // namespace
}  // namespace com::veloq
