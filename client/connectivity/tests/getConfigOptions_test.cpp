#include "connectivity/getConfigOptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "connectivity/Data_tToString.h"
#include "connectivity/get.h"

namespace {

using namespace com::tarnwell::connectivity10_11_1;
using get_config_options_details::name_or_path;

map_t& put(map_t& m, const char* key, data_t value) {
  m[data_t(key)] = std::move(value);
  return m;
}

data_t strings(std::vector<data_t>&& items) {
  list_t l;
  for (data_t& d : items) l.push_back(std::move(d));
  return data_t(std::move(l));
}

template <typename F>
std::string failure(F body) {
  testing::internal::CaptureStderr();  // typed access may trace; not what is tested here
  std::string what = "(nothing thrown)";
  try {
    body();
  } catch (const std::runtime_error& e) {
    what = e.what();
  }
  testing::internal::GetCapturedStderr();
  return what;
}

// What body writes to standard error on its way to failing.
template <typename F>
std::string traceOf(F body) {
  testing::internal::CaptureStderr();
  try {
    body();
  } catch (const std::runtime_error&) {
  }
  return testing::internal::GetCapturedStderr();
}

std::string text(const map_t& m) { return Data_tToString()(m); }

TEST(GetConfigOptions, EmptyMapGivesTheDefaults) {
  map_t config;
  auto [level, file] =
      getConfigOptions<std::string, std::string>("zavuvivivuLogging", config, {"level", "file"}, {false, false},
                                                 {"INFO", ""});
  EXPECT_EQ(level, "INFO");
  EXPECT_EQ(file, "");
}

TEST(GetConfigOptions, ReadsPresentOptionsAndLeavesTheCallersMapAlone) {
  map_t config;
  put(config, "level", data_t("DEBUG"));
  put(config, "file", data_t("x.log"));
  std::string before = text(config);
  auto [level, file] = getConfigOptions<std::string, std::string>("zavuvivivuLogging", config, {"level", "file"},
                                                                  {true, false}, {"", ""});
  EXPECT_EQ(level, "DEBUG");
  EXPECT_EQ(file, "x.log");
  EXPECT_EQ(text(config), before);

  put(config, "extra", data_t("?"));
  EXPECT_EQ(failure([&] {
              getConfigOptions<std::string, std::string>("zavuvivivuLogging", config, {"level", "file"},
                                                         {true, false}, {"", ""});
            }),
            "Unknown configuration element extra in zavuvivivuLogging");
  EXPECT_EQ(config.size(), 3u);
}

TEST(GetConfigOptions, MissingWrongAndUnknownElements) {
  struct Case {
    const char* label;
    std::function<void(map_t&)> fill;
    bool required;
    const char* expected;
  };
  std::vector<Case> cases = {
      {"missing", [](map_t&) {}, true, "eplPlugins/p1 missing required configuration element pythonFile"},
      {"list for a string", [](map_t& m) { put(m, "pythonFile", data_t(list_t())); }, false,
       "eplPlugins/p1 configuration pythonFile must be a string"},
      {"integer", [](map_t& m) { put(m, "pythonFile", data_t(1)); }, false,
       "eplPlugins/p1 configuration pythonFile must be a string"},
      {"empty value", [](map_t& m) { put(m, "pythonFile", data_t()); }, false,
       "eplPlugins/p1 configuration pythonFile must be a string"},
      {"letter case", [](map_t& m) { put(m, "PythonFile", data_t("a.py")); }, false,
       "Unknown configuration element PythonFile in eplPlugins/p1; did you mean pythonFile?"},
      // A misspelt key is named as such, before the option it was meant
      // to be is missed.
      {"misspelt, the option required", [](map_t& m) { put(m, "pythonFiel", data_t("a.py")); }, true,
       "Unknown configuration element pythonFiel in eplPlugins/p1; did you mean pythonFile?"},
      {"unknown and far from every option", [](map_t& m) { put(m, "interpreter", data_t("x")); }, true,
       "Unknown configuration element interpreter in eplPlugins/p1"},
      {"misspelt map", [](map_t& m) {
         map_t inner;
         put(inner, "x", data_t("1"));
         put(m, "pythonFil", data_t(std::move(inner)));
       },
       true, "Unknown configuration element pythonFil/x in eplPlugins/p1; did you mean pythonFile?"},
      {"nested leftover",
       [](map_t& m) {
         map_t server;
         put(server, "extra", data_t("1"));
         put(m, "server", data_t(std::move(server)));
       },
       false, "Unknown configuration element server/extra in eplPlugins/p1"},
      {"empty map leftover", [](map_t& m) { put(m, "flag", data_t(map_t())); }, false, "(nothing thrown)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    map_t config;
    c.fill(config);
    map_t again = config.copy();
    EXPECT_EQ(failure([&] {
                getConfigOptions<std::string>("eplPlugins/p1", config, {"pythonFile"}, {c.required}, {"default"});
              }),
              c.expected);
    // The failure is the option's: no trace line of the typed access.
    EXPECT_EQ(traceOf([&] {
                getConfigOptions<std::string>("eplPlugins/p1", again, {"pythonFile"}, {c.required}, {"default"});
              }),
              "");
  }
  // Nor for the other kinds of option.
  for (const char* kind : {"long", "double", "bool"}) {
    SCOPED_TRACE(kind);
    map_t config;
    put(config, "n", data_t(list_t()));
    const auto read = [&] {
      if (std::string(kind) == "long") getConfigOptions<long>("ctx", config, {"n"}, {true}, {0L});
      if (std::string(kind) == "double") getConfigOptions<double>("ctx", config, {"n"}, {true}, {0.0});
      if (std::string(kind) == "bool") getConfigOptions<bool>("ctx", config, {"n"}, {true}, {false});
    };
    EXPECT_EQ(traceOf(read), "");
    const std::string text = failure(read);
    EXPECT_EQ(text.rfind("ctx configuration n must be ", 0), 0u) << text;
  }
}

// Each converter against the values it takes and refuses.
template <typename T>
void check_option(const char* label, data_t value, const typename get_config_options_details::get_underlying_type<T>::type& expected,
                  const char* error) {
  SCOPED_TRACE(std::string(label) + ": " + value.apply_visitor(Data_tToString()));
  map_t config;
  put(config, "opt", std::move(value));
  std::string what = failure([&] {
    auto [v] = getConfigOptions<T>("ctx", config, {"opt"}, {true}, {{}});
    EXPECT_EQ(v, expected);
  });
  EXPECT_EQ(what, error == nullptr ? "(nothing thrown)" : std::string("ctx configuration opt must be ") + error);
}

TEST(GetConfigOptions, BooleanOptions) {
  check_option<bool>("upper", data_t("TRUE"), true, nullptr);
  check_option<bool>("mixed", data_t("False"), false, nullptr);
  check_option<bool>("value", data_t(true), true, nullptr);
  for (const char* bad : {"yes", "1", " true"}) check_option<bool>("text", data_t(bad), false, "a boolean");
  check_option<bool>("integer", data_t(1), false, "a boolean");
}

TEST(GetConfigOptions, IntegerOptions) {
  check_option<long>("text", data_t("123"), 123, nullptr);
  check_option<long>("negative", data_t("-5"), -5, nullptr);
  check_option<long>("value", data_t(42), 42, nullptr);
  for (const char* bad : {"12a", " 5", "5.0", "", "99999999999999999999"}) {
    check_option<long>("text", data_t(bad), 0, "an integer");
  }
  check_option<long>("float", data_t(5.0), 0, "an integer");
}

TEST(GetConfigOptions, FloatOptions) {
  check_option<double>("text", data_t("2.5"), 2.5, nullptr);
  check_option<double>("whole", data_t("3"), 3.0, nullptr);
  check_option<double>("value", data_t(0.5), 0.5, nullptr);
  check_option<double>("integer", data_t(3), 0, "a float");
  check_option<double>("trailing", data_t("2.5x"), 0, "a float");
}

TEST(GetConfigOptions, ListOptions) {
  using V = std::vector<std::string>;
  check_option<V>("one string", data_t("a"), V{"a"}, nullptr);
  check_option<V>("empty list", data_t(list_t()), V{}, nullptr);
  {
    std::vector<data_t> items;
    items.emplace_back("a");
    items.emplace_back("b");
    check_option<V>("strings", strings(std::move(items)), V{"a", "b"}, nullptr);
  }
  std::vector<data_t> items;
  items.emplace_back("a");
  items.emplace_back(1);
  check_option<V>("integer inside", strings(std::move(items)), V{}, "a list");
}

struct Modes {
  std::vector<std::string> operator()() const { return {"legacy", "parallel"}; }
};
struct Three {
  std::vector<std::string> operator()() const { return {"a", "b", "c"}; }
};

TEST(GetConfigOptions, RangesAndEnumerations) {
  using Port = range<integral_range_validator<long, 1, 65535>>;
  check_option<Port>("low", data_t(1), 1, nullptr);
  check_option<Port>("high", data_t("65535"), 65535, nullptr);
  check_option<Port>("zero", data_t(0), 0, "between 1 and 65535");
  check_option<Port>("above", data_t(65536), 0, "between 1 and 65535");
  check_option<Port>("negative text", data_t("-1"), 0, "between 1 and 65535");

  // A narrower value type must not wrap a long into its range.
  using Percent = range<integral_range_validator<int, 0, 100>>;
  check_option<Percent>("int in range", data_t(42), 42, nullptr);
  check_option<Percent>("wraps to 5 as int", data_t(4294967301L), 0, "between 0 and 100");
  check_option<Percent>("wraps to 5 as int, text", data_t("4294967301"), 0, "between 0 and 100");
  using Small = range<integral_range_validator<uint16_t, 1, 100>>;
  check_option<Small>("wraps to 1 as uint16_t", data_t(65537), 0, "between 1 and 100");
  check_option<Small>("negative wraps high", data_t(-65535), 0, "between 1 and 100");

  // Open at the top: only the lower bound is named.
  using AtLeastOne = range<integral_range_validator<long, 1, std::numeric_limits<long>::max()>>;
  check_option<AtLeastOne>("open top, zero", data_t(0), 0, "at least 1");
  check_option<AtLeastOne>("open top, large", data_t(1L << 40), 1L << 40, nullptr);

  check_option<enumeration<Modes>>("capitals", data_t("PARALLEL"), "parallel", nullptr);
  check_option<enumeration<Modes>>("other", data_t("serial"), "", "legacy or parallel");
  check_option<enumeration<Three>>("three", data_t("d"), "", "a, b or c");
}

TEST(GetConfigOptions, NestedPaths) {
  using Path = std::vector<std::string>;
  auto read = [](map_t& config) {
    return std::get<0>(getConfigOptions<long>("ctx", config, {Path{"server", "port"}}, {false}, {7}));
  };
  map_t absent;
  EXPECT_EQ(read(absent), 7);
  map_t no_inner;
  put(no_inner, "server", data_t(map_t()));
  EXPECT_EQ(read(no_inner), 7);

  map_t present;
  map_t server;
  put(server, "port", data_t("80"));
  put(present, "server", data_t(std::move(server)));
  EXPECT_EQ(read(present), 80);  // the emptied server map passes the leftover check

  map_t leftover;
  map_t server2;
  put(server2, "port", data_t(80));
  put(server2, "host", data_t("h"));
  put(leftover, "server", data_t(std::move(server2)));
  EXPECT_EQ(failure([&] { read(leftover); }), "Unknown configuration element server/host in ctx");

  map_t not_a_map;
  put(not_a_map, "server", data_t("text"));
  EXPECT_EQ(failure([&] { read(not_a_map); }), "ctx configuration server/port incorrectly nested map");

  EXPECT_EQ(failure([&] { getConfigOptions<long>("ctx", absent, {Path{}}, {false}, {0}); }),
            "ctx configuration cannot specify an empty nested{} name");
  EXPECT_EQ(failure([&] { getConfigOptions<long>("ctx", absent, {Path{"server", "port"}}, {true}, {0}); }),
            "ctx missing required configuration element server/port");
}

TEST(GetConfigOptions, Alternatives) {
  using Pair = std::pair<name_or_path, name_or_path>;
  auto read = [](map_t& config, bool required) {
    return std::get<0>(getConfigOptions<std::string>("ctx", config, {Pair{"host", "hostname"}}, {required}, {"d"}));
  };
  map_t first;
  put(first, "host", data_t("a"));
  EXPECT_EQ(read(first, true), "a");
  map_t second;
  put(second, "hostname", data_t("b"));
  EXPECT_EQ(read(second, true), "b");
  map_t both;
  put(both, "host", data_t("a"));
  put(both, "hostname", data_t("b"));
  EXPECT_EQ(failure([&] { read(both, false); }), "You cannot specify both host and hostname for ctx configuration");
  map_t neither;
  EXPECT_EQ(failure([&] { read(neither, true); }), "ctx missing required configuration element hostname");
  EXPECT_EQ(read(neither, false), "d");
}

TEST(GetConfigOptions, OrderOfOptionsAndFailures) {
  map_t config;
  put(config, "a", data_t("x"));
  put(config, "b", data_t(list_t()));
  put(config, "c", data_t(list_t()));
  put(config, "zzz", data_t(1));
  // Two options naming one element: the first takes it.
  auto [a1, a2] = [&] {
    map_t just_a;
    put(just_a, "a", data_t("x"));
    return getConfigOptions<std::string, std::string>("ctx", just_a, {"a", "a"}, {false, false}, {"", "default"});
  }();
  EXPECT_EQ(a1, "x");
  EXPECT_EQ(a2, "default");
  // A key no option names is reported first, before any option is read.
  EXPECT_EQ(failure([&] {
              getConfigOptions<std::string, std::string, std::string>("ctx", config, {"a", "b", "c"},
                                                                      {true, true, true}, {"", "", ""});
            }),
            "Unknown configuration element zzz in ctx");
  // Then the lowest-numbered bad option.
  config.erase(config.find(data_t("zzz")));
  EXPECT_EQ(failure([&] {
              getConfigOptions<std::string, std::string, std::string>("ctx", config, {"a", "b", "c"},
                                                                      {true, true, true}, {"", "", ""});
            }),
            "ctx configuration b must be a string");
  EXPECT_EQ(config.size(), 3u);
}

TEST(GetConfigOptions, NonStringLeftoverKeysFailAsTypedAccess) {
  map_t config;
  config[data_t(5)] = data_t("x");
  EXPECT_EQ(failure([&] { getConfigOptions<std::string>("ctx", config, {"a"}, {false}, {""}); }),
            "Incorrect type in get (you asked for string but it's actually integer)");
}

TEST(GetConfigOptions, DeeplyNestedLeftoversAreWalkedWithoutRecursion) {
  map_t config;
  map_t* at = &config;
  for (int i = 0; i < 100000; ++i) {
    map_t& next = get<map_t>((*at)[data_t("n")] = data_t(map_t()));
    at = &next;
  }
  EXPECT_EQ(failure([&] { getConfigOptions<std::string>("ctx", config, {"a"}, {false}, {""}); }),
            "(nothing thrown)");
}

}  // namespace
