// The ROZ, XML and JSON forms of event types compiled from ROZ text: member
// order, wildcard marks, nested container types and the actions listing.
#include "core/TypePrinters.h"

#include <gtest/gtest.h>

#include <string>

#include "engineclient/StringBuffer.h"
#include "testsupport/UnitCompilation.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using Printer = void (*)(ZavuvivivuType*, StringBuffer&, bool);

class TypePrintersTest : public ::testing::Test {
 protected:
  ZavuvivivuType* declare(const std::string& text, const std::string& name) {
    // Comparing with an empty list, and not just testing for emptiness, makes a failure print the
    // compile errors.
    EXPECT_EQ(std::vector<std::string>{}, unit_.compile(text));
    // The cast gives null if the name is not found or is some other kind of type. EXPECT records
    // that but does not stop the test, since this function returns a value.
    auto* type = dynamic_cast<ZavuvivivuType*>(unit_.find(name));
    EXPECT_NE(type, nullptr) << name;
    return type;
  }
  // The printers share one signature, so a test picks the form by passing the function. The last
  // argument chooses the actions listing in place of the members.
  static std::string print(Printer printer, ZavuvivivuType* type, bool actions) {
    StringBuffer out;
    printer(type, out, actions);
    // A buffer that was never written to may have null data, and the empty text stands in for it.
    // The length comes from size, so the data need not end with a zero byte.
    return std::string(out.data == nullptr ? "" : out.data, out.size);
  }
  const std::string& package() const { return unit_.package(); }

  testsupport::UnitCompilation unit_;
};

TEST_F(TypePrintersTest, RozFormKeepsMemberOrderAndWildcards) {
  ZavuvivivuType* type = declare("event Tick { string sym; wildcard float price; integer volume; }", "Tick");
  // Only price was declared wildcard, so only it carries the mark. The package line and an empty
  // line come before the event.
  EXPECT_EQ(print(printType_vuzezezovuver, type, false),
            "package " + package() + ";\n\nevent Tick {\n\tstring sym;\n\twildcard float price;\n\tinteger volume;\n}\n");
}

// Members of container types cannot be matched on, so they are wildcard.
TEST_F(TypePrintersTest, XmlFormNestsContainersTwoSpacesPerLevel) {
  ZavuvivivuType* type = declare(
      "event Inner { integer i; }\n"
      "event Outer { dictionary<string, sequence<integer> > d; wildcard Inner e; optional<float> o; }",
      "Outer");
  // d and o are marked as wildcard although the source does not say so; e is marked because it
  // does. The indentation follows the depth: 2 spaces for a member, 4 for its key or item, 6 for
  // the item of the inner sequence. Inner is given by name and package, without its own members.
  // The text begins with a line feed but does not end with one.
  EXPECT_EQ(print(printType_xml, type, false),
            "\n<event name=\"Outer\" package=\"" + package() + "\">"
            "\n  <member name=\"d\" wildcard=\"true\" type=\"dictionary\">"
            "\n    <key type=\"string\"/>"
            "\n    <item type=\"sequence\">"
            "\n      <item type=\"integer\"/>"
            "\n    </item>"
            "\n  </member>"
            "\n  <member name=\"e\" wildcard=\"true\" type=\"event\" eventName=\"Inner\" eventPackage=\"" +
                package() + "\"/>"
            "\n  <member name=\"o\" wildcard=\"true\" type=\"optional\">"
            "\n    <item type=\"float\"/>"
            "\n  </member>"
            "\n</event>");
}

TEST_F(TypePrintersTest, XmlActionsListingShowsConstantsAndActionsInsteadOfMembers) {
  ZavuvivivuType* type = declare(
      "event E { integer x; constant integer LIMIT := 3; action touch(string s, float f) {} "
      "action size() returns integer { return 1; } }",
      "E");
  std::string text = print(printType_xml, type, true);
  // The field x gets no element of its own in this listing. It appears only as the integer
  // parameter of the constructor, where the constant LIMIT has no part.
  EXPECT_EQ(text.find("<member"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  <constant name=\"LIMIT\" type=\"integer\" />"), std::string::npos) << text;
  // An action's parameters begin with the event it is called on.
  const std::string self = "<parameter name=\"" + package() + ".E\" />";
  // The name attribute of a parameter holds its type, so string and float are expected and not s
  // and f. touch returns nothing and therefore has no returnType attribute.
  EXPECT_NE(text.find("\n  <action name=\"touch\" >" + self +
                      "<parameter name=\"string\" /><parameter name=\"float\" /></action>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  <action name=\"size\" returnType=\"integer\" >" + self + "</action>"), std::string::npos)
      << text;
  // The constructor returns the event, also where its action type is one
  // that event types with the same fields share.
  EXPECT_NE(text.find("\n  <action name=\"::init::\" returnType=\"" + package() +
                      ".E\" ><parameter name=\"integer\" /></action>"),
            std::string::npos)
      << text;
  // A built-in method names the event too, also where its action type is
  // one that event types share.
  EXPECT_NE(text.find("\n  <action name=\"toString\" returnType=\"string\" >" + self + "</action>"),
            std::string::npos)
      << text;
  // Escaped type names, and actions without parameters.
  EXPECT_NE(text.find("\n  <action name=\"getFieldNames\" returnType=\"sequence&lt;string&gt;\" ></action>"),
            std::string::npos)
      << text;
  // The closing tag with its line feed is 9 characters long, so finding it at size - 9 means that
  // nothing follows it.
  EXPECT_EQ(text.rfind("\n</event>"), text.size() - 9) << text;
}

TEST_F(TypePrintersTest, JsonFormWritesNestedObjectsThroughTheFormatter) {
  ZavuvivivuType* type = declare("event J { sequence<string> names; dictionary<integer, boolean> flags; }", "J");
  // A sequence has just an itemType, while a dictionary has a keyType before it. Types are nested
  // objects even when they are simple, the wildcard mark is the string "true" and not a JSON
  // boolean, and no white space is written between the parts.
  EXPECT_EQ(print(printType_json, type, false),
            "{\"type\":\"event\",\"eventName\":\"J\",\"package\":\"" + package() +
                "\",\"members\":[{\"name\":\"names\",\"wildcard\":\"true\",\"type\":\"sequence\",\"itemType\":{\"type\":\"string\"}},"
                "{\"name\":\"flags\",\"wildcard\":\"true\",\"type\":\"dictionary\",\"keyType\":{\"type\":\"integer\"},"
                "\"itemType\":{\"type\":\"boolean\"}}]}");
}

TEST_F(TypePrintersTest, ActionMembersListTheirParametersAndReturnType) {
  ZavuvivivuType* type = declare("event A { action<integer, string> returns float f; }", "A");
  // A member of action type lists only the parameters it was declared with. The event itself is
  // not put first, as it is for an event's own actions in the actions listing.
  EXPECT_EQ(print(printType_json, type, false),
            "{\"type\":\"event\",\"eventName\":\"A\",\"package\":\"" + package() +
                "\",\"members\":[{\"name\":\"f\",\"wildcard\":\"true\",\"type\":\"action\",\"parameters\":[{\"type\":\"integer\"},"
                "{\"type\":\"string\"}],\"returnType\":{\"type\":\"float\"}}]}");
  // The same type is printed again in the other form. Here parameters carry a type attribute,
  // where the actions listing uses name, and the return type is an element after them and not an
  // attribute.
  EXPECT_EQ(print(printType_xml, type, false),
            "\n<event name=\"A\" package=\"" + package() + "\">"
            "\n  <member name=\"f\" wildcard=\"true\" type=\"action\">"
            "\n    <parameter type=\"integer\"/>"
            "\n    <parameter type=\"string\"/>"
            "\n    <returns type=\"float\"/>"
            "\n  </member>"
            "\n</event>");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
