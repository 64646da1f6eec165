/*
 * Checks the delimiters a Stepper puts around and between list elements, by writing the integers 1
 * to count through one visitor and comparing the text.
 */
#include "types/ToString.h"

#include <gtest/gtest.h>

#include <string>

#include "engineclient/StringBuffer.h"

namespace com::veloq::zavuvivivu {
namespace {

std::string writeList(unsigned count) {
  StringBuffer out;
  visitors::ToString visitor(out, true, nullptr);
  visitor.valueType = ZavuvivivuType::integerType;
  visitors::ToString::Stepper stepper(visitor, "[,]", count);
  for (unsigned i = 0; i < count; ++i) {
    visitor.writeValue(ZavuvivivuValue::fromInt(i + 1));
    stepper.step();
  }
  // Terminated first, because the buffer is returned as a C string.
  out.terminate();
  return out.data;
}

TEST(ToStringTest, StepperWritesDelimiters) {
  EXPECT_EQ(writeList(0), "[]");
  EXPECT_EQ(writeList(1), "[1]");
  EXPECT_EQ(writeList(3), "[1,2,3]");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
