/*
 * Checks that XML made of map, list and prop elements is parsed into a tree of typed nodes, and
 * that text which breaks the rules raises a POXReaderException with an exact message. Most cases
 * build a reader from a literal, then either walk the tree from getRoot() or compare the text that
 * readError gives back. The later cases look up children by name in a map and by index in a list.
 * The last one covers checkResponse, where a failure surfaces either as the caller's own exception
 * type or as the reader's.
 */
#include "http/POXReader.h"

#include <gtest/gtest.h>

#include <string>

#include "engineclient/EngineException.h"
#include "http/POXFormatter.h"

namespace com::veloq {
namespace {

// The message of the POXReaderException that reading text raises.
std::string readError(const char* text) {
  // Parsing happens in the constructor, so building the object is enough to raise the error. An
  // exception of another type is not caught here and fails the calling test.
  try {
    POXReader reader(text);
  } catch (const POXReaderException& e) {
    return e.what();
  }
  // Stands for a successful parse, so a test can also assert that some error came without fixing
  // its wording.
  return "(no error)";
}

TEST(POXReader, ReadsWhatTheFormatterWrites) {
  POXFormatter f("transform.xslt");
  f.startMap("veloq-response");
  // An XML parser turns a literal CR LF into a single LF, so this value survives the round trip
  // only if the formatter writes the CR in escaped form.
  f.appendProperty("name", "engine <one> & \"two\"\r\n");
  f.appendProperty("port", 15903L);
  f.startList("channels");
  // Two entries with the same empty name are fine in a list; a map would refuse the second as a
  // duplicate key.
  f.appendProperty("", "a");
  f.appendProperty("", "a");
  f.startMap("nested");
  f.endMap();
  f.endList();
  f.endMap();
  POXReader reader(f.getString());
  // The cast gives null when the root is not a map, and the ASSERT then stops the test before the
  // pointer is used.
  const auto* root = dynamic_cast<const POXMap*>(reader.getRoot());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->getName(), "veloq-response");
  EXPECT_EQ(root->getProperty("name")->getValue(), "engine <one> & \"two\"\r\n");
  EXPECT_EQ(root->getProperty("port")->getValue(), "15903");
  const POXList* channels = root->getList("channels");
  ASSERT_EQ(channels->size(), 3u);
  EXPECT_EQ(channels->getProperty(1)->getValue(), "a");
  EXPECT_EQ(channels->getMap(2)->getName(), "nested");
  // The count is 2 because only "name" and "port" are props of the root; the "channels" list and
  // its entries are left out.
  auto properties = root->getPropertyMap();
  EXPECT_EQ(properties->size(), 2u);
  EXPECT_EQ(properties->at("port"), "15903");
}

TEST(POXReader, UniqueNamesInMapsOnly) {
  EXPECT_EQ(readError("<map name=\"m\"><prop name=\"a\">1</prop><prop name=\"a\">2</prop></map>"),
            "Map has non-unique key \"a\"");
  POXReader list("<list name=\"l\"><prop name=\"a\">1</prop><prop name=\"a\">2</prop></list>");
  EXPECT_EQ(static_cast<const POXList*>(list.getRoot())->size(), 2u);
}

// One document whose root is a prop named "p", with the text that getValue must return for it.
struct ValueCase {
  const char* document;
  const char* value;
};

class POXReaderValues : public ::testing::TestWithParam<ValueCase> {};

// A lone prop is accepted as the root, so no enclosing map is needed.
TEST_P(POXReaderValues, PropertyValue) {
  POXReader reader(GetParam().document);
  const auto* property = dynamic_cast<const POXProperty*>(reader.getRoot());
  ASSERT_NE(property, nullptr);
  EXPECT_EQ(property->getName(), "p");
  EXPECT_EQ(property->getValue(), GetParam().value);
}

// Text of blanks alone reads as empty, while " a " keeps its blanks, so values are not trimmed.
// CDATA counts as plain text. Values come out as UTF-8 whatever the document declares: the
// ISO-8859-1 byte e9 becomes c3 a9. Percent sequences such as %01 are not decoded.
INSTANTIATE_TEST_SUITE_P(
    Texts, POXReaderValues,
    ::testing::Values(ValueCase{"<prop name=\"p\">  </prop>", ""}, ValueCase{"<prop name=\"p\"> a </prop>", " a "},
                      ValueCase{"<prop name=\"p\"/>", ""}, ValueCase{"<prop name=\"p\"></prop>", ""},
                      ValueCase{"<prop name=\"p\"><![CDATA[<raw> & ]]></prop>", "<raw> & "},
                      // our choice: split segments are joined
                      ValueCase{"<prop name=\"p\">a<!-- c -->b<![CDATA[c]]></prop>", "abc"},
                      ValueCase{"<?xml version=\"1.0\"?><!-- lead --><?pi x?><prop name=\"p\">v<?pi?></prop>", "v"},
                      ValueCase{"\xEF\xBB\xBF<prop name=\"p\">bom</prop>", "bom"},
                      ValueCase{"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><prop name=\"p\">caf\xe9</prop>",
                                "caf\xc3\xa9"},
                      ValueCase{"<prop name=\"p\">x%01y</prop>", "x%01y"}));

// One refused document and the whole message that must come with it.
struct ErrorCase {
  const char* document;
  const char* message;
};

class POXReaderErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(POXReaderErrors, Message) { EXPECT_EQ(readError(GetParam().document), GetParam().message); }

// Element names are case-sensitive, so Map is unknown where map is accepted. A missing name
// attribute is an error, unlike an empty one, which other cases here accept.
INSTANTIATE_TEST_SUITE_P(
    Documents, POXReaderErrors,
    ::testing::Values(ErrorCase{"<entry name=\"e\"/>", "Unknown element type: entry"},
                      ErrorCase{"<Map name=\"e\"/>", "Unknown element type: Map"},
                      ErrorCase{"<map><prop name=\"a\"/></map>", "maps are required to have a name"},
                      ErrorCase{"<list/>", "lists are required to have a name"},
                      ErrorCase{"<map name=\"m\"><prop>1</prop></map>", "props are required to have a name"},
                      ErrorCase{"<prop name=\"p\">a<map name=\"m\"/></prop>", "props are not permitted sub-elements"}));

TEST(POXReader, NullTextAndParserMessages) {
  // A null pointer has a message of its own; an empty string goes on to the parser and fails
  // there.
  EXPECT_EQ(readError(nullptr), "No body in request");
  // The parser's own words, the last one it reported.
  std::string message = readError("<map name=\"m\"><prop name=\"a\">1</map>");
  // Only a fragment is compared, because the full sentence belongs to the parser.
  EXPECT_NE(message.find("mismatch"), std::string::npos) << message;
  std::string truncated = readError("<map name=\"m\"><prop name=\"a\">1");
  EXPECT_NE(truncated, "(no error)");
  // The failure must carry a real reason and not a generic text.
  EXPECT_NE(truncated, "Unknown error");
  // Input that ends before any element: the parser has said why.
  EXPECT_NE(readError(""), "(no error)");
  // A declaration with no root element after it is still an error.
  EXPECT_NE(readError("<?xml version=\"1.0\"?>"), "(no error)");
}

// A document type declaration is refused before anything in it is used:
// nothing is expanded and nothing is fetched.
TEST(POXReader, RefusesDocumentTypeDeclarations) {
  const char* refused = "Document type declarations are not accepted";
  // Each entity from l1 on is ten references to the one before it, so expanding l15 would give
  // 10^15 copies of l0. The test can finish only if the refusal comes before expansion.
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE m [<!ENTITY l0 \"lollollollollollollollollol\">";
  for (int i = 1; i <= 15; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><map name=\"m\"><prop name=\"p\">&l15;</prop></map>";
  EXPECT_EQ(readError(laughs.c_str()), refused);
  EXPECT_EQ(readError("<!DOCTYPE map SYSTEM \"http://192.0.2.1/x.dtd\"><map name=\"m\"/>"), refused);
  // The declaration follows a comment, a processing instruction and a line break, so looking only
  // at the start of the text would miss it.
  EXPECT_EQ(readError("<!-- c --><?pi ?>\n <!DOCTYPE map [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                      "<map name=\"m\"><prop name=\"p\">&e;</prop></map>"),
            refused);
  // Declared in an encoding that hides it from a byte scan: the reader still
  // refuses it when the parser reports it.
  EXPECT_EQ(readError("<?xml version=\"1.0\" encoding=\"UTF-7\"?>+ADw-!DOCTYPE m +AFs-+ADw-!ENTITY e "
                      "+ACI-x+ACI-+AD4-+AF0-+AD4-+ADw-map name=+ACI-m+ACI-/+AD4-"),
            refused);
  // An entity reference without a declaration is the parser's error.
  EXPECT_NE(readError("<prop name=\"p\">&undeclared;</prop>"), "(no error)");
}

TEST(POXReader, NestingIsBounded) {
  std::string deep;
  // 1024 open lists is the deepest nesting accepted; the wrapper added below makes 1025 and is
  // refused.
  for (int i = 0; i < 1024; ++i) deep += "<list name=\"\">";
  for (int i = 0; i < 1024; ++i) deep += "</list>";
  POXReader reader(deep.c_str());
  EXPECT_EQ(reader.getRoot()->getName(), "");
  std::string deeper = "<list name=\"\">" + deep + "</list>";
  EXPECT_EQ(readError(deeper.c_str()), "Document nested too deeply");
  // A client's body of a million open lists fails the same way.
  std::string hostile;
  // None of these lists is closed, so the depth message shows that the reader gave up on the way
  // down and did not wait for the parser to report the missing end tags.
  for (int i = 0; i < 1000000; ++i) hostile += "<list name=\"\">";
  EXPECT_EQ(readError(hostile.c_str()), "Document nested too deeply");
}

TEST(POXReader, LargeTextNodes) {
  // This makes one text node of 12,582,912 bytes. Only sizes are compared, which keeps a failure
  // from printing both strings.
  std::string big(12 * 1024 * 1024, 'x');
  std::string text = "<prop name=\"p\">" + big + "</prop>";
  POXReader reader(text.c_str());
  EXPECT_EQ(static_cast<const POXProperty*>(reader.getRoot())->getValue().size(), big.size());
}

TEST(POXMap, TypedLookups) {
  POXReader reader(
      "<map name=\"m\"><list name=\"x\"/><prop name=\"p\">v</prop><map name=\"\"><prop name=\"q\">w</prop></map></map>");
  const auto* map = static_cast<const POXMap*>(reader.getRoot());
  // Runs one lookup and returns its message, so every wrong lookup below fits on one line.
  auto error = [](auto call) -> std::string {
    try {
      call();
    } catch (const POXReaderException& e) {
      return e.what();
    }
    return "(no error)";
  };
  // A child that exists with another type is reported by the type expected; a name that is absent
  // gets the "does not contain key" message instead.
  EXPECT_EQ(error([&] { map->getProperty("x"); }), "expecting \"x\" element to be a property");
  EXPECT_EQ(error([&] { map->getMap("p"); }), "expecting \"p\" element to be a map");
  EXPECT_EQ(error([&] { map->getList("p"); }), "expecting \"p\" element to be a list");
  EXPECT_EQ(error([&] { map->getChild("y"); }), "map does not contain key \"y\"");
  // With true as second argument a missing name gives null and no exception.
  EXPECT_EQ(map->getProperty("y", true), nullptr);
  EXPECT_EQ(map->getMap("y", true), nullptr);
  EXPECT_TRUE(map->hasItem("x"));
  EXPECT_FALSE(map->hasItem("y"));
  // A null name is the empty name.
  EXPECT_TRUE(map->hasItem(nullptr));
  EXPECT_EQ(map->getMap(nullptr)->getProperty("q")->getValue(), "w");
  // Only "p" is counted: "q" belongs to the nested map, and props of nested maps are not gathered.
  EXPECT_EQ(map->getPropertyMap()->size(), 1u);
}

TEST(POXList, IndexedLookups) {
  POXList list("l");
  // Children keep the order in which they are appended, so the prop is index 0 and the map index
  // 1.
  list.appendChild(new POXProperty("a", "1"));
  list.appendChild(new POXMap("m"));
  EXPECT_EQ(list.getProperty(0)->getValue(), "1");
  EXPECT_EQ(list.getMap(1)->getName(), "m");
  auto error = [&](auto call) -> std::string {
    try {
      call();
    } catch (const POXReaderException& e) {
      return e.what();
    }
    return "(no error)";
  };
  // The index is signed and checked at both ends: with two children, -1 and 2 are both out of
  // range. The type of the child matters only once the index is valid.
  EXPECT_EQ(error([&] { list.getProperty(-1); }), "Index out of range");
  EXPECT_EQ(error([&] { list.getMap(2); }), "Index out of range");
  EXPECT_EQ(error([&] { list.getMap(0); }), "Expecting a map element");
  EXPECT_EQ(error([&] { list.getProperty(1); }), "Expecting a prop element");
}

// The caller's error type, as management clients pass theirs.
class CallerError : public EngineException {
 public:
  explicit CallerError(const char* message) : EngineException(message) {}
};

// Parses document and checks its root, then prefixes the message with the exception type that
// arrived, so the tests can tell the two apart. Parsing is outside the try block, so a syntax
// error would escape.
std::string checkMap(const char* document) {
  POXReader reader(document);
  try {
    // This text is used only when the root is named neither veloq-response nor veloq-exception, as
    // the "other" case shows.
    reader.checkResponse<POXMap, CallerError>("Expecting /logLevel top-level element to be named veloq-response");
    return "(ok)";
  } catch (const CallerError& e) {
    return std::string("caller: ") + e.what();
  } catch (const POXReaderException& e) {
    return std::string("reader: ") + e.what();
  }
}

TEST(POXReader, CheckResponse) {
  EXPECT_EQ(checkMap("<map name=\"veloq-response\"/>"), "(ok)");
  // A map named veloq-exception is a reported failure: its "message" prop becomes the text of the
  // caller's exception. If that child is missing or is not a prop, a fixed text takes its place.
  EXPECT_EQ(checkMap("<map name=\"veloq-exception\"><prop name=\"message\">boom</prop></map>"), "caller: boom");
  EXPECT_EQ(checkMap("<map name=\"veloq-exception\"/>"),
            "caller: Unable to find \"message\" property in exception response");
  EXPECT_EQ(checkMap("<map name=\"veloq-exception\"><map name=\"message\"/></map>"),
            "caller: Unable to find \"message\" property in exception response");
  // A root of the wrong type raises the reader's exception even under a known name, and the
  // wording differs between the two names.
  EXPECT_EQ(checkMap("<list name=\"veloq-exception\"/>"), "reader: Expecting a \"map\" root element");
  EXPECT_EQ(checkMap("<list name=\"veloq-response\"/>"), "reader: Wrong type in get");
  EXPECT_EQ(checkMap("<map name=\"other\"/>"),
            "caller: Expecting /logLevel top-level element to be named veloq-response");
  POXReader list("<list name=\"veloq-response\"><prop name=\"\">x</prop></list>");
  // The extra parentheses keep the comma between the template arguments from being read as a
  // separator of macro arguments.
  EXPECT_EQ((list.checkResponse<POXList, CallerError>("wrong")->size()), 1u);
}

}  // namespace
}  // namespace com::veloq
