/*
 * Checks how writers collect values and turn them into event text. Values are added through the
 * function table to a writer for an event, a sequence or a dictionary, and toString renders them
 * in the order they were added. A writer added to another one belongs to it from then on, so the
 * tests free just the outermost. The later tests go below the writers and measure or render single
 * values directly.
 */
#include "vqiaf/VQ_EventWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Uses the writer up: after this call the pointer is invalid, and so are the writers nested in it.
// The text is copied into a string first, because the buffer from toString has to be freed by its
// caller.
std::string render(VQ_EventWriter* writer) {
  char* text = writer->functions.toString(writer);
  std::string result(text);
  free(text);
  VQ_EventWriter_dtor(writer);
  return result;
}

TEST(VQ_EventWriter, EventFieldsInOrderWithoutBlanks) {
  VQ_EventWriter* writer = VQ_EventWriter_ctor(VQ_EVENT_VALUE_EVENT, "a.B");
  writer->functions.addInt(writer, -42);
  writer->functions.addBoolean(writer, 1);
  writer->functions.addBoolean(writer, 0);
  writer->functions.addFloat(writer, 1.5);
  writer->functions.addString(writer, "plain");
  EXPECT_EQ(render(writer), "a.B(-42,true,false,1.5,\"plain\")");
}

TEST(VQ_EventWriter, StringsEscapeQuoteBackslashTabAndNewline) {
  struct Case {
    const char* text;
    const char* rendered;
  } cases[] = {
      {"", "\"\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"tab\there", "\"tab\\there\""},
      {"line\nnext", "\"line\\nnext\""},
      {"\"\\\t\n", "\"\\\"\\\\\\t\\n\""},
  };
  for (const Case& c : cases) {
    VQ_EventWriter* writer = VQ_EventWriter_ctor(VQ_EVENT_VALUE_SEQUENCE, nullptr);
    writer->functions.addString(writer, c.text);
    // The pair of brackets comes from the sequence around the string, so the table can list the
    // quoted text alone.
    EXPECT_EQ(render(writer), std::string("[") + c.rendered + "]") << c.text;
  }
}

TEST(VQ_EventWriter, NestedWritersAreOwnedAndRendered) {
  VQ_EventWriter* inner = VQ_EventWriter_ctor(VQ_EVENT_VALUE_SEQUENCE, nullptr);
  inner->functions.addInt(inner, 1);
  inner->functions.addInt(inner, 2);
  VQ_EventWriter* event = VQ_EventWriter_ctor(VQ_EVENT_VALUE_EVENT, "E");
  event->functions.addString(event, "x");
  event->functions.addRefValue(event, inner);
  event->functions.addRefValue(event, VQ_EventWriter_ctor(VQ_EVENT_VALUE_SEQUENCE, nullptr));
  // A null nested writer is accepted and rendered as an empty sequence, so the field keeps its
  // place and the ones after it do not shift.
  event->functions.addRefValue(event, nullptr);
  EXPECT_EQ(render(event), "E(\"x\",[1,2],[],[])");
}

// Values are passed as 64-bit numbers, so a pointer travels as its address. The kind given along
// with it tells the writer how to read the number.
uint64_t payload(const char* text) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(text)); }

TEST(VQ_EventWriter, DictionaryPairsInOrderAddedAndCopied) {
  std::string key = "isReadOnly";
  VQ_EventWriter* dictionary = VQ_EventWriter_ctor(VQ_EVENT_VALUE_DICTIONARY, nullptr);
  dictionary->functions.addDictValue(dictionary, VQ_EVENT_VALUE_STRING, payload(key.c_str()), VQ_EVENT_VALUE_STRING,
                                     payload("true"));
  key = "overwritten";  // the writer holds its own copy
  dictionary->functions.addDictValue(dictionary, VQ_EVENT_VALUE_STRING, payload("type"), VQ_EVENT_VALUE_STRING,
                                     payload("data\"view"));
  // Keys need not be strings. The cast turns -1 into the largest unsigned 64-bit number, and
  // rendering it as a signed integer brings -1 back.
  dictionary->functions.addDictValue(dictionary, VQ_EVENT_VALUE_INTEGER, 7, VQ_EVENT_VALUE_INTEGER,
                                     static_cast<uint64_t>(-1));
  VQ_EventWriter* event = VQ_EventWriter_ctor(VQ_EVENT_VALUE_EVENT, "E");
  event->functions.addRefValue(event, dictionary);
  event->functions.addRefValue(event, VQ_EventWriter_ctor(VQ_EVENT_VALUE_DICTIONARY, nullptr));
  // A payload of 0 means that there is no dictionary. The kind is still known here, which is why
  // the result is {} and not the [] of a null nested writer.
  event->functions.addValue(event, VQ_EVENT_VALUE_DICTIONARY, 0);  // a missing dictionary
  event->functions.addValue(event, VQ_EVENT_VALUE_STRING, payload("s"));
  EXPECT_EQ(render(event), "E({\"isReadOnly\":\"true\",\"type\":\"data\\\"view\",7:-1},{},{},\"s\")");
}

TEST(VQ_EventWriter, IntegersInDecimal) {
  VQ_EventWriter* writer = VQ_EventWriter_ctor(VQ_EVENT_VALUE_SEQUENCE, nullptr);
  // INT64_MIN is the hard case: its magnitude 9223372036854775808 does not fit a signed 64-bit
  // integer, so negating it before printing the digits would overflow.
  for (int64_t value : {int64_t{0}, int64_t{7}, int64_t{-10}, INT64_MAX, INT64_MIN}) writer->functions.addInt(writer, value);
  EXPECT_EQ(render(writer), "[0,7,-10,9223372036854775807,-9223372036854775808]");
}

TEST(VQ_EventWriter, EventWithoutTypeNameRendersNothing) {
  // Without a name not even the parentheses are written, in contrast to a named event without
  // fields, which gives E().
  EXPECT_EQ(render(VQ_EventWriter_ctor(VQ_EVENT_VALUE_EVENT, nullptr)), "");
}

TEST(VQ_EventWriter, MeasuredLengthMatchesWrittenText) {
  VQ_EventValue value{};
  value.kind = VQ_EVENT_VALUE_STRING;
  value.payload.string = const_cast<char*>("q\"t\t");
  // The four characters are q, a quote, t and a tab. Quote and tab take two places each, which
  // makes six, and the surrounding quotes bring the total to eight.
  EXPECT_EQ(VQ_EventWriter_strlen(&value, value.kind), 8);
  char buffer[4];
  int position = 0;
  // Four is the room in the buffer, half of what the text needs. The position counts what was
  // written, and no terminating zero fits, so the check below builds its string with an explicit
  // length.
  VQ_EventWriter_buildString(&value, value.kind, buffer, &position, 4);
  EXPECT_EQ(position, 4);  // stopped at the limit
  EXPECT_EQ(std::string(buffer, 4), "\"q\\\"");
}

TEST(VQ_EventWriter, CharactersAreOneCharacterStringsEscapedAsStrings) {
  struct Case {
    char c;
    const char* text;
  };
  for (const Case& c : {Case{'x', "\"x\""}, Case{'"', "\"\\\"\""}, Case{'\\', "\"\\\\\""}, Case{'\n', "\"\\n\""}}) {
    SCOPED_TRACE(c.text);
    VQ_EventWriter* writer = VQ_EventWriter_ctor(VQ_EVENT_VALUE_SEQUENCE, nullptr);
    writer->functions.addChar(writer, c.c);
    EXPECT_EQ(render(writer), std::string("[") + c.text + "]");
  }
}

TEST(VQ_EventWriter, DecimalsInTheDecimalLibrarysText) {
  VQ_EventWriter* writer = VQ_EventWriter_ctor(VQ_EVENT_VALUE_EVENT, "D");
  // Decimals are handed over as their 64-bit pattern, not as an ordinary integer. They are
  // rendered with sign and exponent, unlike the floats above.
  writer->functions.addDecimal(writer, 0x31C0000000000005);  // 5
  writer->functions.addDecimal(writer, 0x7800000000000000);  // infinity
  EXPECT_EQ(render(writer), "D(+5E+0,+Inf)");
}

TEST(VQ_EventWriter, AnyAndOptionalRenderTheirBracketedForms) {
  VQ_EventWriter* nested = VQ_EventWriter_ctor(VQ_EVENT_VALUE_EVENT, "pkg.Inner");
  nested->functions.addInt(nested, 1);
  VQ_EventWriter* sequence = VQ_EventWriter_ctor(VQ_EVENT_VALUE_SEQUENCE, nullptr);
  sequence->functions.addInt(sequence, 2);
  VQ_EventWriter* inOptional = VQ_EventWriter_ctor(VQ_EVENT_VALUE_EVENT, "optional<integer>");

  VQ_EventWriter* writer = VQ_EventWriter_ctor(VQ_EVENT_VALUE_SEQUENCE, nullptr);
  // Integer, string and boolean values take their type name from the kind, and the name passed in
  // does not show. An event uses the name of its own writer, so given is replaced by pkg.Inner. A
  // sequence does show the name passed in. With no value the type is left out too, which gives
  // any().
  writer->functions.addAny(writer, VQ_EVENT_VALUE_INTEGER, 7, "ignored");
  writer->functions.addAny(writer, VQ_EVENT_VALUE_NONE, 0, "ignored");
  writer->functions.addAny(writer, VQ_EVENT_VALUE_STRING, payload("s\""), "ignored");
  writer->functions.addAny(writer, VQ_EVENT_VALUE_BOOLEAN, 1, nullptr);
  writer->functions.addAny(writer, VQ_EVENT_VALUE_EVENT, payload(reinterpret_cast<const char*>(nested)), "given");
  writer->functions.addAny(writer, VQ_EVENT_VALUE_EVENT, payload(reinterpret_cast<const char*>(inOptional)),
                           "optional<integer>");
  writer->functions.addAny(writer, VQ_EVENT_VALUE_SEQUENCE, payload(reinterpret_cast<const char*>(sequence)),
                           "sequence<integer>");
  writer->functions.addOptional(writer, VQ_EVENT_VALUE_NONE, 0);
  writer->functions.addOptional(writer, VQ_EVENT_VALUE_STRING, payload("o"));
  // Raw text goes in without quotes or escapes. Its comma looks like a separator in the result, so
  // the caller answers for what the text means to a reader.
  writer->functions.addUnformatted(writer, "raw,text");
  writer->functions.addAnyType(writer, "t");
  EXPECT_EQ(render(writer),
            "[any(integer,7),any(),any(string,\"s\\\"\"),any(boolean,true),any(pkg.Inner,pkg.Inner(1)),"
            "any(optional<integer>,optional<integer>()),any(sequence<integer>,[2]),optional(),optional(\"o\"),"
            "raw,text,t]");
}

TEST(VQ_EventWriter, EmptyWritersOfEachKind) {
  EXPECT_EQ(render(VQ_EventWriter_ctor(VQ_EVENT_VALUE_SEQUENCE, nullptr)), "[]");
  EXPECT_EQ(render(VQ_EventWriter_ctor(VQ_EVENT_VALUE_DICTIONARY, nullptr)), "{}");
  EXPECT_EQ(render(VQ_EventWriter_ctor(VQ_EVENT_VALUE_EVENT, "E")), "E()");
}

TEST(VQ_EventWriter, ReferenceKindsAndSingleValueTexts) {
  // The loop relies on the kinds being consecutive numbers. The three reference kinds are 6, 7 and
  // 8, the numbers the parser uses for sequence, dictionary and event.
  for (int kind = VQ_EVENT_VALUE_INTEGER; kind <= VQ_EVENT_VALUE_NONE; ++kind) {
    VQ_EventValue value{};
    value.kind = kind;
    EXPECT_EQ(VQ_EventWriterIsReferenceType(&value), kind == 6 || kind == 7 || kind == 8) << kind;
  }
  VQ_EventValue unformatted{};
  unformatted.kind = VQ_EVENT_VALUE_UNFORMATTED;
  unformatted.payload.string = const_cast<char*>("as it stands \"");
  // The quote at the end stays as it is, because unformatted text is not escaped. The buffer
  // belongs to the caller and is freed before the pointer is used again for the next value.
  char* text = valueToString(&unformatted);
  EXPECT_STREQ(text, "as it stands \"");
  free(text);
  VQ_EventValue number{};
  number.kind = VQ_EVENT_VALUE_FLOAT;
  number.payload.floating = 2.5;
  text = valueToString(&number);
  EXPECT_STREQ(text, "2.5");
  free(text);
}

}  // namespace
