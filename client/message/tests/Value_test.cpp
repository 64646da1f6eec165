/*
 * Checks values on their own, without a stream: the type a constructor picks, getters that refuse
 * another type, the text form and copying. Strings come in a short and a long type chosen by
 * length, but getString() serves both. Containers take over the values given to them, so deleting
 * the outermost value frees the whole tree, while the caller's vector still lists the same
 * pointers and must not be used to delete them.
 */
#include "message/Value.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "message/SerialisationTypeError.h"

namespace com::veloq::transport {
namespace {

std::string text(const Value& v) {
  vqtl::Vector<char> out;
  v.toString(out);
  return std::string(out.items() == nullptr ? "" : out.items(), out.count());
}

// Runs fn and returns the text of the type error it throws, or an empty text when it throws none.
template <typename Fn>
std::string typeError(Fn fn) {
  try {
    fn();
  } catch (const SerialisationTypeError& e) {
    return e.what();
  }
  return "";
}

TEST(ValueTest, ConstructorsChooseTypes) {
  EXPECT_EQ(Value(true).getType(), Value::BOOLEAN);
  EXPECT_EQ(Value(7u).getInteger32(), 7u);
  EXPECT_EQ(Value(1ul << 40).getInteger64(), 1ul << 40);
  EXPECT_EQ(Value(2.5).getFloat64(), 2.5);

  Value null(static_cast<const char*>(nullptr));
  EXPECT_EQ(null.getType(), Value::SHORT_STRING);
  EXPECT_EQ(null.getString(), nullptr);
  const std::string s253(253, 'a'), s254(254, 'b');
  EXPECT_EQ(Value(s253.c_str()).getType(), Value::SHORT_STRING);
  EXPECT_EQ(Value(s254.c_str()).getType(), Value::STRING);
  EXPECT_EQ(Value(s254.c_str()).getString(), s254);
  std::string shortText = "short";
  EXPECT_EQ(Value(shortText).getString(), shortText);

  Value s("x");
  // initString() chooses the type again on each call, so one value moves from short to long and
  // back as its text changes.
  s.initString(s254.c_str());
  EXPECT_EQ(s.getType(), Value::STRING);
  s.initString("y");
  EXPECT_EQ(s.getType(), Value::SHORT_STRING);
  EXPECT_STREQ(s.getString(), "y");

  // A null pointer with length 0 is a valid empty byte array.
  Value empty(static_cast<const unsigned char*>(nullptr), 0);
  EXPECT_EQ(empty.getByteArrayLen(), 0);
  EXPECT_EQ(empty.getByteArray(), nullptr);
}

TEST(ValueTest, GettersCheckTheType) {
  EXPECT_EQ(typeError([] { Value("s").getString(); }), "");
  std::string longText(300, 'z');
  // The message names the expected type and the one found, and the long string type is told apart
  // from "String (short)" further down.
  EXPECT_EQ(typeError([&] { Value(longText.c_str()).getInteger32(); }),
            "Expecting Integer (4 byte), found String: Type mismatch");
  EXPECT_EQ(typeError([] { Value(true).getString(); }), "Expecting String, found Boolean: Type mismatch");
  EXPECT_EQ(typeError([] { Value(1u).getValueList(); }), "Expecting List, found Integer (4 byte): Type mismatch");
  EXPECT_EQ(typeError([] { Value(1.0).getFieldName(); }), "Expecting Optional field, found Float: Type mismatch");
  EXPECT_EQ(typeError([] { Value(1ul).getByteArrayLen(); }), "Expecting ByteArray, found Integer (8 byte): Type mismatch");
  EXPECT_EQ(typeError([] { Value("a").getBoolean(); }), "Expecting Boolean, found String (short): Type mismatch");
  // An optional field needs both a name and a value; leaving either out is refused by the
  // constructor.
  EXPECT_EQ(typeError([] { Value(nullptr, new Value(true)); }), "Type mismatch");
  EXPECT_EQ(typeError([] { Value("name", nullptr); }), "Type mismatch");
}

TEST(ValueTest, ListsTurnShortStringsIntoStrings) {
  vqtl::Vector<Value*> elements;
  elements.add(new Value("a"));
  elements.add(new Value("b"));
  Value list(elements, Value::SHORT_STRING);
  EXPECT_EQ(list.getValueList()[0]->getType(), Value::STRING);
  EXPECT_EQ(list.getValueList()[1]->getType(), Value::STRING);
  // Only the elements change type. The declared element type stays as given, so the two now
  // differ.
  EXPECT_EQ(list.getElementType(), Value::SHORT_STRING);
  EXPECT_EQ(elements.count(), 2u);  // the caller's vector is left as it was
}

TEST(ValueTest, TextForms) {
  const unsigned char bytes[] = {0x0A, 0xFF};
  struct Case {
    Value* value;
    std::string expected;
  };
  vqtl::Vector<Value*> listElements;
  listElements.add(new Value(1u));
  listElements.add(new Value(2u));
  vqtl::Vector<Value*> structElements;
  structElements.add(new Value(false));
  structElements.add(new Value("ok"));
  structElements.add(new Value(static_cast<const char*>(nullptr)));
  structElements.add(new Value(listElements, Value::INTEGER32));
  // Quotes inside a string are not escaped, NULL is printed without quotes, and each byte of a
  // byte array is followed by a space, the last one included.
  const Case cases[] = {
      {new Value(true), "true"},
      {new Value(4294967295u), "4294967295"},
      {new Value(18446744073709551615ul), "18446744073709551615"},
      {new Value("he said \"hi\""), "\"he said \"hi\"\""},
      {new Value(static_cast<const char*>(nullptr)), "NULL"},
      {new Value("port", new Value(80u)), "port=80"},
      {new Value(1.5), "1.500000"},
      {new Value(bytes, 2), "(0a ff )"},
      {new Value(structElements), "{false,\"ok\",NULL,[1,2]}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(*c.value), c.expected);
    // Deleting the struct also frees the nested list and its elements, which is why the vectors
    // above are never walked to delete them.
    delete c.value;
  }
  // A double whose "%f" form is longer than any fixed buffer.
  char big[400];
  // 1e300 prints as 301 digits, a point and six decimals: 308 characters, which fit in the 400
  // here.
  std::snprintf(big, sizeof big, "%f", 1e300);
  EXPECT_EQ(text(Value(1e300)), big);

  vqtl::Vector<Value*> args;
  args.add(new Value(3u));
  args.add(new Value("x"));
  // The joined text is heap memory that the caller releases with free(). A null name drops the
  // colon as well, while an empty argument list keeps it.
  char* joined = Value::toString("ping", args);
  EXPECT_STREQ(joined, "ping:3,\"x\"");
  std::free(joined);
  joined = Value::toString(nullptr, args);
  EXPECT_STREQ(joined, "3,\"x\"");
  std::free(joined);
  vqtl::Vector<Value*> none;
  joined = Value::toString("empty", none);
  EXPECT_STREQ(joined, "empty:");
  std::free(joined);
  // toString() only reads the arguments, so they still belong to the test.
  for (unsigned long i = 0; i < args.count(); ++i) delete args[i];
}

TEST(ValueTest, CopiesAreDeep) {
  const std::string longText(100, 'L');
  vqtl::Vector<Value*> inner;
  inner.add(new Value(longText.c_str()));
  inner.add(new Value("short"));
  vqtl::Vector<Value*> outer;
  outer.add(new Value(inner, Value::STRING));
  outer.add(new Value("opt", new Value(9u)));
  const unsigned char bytes[] = {1, 2, 3};
  outer.add(new Value(bytes, 3));
  Value original(outer);
  Value copy(original);
  EXPECT_EQ(text(copy), text(original));
  Value* copiedList = copy.getValueList()[0];
  // Changes an element two levels down in the copy; the original must still read "short", which a
  // copy sharing its inner values would not give.
  copiedList->getValueList()[1]->initString("changed");
  EXPECT_STREQ(original.getValueList()[0]->getValueList()[1]->getString(), "short");
  // Compares addresses, not text: equal strings in separate memory are what is wanted.
  EXPECT_NE(copiedList->getValueList()[0]->getString(), original.getValueList()[0]->getValueList()[0]->getString());
  EXPECT_NE(copy.getValueList()[2]->getByteArray(), original.getValueList()[2]->getByteArray());
  // A copied short string points into its own value, not the original's.
  Value shortOne("abc");
  Value shortCopy(shortOne);
  // Had the copy kept a pointer into the original's storage, it would now read "xyz".
  shortOne.initString("xyz");
  EXPECT_STREQ(shortCopy.getString(), "abc");
}

}  // namespace
}  // namespace com::veloq::transport
