#include "types/ConvertString.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "connectivity/data_t.h"
#include "connectivity/list_t.h"
#include "connectivity/map_t.h"
#include "engineclient/StringBuffer.h"
#include "testsupport/ValueTextHelpers.h"

namespace com::veloq::zavuvivivu {
namespace {

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::list_t;
using com::tarnwell::connectivity10_11_1::map_t;
using testsupport::Thrown;
using testsupport::thrownBy;

std::string coerced(const data_t& datum) {
  char numbers[ConvertString::kNumberBufferSize];
  StringBuffer text;
  return datum.apply_visitor(ConvertString(numbers, text, datum, true));
}

// A list holding a list ... levels deep, the innermost holding "x\"".
data_t nestedLists(unsigned levels) {
  data_t datum("x\"");
  for (unsigned k = 0; k < levels; ++k) {
    list_t list;
    list.push_back(std::move(datum));
    datum = data_t(std::move(list));
  }
  return datum;
}

TEST(ConvertString, ContainersBecomeTheTextOfTheirQuotedElements) {
  EXPECT_EQ("[\"x\\\"\"]", coerced(nestedLists(1)));
  EXPECT_EQ("[\"[\\\"x\\\\\\\"\\\"]\"]", coerced(nestedLists(2)));
  map_t map;
  map.maybe_insert(std::pair<data_t, data_t>(data_t("b"), data_t(int64_t{2})));
  map.maybe_insert(std::pair<data_t, data_t>(data_t("a"), data_t(true)));
  EXPECT_EQ("{\"a\":\"true\",\"b\":\"2\"}", coerced(data_t(std::move(map))));
}

// Found by fuzzing: every level quotes the text inside it, so its escapes
// double; thirty levels of one-element lists made a gigabyte of text that
// took longer to hash than any request may. The text is bounded instead.
TEST(ConvertString, TextThatWouldPassTheBoundIsRefused) {
  EXPECT_LT(coerced(nestedLists(12)).size(), ConvertString::kMaxText);
  Thrown thrown = thrownBy([] { coerced(nestedLists(40)); });
  EXPECT_EQ("Connectivity value too long to convert to string", thrown.message);
  EXPECT_EQ("ParseException", thrown.type);

  // Many entries that are each within the bound, but not together.
  map_t wide;
  const std::string piece(1048576, 'p');
  for (int k = 0; k < 20; ++k) {
    wide.maybe_insert(std::pair<data_t, data_t>(data_t(std::to_string(k)), data_t(piece)));
  }
  thrown = thrownBy([&] { coerced(data_t(std::move(wide))); });
  EXPECT_EQ("Connectivity value too long to convert to string", thrown.message);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
