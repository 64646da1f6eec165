/*
 * Pins the exact text of connectivity values, produced both by the Data_tToString visitor and by
 * the C function trw_data_to_string. A table of cases runs each value through both and expects the
 * same text; separate tests take an unknown tag through the C function and filled maps through the
 * visitor. Strings returned by the C function are handed to a data_t once they have been compared.
 */
#include "connectivity/Data_tToString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/Decimal64.h"

namespace {

using namespace com::tarnwell::connectivity10_11_1;

std::string text(const data_t& v) { return v.apply_visitor(Data_tToString()); }

data_t dec(const char* t) { return data_t(trw_underlying_decimal_t{decimal64::parse(t).bits()}); }

// Takes makers rather than values because a braced list copies its elements, and copying a maker
// copies no value. They are called in order, which fixes the order of the list.
data_t list_of(std::vector<std::function<data_t()>> makers) {
  list_t l;
  for (auto& make : makers) l.push_back(make());
  return data_t(std::move(l));
}

TEST(Data_tToString, EveryKindHasOneText) {
  struct Case {
    std::function<data_t()> make;
    const char* expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Floats are written as digits and an exponent (0.15 gives 1.5E-1), while decimals keep their
  // own form (100000 stays 100000). Strings are neither quoted nor escaped, so the one-element
  // list of "a,b" reads the same as the list of "a" and "b", and an empty list the same as an
  // empty buffer.
  std::vector<Case> cases = {
      {[] { return data_t(); }, "(null)"},
      {[] { return data_t(true); }, "true"},
      {[] { return data_t(false); }, "false"},
      {[] { return data_t(1.0); }, "1E0"},
      {[] { return data_t(0.15); }, "1.5E-1"},
      {[] { return data_t(-250.0); }, "-2.5E2"},
      {[] { return data_t(0.0); }, "0E0"},
      {[] { return data_t(-0.0); }, "-0E0"},
      {[] { return data_t(1e21); }, "1E21"},
      {[] { return data_t(123456.789); }, "1.23456789E5"},
      {[] { return data_t(5e-324); }, "5E-324"},
      {[] { return data_t(std::nan("")); }, "NaN"},
      {[=] { return data_t(inf); }, "Infinity"},
      {[=] { return data_t(-inf); }, "-Infinity"},
      {[] { return data_t(0); }, "0"},
      {[] { return data_t(-17); }, "-17"},
      {[] { return data_t(INT64_MIN); }, "-9223372036854775808"},
      {[] { return dec("1.5"); }, "1.5"},
      {[] { return dec("100000"); }, "100000"},
      {[] { return dec("0.0001"); }, "0.0001"},
      {[] { return dec("1e6"); }, "1e6"},
      {[] { return dec("-0"); }, "-0"},
      {[] { return data_t("a,b:[c]"); }, "a,b:[c]"},
      {[] { return data_t::borrowed("lent"); }, "lent"},
      {[] { return data_t(""); }, ""},
      {[] { return data_t(list_t()); }, "[]"},
      {[] { return list_of({[] { return data_t(1); }, [] { return data_t(true); }, [] { return data_t(); }}); },
       "[1,true,(null)]"},
      {[] { return list_of({[] { return data_t("a"); }, [] { return data_t("b"); }}); }, "[a,b]"},
      {[] { return list_of({[] { return data_t("a,b"); }}); }, "[a,b]"},
      {[] { return data_t(map_t()); }, "{}"},
      {[] {
         map_t m;
         // Naming a map without entries gives it a table to hold the name, so the name shows even
         // before empty braces.
         m.set_name("Empty");
         return data_t(std::move(m));
       },
       "Empty:{}"},
      {[] { return data_t(buffer_t()); }, "[]"},
      {[] { return data_t(buffer_t("\x07", 1)); }, "[0x07]"},
      {[] { return data_t(buffer_t("\x00\x0A\xFF", 3)); }, "[0x00,0x0A,0xFF]"},
      {[] { return data_t(custom_t<int>(new int(3))); }, "(custom)"},
  };
  for (const Case& c : cases) {
    data_t v = c.make();
    EXPECT_EQ(text(v), c.expected);
    trw_underlying_data_t s = trw_data_to_string(v.raw());
    EXPECT_STREQ(s.payload.string, c.expected);
    // Takes over the string only now, as the comparison above still reads it through s.
    data_t owner(std::move(s));
  }
}

TEST(Data_tToString, InvalidTagsReadAsNull) {
  // A raw struct, so that no data_t ever has to own a value with this tag.
  trw_underlying_data_t bad{};
  bad.tag = 42;
  trw_underlying_data_t s = trw_data_to_string(bad);
  EXPECT_STREQ(s.payload.string, "(null)");
  data_t owner(std::move(s));
}

TEST(Data_tToString, MapsWriteNameAndEntriesInSlotOrder) {
  map_t m;
  m.set_name("Tick");
  m[data_t("sym")] = data_t("ABC");
  m[data_t("price")] = data_t(1.5);
  std::string t = Data_tToString()(m);
  // Slot order follows the hashes of the keys, not the order of insertion, so either order is
  // accepted.
  EXPECT_TRUE(t == "Tick:{sym:ABC,price:1.5E0}" || t == "Tick:{price:1.5E0,sym:ABC}") << t;

  map_t outer;
  list_t keys;
  keys.emplace_back(1);
  map_t inner;
  inner[data_t("x")] = data_t(list_t());
  outer[data_t(std::move(keys))] = data_t(std::move(inner));
  // A single entry in each map leaves only one possible order. Neither map has a name, so no
  // prefix appears, and the list used as a key is written like any other list.
  EXPECT_EQ(Data_tToString()(outer), "{[1]:{x:[]}}");
}

}  // namespace
