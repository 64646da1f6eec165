#include "connectivity/get.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "connectivity/extractors.h"

namespace {

using namespace com::tarnwell::connectivity10_11_1;

// The exception text and what went to standard error meanwhile.
template <typename F>
std::pair<std::string, std::string> failure(F body) {
  testing::internal::CaptureStderr();
  std::string what = "(nothing thrown)";
  try {
    body();
  } catch (const std::runtime_error& e) {
    what = e.what();
  }
  return {what, testing::internal::GetCapturedStderr()};
}

TEST(Get, MatchingKindsGiveReferencesIntoTheValue) {
  data_t i(5);
  get<long>(i) = 7;
  EXPECT_EQ(get<long>(i), 7);
  EXPECT_EQ(&get<long>(i), &i.raw().payload.integer);

  data_t b(true);
  EXPECT_TRUE(get<bool>(b));
  data_t d(2.5);
  EXPECT_EQ(get<const double&>(d), 2.5);

  const char* lent = "lent";
  data_t borrowed = data_t::borrowed(lent);
  EXPECT_EQ(get<const char*>(borrowed), lent);
  data_t owned("owned");
  EXPECT_EQ(get<const char*>(owned), owned.raw().payload.string);
  EXPECT_EQ(get<std::string>(owned), "owned");

  list_t l;
  l.emplace_back(1);
  data_t lv(std::move(l));
  get<list_t>(lv).emplace_back(2);
  EXPECT_EQ(get<list_t>(lv).size(), 2u);

  const data_t& cm = lv;
  EXPECT_EQ(get<list_t>(cm).size(), 2u);

  struct Thing {
    int n;
  };
  data_t c(custom_t<Thing>(new Thing{4}));
  EXPECT_EQ(get<custom_t<Thing>>(c)->n, 4);
}

TEST(Get, WrongKindsThrowAndTrace) {
  struct Case {
    std::function<void()> body;
    const char* what;
    const char* trace;
  };
  data_t i(1);
  data_t l{list_t()};
  data_t b(false);
  data_t e;
  data_t d(1.0);
  Case cases[] = {
      {[&] { get<double>(i); }, "Incorrect type in get (you asked for double but it's actually integer)",
       "GetVisitor<d>.operator()(d)\n"},
      {[&] { get<map_t>(l); }, "Incorrect type in get (you asked for map but it's actually list)",
       "GetVisitor<N3com8tarnwell19connectivity10_11_15map_tE>.operator()(N3com8tarnwell19connectivity10_11_15map_tE)\n"},
      {[&] { get<std::string>(b); }, "Incorrect type in get (you asked for string but it's actually boolean)", ""},
      {[&] { get<const char*>(d); }, "Incorrect type in get (you asked for string but it's actually double)",
       "GetVisitor<PKc>.operator()(PKc)\n"},
      {[&] { get<long>(e); }, "Get from empty", ""},
      {[&] { get<std::string>(e); }, "Get from empty", ""},
      {[&] { get<custom_t<int>>(i); }, "Incorrect type in get (you asked for custom but it's actually integer)", ""},
      {[&] { get<trw_underlying_decimal_t>(i); }, "Incorrect type in get (you asked for decimal but it's actually integer)",
       "GetVisitor<24trw_underlying_decimal_t>.operator()(24trw_underlying_decimal_t)\n"},
  };
  for (const Case& c : cases) {
    auto [what, trace] = failure(c.body);
    EXPECT_EQ(what, c.what);
    EXPECT_EQ(trace, c.trace);
  }
}

TEST(Extractors, FillTheCallersFormatWithTheShortKindName) {
  const char* format = "Configuration error: server must be a map not %s";
  struct Case {
    data_t value;
    const char* kind;
  };
  Case cases[] = {{data_t(list_t()), "list"}, {data_t(), "null"},      {data_t(1.5), "float"},
                  {data_t(3), "int"},         {data_t(true), "bool"},  {data_t("s"), "string"}};
  for (Case& c : cases) {
    auto [what, trace] = failure([&] { c.value.apply_visitor(details::MapExtractor(format)); });
    EXPECT_EQ(what, std::string("Configuration error: server must be a map not ") + c.kind);
    EXPECT_EQ(trace, "");
  }

  data_t m{map_t()};
  map_t& inside = m.apply_visitor(details::MapExtractor(format));
  EXPECT_EQ(&inside, &get<map_t>(m));

  auto [what, trace] = failure([&] { m.apply_visitor(details::StringExtractor("%s at %s: %d", "x", 7)); });
  EXPECT_EQ(what, "map at x: 7");

  const data_t lent = data_t::borrowed("lent");
  EXPECT_STREQ(lent.apply_visitor(details::StringExtractor("%s")), "lent");
  std::string longFormat(5000, 'x');
  longFormat += "%s";
  EXPECT_EQ(failure([&] { lent.apply_visitor(details::ListExtractor(longFormat.c_str())); }).first.size(), 5006u);
}

TEST(Extractors, CopyingExtractorsGiveIndependentCopies) {
  list_t l;
  l.emplace_back(1);
  const data_t value(std::move(l));
  list_t copy = value.apply_visitor(details::ListExtractor("%s"));
  copy.emplace_back(2);
  EXPECT_EQ(get<list_t>(value).size(), 1u);

  map_t m;
  m[data_t("k")] = data_t(1);
  const data_t mv(std::move(m));
  map_t mc = mv.apply_visitor(details::ConstMapExtractor("%s"));
  mc[data_t("j")] = data_t(2);
  EXPECT_EQ(get<map_t>(mv).size(), 1u);
}

}  // namespace
