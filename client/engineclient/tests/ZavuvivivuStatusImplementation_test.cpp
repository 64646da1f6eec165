#include "engineclient/ZavuvivivuStatusImplementation.h"

#include <gtest/gtest.h>

#include <sstream>

#include "../../threads/tests/ProcessLogCapture.h"
#include "engineclient/EngineException.h"

namespace com::veloq::engine {
namespace {

using Values = ZavuvivivuStatusImplementation::Values;

Values complete() {
  Values values;
  for (const char* const* name = ZavuvivivuStatusImplementation::knownProperties(); *name != nullptr; ++name)
    values[*name] = "1";
  return values;
}

std::string failureOf(const Values& values) {
  try {
    ZavuvivivuStatusImplementation status(values);
  } catch (const EngineException& e) {
    return e.what();
  }
  return "<none>";
}

TEST(ZavuvivivuStatusImplementationTest, AMissingKnownPropertyIsLoggedAndThrown) {
  auto& log = testing::processLogCapture();
  Values values = complete();
  values.erase("numEmits");
  EXPECT_EQ(failureOf(values), "Property numEmits not found");
  EXPECT_TRUE(log.contains("ERROR Property numEmits not found\n"));
}

TEST(ZavuvivivuStatusImplementationTest, TheFirstMissingNameInListOrderIsReported) {
  Values values = complete();
  values.erase("uptime");
  values.erase("numConsumers");
  EXPECT_EQ(failureOf(values), "Property numConsumers not found");
}

TEST(ZavuvivivuStatusImplementationTest, IntegerValuesAllowTrailingText) {
  Values values = complete();
  values["a"] = "42 and more";
  values["h"] = "0x1f";
  values["t"] = "text";
  ZavuvivivuStatusImplementation status(values);
  struct Case {
    const char* name;
    uint64_t value;
  };
  for (const Case& c : {Case{"a", 42}, Case{"h", 31}, Case{"t", 0}, Case{"absent", 0}})
    EXPECT_EQ(status.getStatusIntValue(c.name), c.value) << c.name;
  EXPECT_EQ(status.getStatusValue("absent"), nullptr);
  EXPECT_STREQ(status.getStatusValue("a"), "42 and more");
}

TEST(ZavuvivivuStatusImplementationTest, IterationVisitsNamesInByteOrderAndEndsWithANullIterator) {
  const Values values{{"b", "2"}, {"a", "1"}, {"C", "3"}};
  ZavuvivivuStatusImplementation status(values, ZavuvivivuStatusImplementation::Unchecked{});
  void* iterator = nullptr;
  const char* name = nullptr;
  const char* value = nullptr;
  std::string seen;
  ASSERT_TRUE(status.getNext(name, value, iterator));
  seen += name;
  void* copy = status.copyIterator(iterator);
  while (status.getNext(name, value, iterator)) seen += name;
  EXPECT_EQ(seen, "Cab");
  EXPECT_EQ(iterator, nullptr);
  ASSERT_TRUE(status.getNext(name, value, copy));
  EXPECT_STREQ(name, "a");
  status.disposeIterator(copy);
  EXPECT_EQ(copy, nullptr);
  void* none = nullptr;
  EXPECT_EQ(status.copyIterator(none), nullptr);
}

TEST(ZavuvivivuStatusImplementationTest, TheTextHas22LinesOfPaddedLabels) {
  Values values = complete();
  values["uptime"] = "1234";
  ZavuvivivuStatusImplementation status(values);
  std::ostringstream out;
  out << status;
  std::istringstream lines(out.str());
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    ++n;
    ASSERT_GE(line.size(), 32u) << line;
    EXPECT_EQ(line[30] == ' ' || line[31] == ' ', true) << line;
  }
  EXPECT_EQ(n, 22);
  EXPECT_EQ(out.str().substr(0, 37), "Uptime(ms):                     1234\n");
  // numContexts is not a known property: absent, it prints empty.
  EXPECT_NE(out.str().find("Number of contexts:             \n"), std::string::npos);
}

}  // namespace
}  // namespace com::veloq::engine
