/*
 * Checks the static helpers that move a value between data_t and a Field slot and write the slot
 * to an event. A Field does not record its own type, so the caller passes the FieldType with every
 * call and also starts and ends the life of the string member. One table-driven test takes each
 * type there and back; the other two cover values of the wrong kind and a type number outside the
 * enumeration.
 */
#include "Field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

#include "VQ_EventWriter.h"
#include "connectivity/get.h"
#include "platform/Decimal64.h"

namespace com::veloq::storage_plugin {
namespace {

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::get;
using com::tarnwell::connectivity10_11_1::list_t;

// The text Field::AddToEventWriterVisitor gives one slot, without the writer's quoting.
std::string eventText(FieldType type, const Field& field) {
  VQ_EventWriter* writer = VQ_EventWriter_ctor(6, nullptr);
  Field::AddToEventWriterVisitor(writer, type, field);
  char* rendered = VQ_EventWriter_toString(writer);
  // The rendered text is copied before its buffer is released; the buffer belongs to the caller
  // and is separate from the writer.
  std::string text(rendered);
  free(rendered);
  VQ_EventWriter_dtor(writer);
  return text;
}

// Wraps the raw bits of the parsed decimal, so decimals can be compared bit for bit.
data_t decimalValue(const char* text) { return data_t(trw_underlying_decimal_t{decimal64::parse(text).bits()}); }

TEST(Field, EachTypeRoundTripsThroughValuesAndWritesItsEventText) {
  struct Case {
    FieldType type;
    data_t value;
    const char* text;  // rendered in a one-value sequence
  };
  // Every value is written as quoted text, numbers and booleans included. Floats lose a leading
  // zero (0.1 gives .1) but keep the sign of negative zero.
  Case cases[] = {
      {kFieldInteger, data_t(std::numeric_limits<long>::min()), "[\"-9223372036854775808\"]"},
      {kFieldInteger, data_t(42L), "[\"42\"]"},
      {kFieldFloat, data_t(0.1), "[\".1\"]"},
      {kFieldFloat, data_t(1e21), "[\"1e+21\"]"},
      {kFieldFloat, data_t(-0.0), "[\"-0\"]"},
      {kFieldBoolean, data_t(true), "[\"true\"]"},
      {kFieldBoolean, data_t(false), "[\"false\"]"},
      {kFieldString, data_t("a \"b\""), "[\"a \\\"b\\\"\"]"},
      {kFieldString, data_t(""), "[\"\"]"},
      {kFieldDecimal, decimalValue("1.25"), "[\"1.25\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Field field;
    // The string member shares its storage with the numbers and is not constructed by Field
    // itself, so it must exist before a value is assigned to it. The matching destructor call ends
    // the loop body.
    if (c.type == kFieldString) new (&field.string) com::veloq::SQLite::OurString();
    Field::SetFromVisitorDataT(c.type, field, c.value);
    data_t back = Field::GetVisitorReturn(c.type, field);
    EXPECT_EQ(back.type(), c.value.type());
    switch (c.type) {
      case kFieldInteger:
        EXPECT_EQ(get<long>(back), get<long>(c.value));
        break;
      case kFieldFloat:
        // -0.0 == 0.0 is true, so the equality check alone would miss a lost sign.
        EXPECT_EQ(std::signbit(get<double>(back)), std::signbit(get<double>(c.value)));
        EXPECT_EQ(get<double>(back), get<double>(c.value));
        break;
      case kFieldBoolean:
        EXPECT_EQ(get<bool>(back), get<bool>(c.value));
        break;
      case kFieldString:
        EXPECT_STREQ(get<const char*>(back), get<const char*>(c.value));
        EXPECT_EQ(field.string.empty(), *get<const char*>(c.value) == '\0');
        break;
      default:
        EXPECT_EQ(get<trw_underlying_decimal_t>(back).d, get<trw_underlying_decimal_t>(c.value).d);
        break;
    }
    EXPECT_EQ(eventText(c.type, field), c.text);
    list_t values;
    // Appends to the list it is given, here exactly one value of the same type as the input.
    Field::GetPToVisitor(values, c.type, field);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values.at(0).type(), c.value.type());
    if (c.type == kFieldString) field.string.~OurString();
  }
}

// Nothing is converted: the text "7", the double 7.0 and an empty value are all refused for an
// integer slot, and the old content must survive each refusal.
TEST(Field, ValueOfAnotherKindLeavesTheSlotAlone) {
  Field field;
  field.integer = 7;
  EXPECT_ANY_THROW(Field::SetFromVisitorDataT(kFieldInteger, field, data_t("7")));
  EXPECT_ANY_THROW(Field::SetFromVisitorDataT(kFieldInteger, field, data_t(7.0)));
  EXPECT_ANY_THROW(Field::SetFromVisitorDataT(kFieldInteger, field, data_t()));
  EXPECT_EQ(field.integer, 7);
  // Reuses the storage that held the integer, so the check for 7 has to come before this line.
  new (&field.string) com::veloq::SQLite::OurString("kept");
  EXPECT_ANY_THROW(Field::SetFromVisitorDataT(kFieldString, field, data_t(1L)));
  EXPECT_STREQ(field.string.c_str(), "kept");
  field.string.~OurString();
}

// The slot is never filled here, so the refusal has to rest on the type number alone.
TEST(Field, TypeOutsideTheEnumerationIsRefused) {
  Field field;
  try {
    Field::GetVisitorReturn(static_cast<FieldType>(9), field);
    ADD_FAILURE() << "a value of no type";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unknown field type provided");
  }
}

}  // namespace
}  // namespace com::veloq::storage_plugin
