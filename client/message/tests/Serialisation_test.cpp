/*
 * Checks the byte form of values in both directions, including what is refused. encode() and
 * decode() carry a value through in-memory buffers, and text() makes two values comparable. A
 * typed value starts with a type byte; when the type is left out, the caller supplies it and the
 * value has to match. Lists, structs and optional fields own the values put into them, so a test
 * that hands elements over empties its own holder to avoid deleting them twice. The last tests
 * cover counts that exceed the input, cleanup after a failure and the nesting limit.
 */
#include "message/Serialisation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "message/InputByteBufferStream.h"
#include "message/OutputByteBufferStream.h"
#include "message/SerialisationException.h"
#include "message/SerialisationTypeError.h"

namespace com::veloq::transport {
namespace {

using Bytes = std::vector<unsigned char>;

// Owns the values of a vector.
struct Values {
  // Deletes whatever the vector still holds. Call v.setCount(0) once another value has taken the
  // elements over, or they are deleted twice.
  ~Values() {
    for (unsigned long i = 0; i < v.count(); ++i) delete v[i];
  }
  Values& add(Value* value) {
    v.add(value);
    return *this;
  }
  vqtl::Vector<Value*> v;
};

// type matters only when withType is false: it names the type the reader will assume, and a value
// of another type is refused.
Bytes encode(Value* value, bool withType = true, Value::ValueType type = Value::BOOLEAN) {
  OutputByteBufferStream out;
  Serialisation::serialiseValue(value, out, withType, type);
  out.flush();
  // Copies the bytes, because the buffer belongs to the local stream.
  return Bytes(out.getBuffer(), out.getBuffer() + out.getLength());
}

std::string text(const Value& v) {
  // Uses count() for the length, and replaces a null items(), from which a std::string must not be
  // built.
  vqtl::Vector<char> out;
  v.toString(out);
  return std::string(out.items() == nullptr ? "" : out.items(), out.count());
}

// The failure text of decoding bytes as one typed value; "" when it decodes.
std::string decodeFailure(const Bytes& bytes) {
  InputByteBufferStream in(bytes.data(), static_cast<int>(bytes.size()));
  try {
    std::unique_ptr<Value> v(Serialisation::deserialiseValue(in, true, Value::BOOLEAN));
  } catch (const SerialisationTypeError& e) {
    return e.what();
  } catch (const SerialisationException& e) {
    return e.what();
  } catch (const DeSerialisationException& e) {
    return e.what();
  }
  return "";
}

std::unique_ptr<Value> decode(const Bytes& bytes) {
  InputByteBufferStream in(bytes.data(), static_cast<int>(bytes.size()));
  std::unique_ptr<Value> v(Serialisation::deserialiseValue(in, true, Value::BOOLEAN));
  // Beyond decoding, this requires that the value used up exactly the bytes given, so a wrong
  // length cannot pass unnoticed.
  EXPECT_EQ(in.getStreamLengthRemaining(), 0u);
  return v;
}

TEST(SerialisationTest, EncodingsOfEachType) {
  const unsigned char raw[] = {0xDE, 0xAD};
  Values list;
  list.add(new Value(1u)).add(new Value(2u));
  Values strings;
  strings.add(new Value("a"));
  struct Case {
    Value* value;
    Bytes bytes;
  };
  // A list names its element type once and then gives a count, so 7, 1, 0, 0, 0, 2 opens a list of
  // two integers without type bytes of their own. An optional field is 5, the name's length, the
  // name, a zero and then a full typed value. "a" inside a list uses the long form with a
  // four-byte length, though it is short. In a short string, length byte 0xFF means null.
  const Case cases[] = {
      {new Value(true), {0, 1}},
      {new Value(0x01020304u), {1, 1, 2, 3, 4}},
      {new Value(0x0102030405060708ul), {2, 1, 2, 3, 4, 5, 6, 7, 8}},
      {new Value("ok"), {3, 2, 'o', 'k', 0}},
      {new Value(static_cast<const char*>(nullptr)), {3, 0xFF}},
      {new Value(1.0), {6, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      {new Value("f", new Value(false)), {5, 1, 'f', 0, 0, 0}},
      {new Value(list.v, Value::INTEGER32), {7, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2}},
      {new Value(strings.v, Value::STRING), {7, 4, 0, 0, 0, 1, 0, 0, 0, 1, 'a', 0}},
      {new Value(raw, 2), {9, 0, 0, 0, 2, 0xDE, 0xAD}},
      {new Value(static_cast<const unsigned char*>(nullptr), 0), {9, 0, 0, 0, 0}},
  };
  // The list values now own these elements and delete them with c.value below.
  list.v.setCount(0);
  strings.v.setCount(0);
  for (const Case& c : cases) {
    EXPECT_EQ(encode(c.value), c.bytes) << text(*c.value);
    std::unique_ptr<Value> back = decode(c.bytes);
    EXPECT_EQ(text(*back), text(*c.value));
    // Encoding the decoded value again must give the same bytes, which catches differences that
    // the text form hides, such as the string type.
    EXPECT_EQ(encode(back.get()), c.bytes);
    delete c.value;
  }
}

TEST(SerialisationTest, StructOfBooleanIntegerAndShortString) {
  Values elements;
  elements.add(new Value(true)).add(new Value(7u)).add(new Value("ok"));
  Value structValue(elements.v);
  elements.v.setCount(0);
  // Type 8 and a count of 3, then each element with its own type byte: 0, 1 for true; 1, 0, 0, 0,
  // 7 for the integer; 3, 2, 'o', 'k', 0 for the string.
  const Bytes expected = {0x08, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x01, 0x00, 0x00,
                          0x00, 0x07, 0x03, 0x02, 0x6F, 0x6B, 0x00};
  EXPECT_EQ(encode(&structValue), expected);
  EXPECT_EQ(text(*decode(expected)), "{true,7,\"ok\"}");
}

TEST(SerialisationTest, ValueListsWithAndWithoutTypes) {
  Values values;
  values.add(new Value(5u)).add(new Value(6u));
  OutputByteBufferStream out;
  Serialisation::serialiseValues(values.v, out, Value::INTEGER32, false);
  out.flush();
  const Bytes untyped(out.getBuffer(), out.getBuffer() + out.getLength());
  EXPECT_EQ(untyped, (Bytes{0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 6}));
  InputByteBufferStream in(untyped.data(), static_cast<int>(untyped.size()));
  Values back;
  back.add(new Value(true));  // replaced, and deleted by us: the reader owns none of it
  // The reader replaces the vector's contents without deleting them, so this pointer is kept to
  // free the old value afterwards.
  Value* old = back.v[0];
  Serialisation::deserialiseValues(back.v, in, false, Value::INTEGER32);
  delete old;
  ASSERT_EQ(back.v.count(), 2u);
  EXPECT_EQ(back.v[1]->getInteger32(), 6u);
}

TEST(SerialisationTest, StringLengthsDecideTheType) {
  // 253 characters is the longest short string. On reading, the length decides the type and not
  // the type byte: 254 characters under type 3 become a STRING, and three characters under type 4
  // become a SHORT_STRING.
  const std::string s253(253, 'a'), s254(254, 'b');
  Bytes b = {3, 253};
  b.insert(b.end(), s253.begin(), s253.end());
  b.push_back(0);
  EXPECT_EQ(decode(b)->getType(), Value::SHORT_STRING);
  b = {3, 254};
  b.insert(b.end(), s254.begin(), s254.end());
  b.push_back(0);
  EXPECT_EQ(decode(b)->getType(), Value::STRING);
  EXPECT_EQ(decode(b)->getString(), s254);
  b = {4, 0, 0, 0, 3, 'a', 'b', 'c', 0};
  EXPECT_EQ(decode(b)->getType(), Value::SHORT_STRING);
  // In the long form, the length 0xFFFFFFFF marks a null string.
  b = {4, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(decode(b)->getString(), nullptr);

  Value longOne(s254.c_str());
  Bytes written = encode(&longOne);
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 5), (Bytes{4, 0, 0, 0, 254}));
}

TEST(SerialisationTest, WriteTypeErrors) {
  auto failure = [](Value* v, bool withType, Value::ValueType type) {
    // Takes ownership at once, so the value is freed even when encode() throws.
    std::unique_ptr<Value> owned(v);
    try {
      encode(v, withType, type);
    } catch (const SerialisationTypeError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(failure(new Value(1u), false, Value::INTEGER64), "Type mismatch");
  Values shortStrings;
  shortStrings.add(new Value("a"));
  // Building the list turns its short strings into STRING while the declared element type stays
  // SHORT_STRING, so writing finds a mismatch. The empty list below has no element to disagree and
  // is accepted.
  EXPECT_EQ(failure(new Value(shortStrings.v, Value::SHORT_STRING), true, Value::BOOLEAN), "Type mismatch");
  // failure() has already deleted the list along with its elements, so these pointers must go
  // before the holder's destructor runs.
  shortStrings.v.setCount(0);
  Values none;
  EXPECT_EQ(failure(new Value(none.v, Value::SHORT_STRING), true, Value::BOOLEAN), "");
  Values mixed;
  mixed.add(new Value(1u)).add(new Value(2ul));
  // The second element is an eight-byte integer in a list declared as four-byte.
  EXPECT_EQ(failure(new Value(mixed.v, Value::INTEGER32), true, Value::BOOLEAN), "Type mismatch");
  mixed.v.setCount(0);
  // The name's length has to fit one byte, where 255 is not available as a length; reading a field
  // with 0xFF there is refused too.
  const std::string longName(255, 'n');
  EXPECT_EQ(failure(new Value(longName.c_str(), new Value(true)), true, Value::BOOLEAN), "Type mismatch");
}

TEST(SerialisationTest, MalformedInputFailsCleanly) {
  struct Case {
    Bytes bytes;
    std::string expected;
  };
  // Counts are compared with the bytes left, so a struct claiming 5 values with 2 bytes remaining
  // is a type mismatch before any element is read. For strings, 3, 2, 'a', 'b' has its text but
  // lacks the terminator and hits the end of the buffer, whereas a zero inside the text or a
  // non-zero byte in the terminator's place gives the length error.
  const Case cases[] = {
      {{}, "End of buffer"},
      {{1, 0, 0}, "End of buffer"},
      {{2, 0, 0, 0, 0, 0, 0, 0}, "End of buffer"},
      {{0}, "End of buffer"},
      {{42}, "Unknown type 42: Type mismatch"},
      {{8, 0, 0, 0, 1, 42}, "Unknown type 42: Type mismatch"},
      {{8, 0, 0, 0, 5, 0, 1}, "Type mismatch"},
      {{8, 0xFF, 0xFF, 0xFF, 0xFF}, "Type mismatch"},
      {{7, 1, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0}, "Type mismatch"},
      {{9, 0, 0, 0, 3, 1, 2}, "End of buffer"},
      {{9, 0xFF, 0xFF, 0xFF, 0xFF}, "End of buffer"},
      {{3, 5, 'a', 'b'}, "String length exceeeds message length"},
      {{3, 2, 'a', 'b'}, "End of buffer"},
      {{3, 2, 'a', 0, 0}, "String length exceeeds message length"},
      {{3, 2, 'a', 'b', 'c'}, "String length exceeeds message length"},
      {{4, 0xFF, 0xFF, 0xFF, 0xFE, 'a'}, "String length exceeeds message length"},
      {{5, 0xFF, 0, 1}, "Type mismatch"},
      {{5, 1, 'x', 0}, "End of buffer"},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeFailure(c.bytes), c.expected) << ::testing::PrintToString(c.bytes);
}

TEST(SerialisationTest, CountBeyondTheBytesFailsBeforeAnyValueIsRead) {
  // A typed value takes at least its type byte, so five values cannot fit in the four bytes left.
  // Those four are still unread afterwards, although they would decode as two Booleans.
  const Bytes bytes = {0, 0, 0, 5, 0, 1, 0, 1};
  InputByteBufferStream in(bytes.data(), static_cast<int>(bytes.size()));
  vqtl::Vector<Value*> values;
  EXPECT_THROW(Serialisation::deserialiseValues(values, in, true, Value::BOOLEAN), SerialisationTypeError);
  EXPECT_EQ(values.count(), 0u);
  EXPECT_EQ(in.getStreamLengthRemaining(), 4u);
}

TEST(SerialisationTest, FailureHalfwayLeavesNoValues) {
  // Two good values, then a truncated third: the vector ends empty (ASan
  // checks that the first two are freed).
  const Bytes bytes = {0, 0, 0, 3, 3, 1, 'a', 0, 1, 0, 0, 0, 9, 2, 0};
  InputByteBufferStream in(bytes.data(), static_cast<int>(bytes.size()));
  vqtl::Vector<Value*> values;
  EXPECT_THROW(Serialisation::deserialiseValues(values, in, true, Value::BOOLEAN), SerialisationException);
  EXPECT_EQ(values.count(), 0u);
}

// levels of Structs (each holding the next) or Optional
// fields around a Boolean.
Bytes nested(int levels, unsigned char kind) {
  Bytes bytes;
  for (int i = 0; i < levels; ++i) {
    // Type 8 with a count of 1, so each level holds exactly the next one.
    if (kind == Value::STRUCT) bytes.insert(bytes.end(), {8, 0, 0, 0, 1});
    // Type 5, a name of length zero and its terminator; the field's value follows.
    if (kind == Value::OPTIONAL_FIELD) bytes.insert(bytes.end(), {5, 0, 0});
  }
  bytes.insert(bytes.end(), {0, 1});
  return bytes;
}

TEST(SerialisationTest, NestingIsLimited) {
  // A Struct 99 levels deep holds a Boolean at level 100: accepted. One more
  // level is refused, and so is a nesting deep enough to exhaust any stack.
  for (unsigned char kind : {Value::STRUCT, Value::OPTIONAL_FIELD}) {
    EXPECT_EQ(decodeFailure(nested(Serialisation::kMaxNesting - 1, kind)), "") << int(kind);
    EXPECT_EQ(decodeFailure(nested(Serialisation::kMaxNesting, kind)), "Values nested too deeply") << int(kind);
    EXPECT_EQ(decodeFailure(nested(1000000, kind)), "Values nested too deeply") << int(kind);
  }
  // A List of Structs: the list's elements sit one level below it.
  Bytes listOfStructs = {7, 8, 0, 0, 0, 1};
  Bytes inner = nested(Serialisation::kMaxNesting - 1, Value::STRUCT);
  // Skips the outermost struct's type byte, since the list header has already given 8 as the
  // element type.
  listOfStructs.insert(listOfStructs.end(), inner.begin() + 1, inner.end());
  EXPECT_EQ(decodeFailure(listOfStructs), "Values nested too deeply");
  // The same structs pass without the list around them, so it is the list's own level that exceeds
  // the limit.
  EXPECT_EQ(decodeFailure(nested(Serialisation::kMaxNesting - 1, Value::STRUCT)), "");
}

}  // namespace
}  // namespace com::veloq::transport
