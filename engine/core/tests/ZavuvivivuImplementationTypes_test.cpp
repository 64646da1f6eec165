// The type information requests: the options and frames of the type
// listing, and type derivation (full names, annotation lists and the error
// form; the text is declarations, then the expression in braces).
#include <gtest/gtest.h>

#include <string>

#include "core/ZavuvivivuImplementation.h"
#include "logging/LoggingService.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/UnitCompilation.h"

namespace com::veloq::zavuvivivu {
namespace {

using Engine = ZavuvivivuImplementation;
using logging::LoggingService;

TEST(TypeDeriverRequestTest, AnswersTheTypesFullName) {
  testsupport::LogLineRecorder log(LoggingService::DEBUG);
  EXPECT_EQ(Engine::typeDeriver({"{ 1 + 2 }"}), "integer");
  EXPECT_TRUE(log.has("Type derived <{ 1 + 2 }> to integer"));
  EXPECT_EQ(Engine::typeDeriver({"{ \"a\" + \"b\" }"}), "string");
}

TEST(TypeDeriverRequestTest, AnnotationsAnswerTheirList) {
  EXPECT_EQ(Engine::typeDeriver({"{ 1.5 }", "annotations"}), "[]");
  EXPECT_EQ(Engine::typeDeriver({"{ 1.5 }", "other"}), "float");
}

TEST(TypeDeriverRequestTest, ANonExpressionAnswersTheFirstError) {
  testsupport::LogLineRecorder log(LoggingService::DEBUG);
  std::string answer = Engine::typeDeriver({"{ 1 +* }"});
  EXPECT_EQ(answer.rfind("-error-", 0), 0u) << answer;
  EXPECT_GT(answer.size(), 7u) << answer;
  bool counted = false;
  for (const std::string& line : log.lines()) counted |= line.rfind("typeDeriver: Unknown type, have ", 0) == 0;
  EXPECT_TRUE(counted);
  EXPECT_EQ(Engine::typeDeriver({"Deep d; { d }"}), "-error-\"Deep\" does not exist");
}

class GetTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::vector<std::string>{}, unit_.compile("event B { integer b; }\nevent A { string a; }\nmonitor M { action onload() {} }"));
  }
  std::string name(const char* local) const { return unit_.package() + "." + local; }

  testsupport::UnitCompilation unit_;
};

TEST_F(GetTypesTest, OneTypeInEachFormat) {
  const std::string roz = "package " + unit_.package() + ";\n\nevent A {\n\tstring a;\n}\n";
  EXPECT_EQ(Engine::getTypes({name("A")}), roz + "\n");
  EXPECT_EQ(Engine::getTypes({"-xml", name("A")}),
            "\n<event name=\"A\" package=\"" + unit_.package() + "\">\n  <member name=\"a\" type=\"string\"/>\n</event>\n");
  EXPECT_EQ(Engine::getTypes({"-json", name("A")}),
            "[\n{\"type\":\"event\",\"eventName\":\"A\",\"package\":\"" + unit_.package() +
                "\",\"members\":[{\"name\":\"a\",\"type\":\"string\"}]}\n]\n");
}

TEST_F(GetTypesTest, AllTypesAreSortedByFullNameAndSeparated) {
  std::string all = Engine::getTypes({});
  const std::string a = "package " + unit_.package() + ";\n\nevent A {\n\tstring a;\n}\n";
  const std::string b = "package " + unit_.package() + ";\n\nevent B {\n\tinteger b;\n}\n";
  size_t at = all.find(a + "\n" + b);
  EXPECT_NE(at, std::string::npos) << all;
  EXPECT_EQ(all.find("monitor"), std::string::npos) << all;
  EXPECT_EQ(all.back(), '\n');
}

TEST_F(GetTypesTest, ANonTypeGivesTheFrameAndAnUnknownNameNothing) {
  EXPECT_EQ(Engine::getTypes({"-json", name("M")}), "[\n\n]\n");
  EXPECT_EQ(Engine::getTypes({name("M")}), "\n");
  EXPECT_EQ(Engine::getTypes({"-json", name("Missing")}), "");
  EXPECT_EQ(Engine::getTypes({name("Missing")}), "");
}

TEST_F(GetTypesTest, OptionsAreRecognisedOnlyInTheirOrder) {
  // "-actions" first: "-xml" is then the name of a type, which is not found.
  EXPECT_EQ(Engine::getTypes({"-actions", "-xml"}), "");
  EXPECT_EQ(Engine::getTypes({"-actions", "-xml", name("A")}), "");
  std::string actions = Engine::getTypes({"-xml", "-actions", name("A")});
  EXPECT_EQ(actions.find("<member"), std::string::npos) << actions;
  EXPECT_EQ(actions.rfind("\n<event name=\"A\"", 0), 0u) << actions;
}

TEST(GetTypesRequestTest, ATypeAtTheRootHasNoPackage) {
  EXPECT_EQ(Engine::getTypes({"location"}), "event location {\n\tfloat x1;\n\tfloat y1;\n\tfloat x2;\n\tfloat y2;\n}\n\n");
  EXPECT_EQ(Engine::getTypes({"-xml", "location"}).rfind("\n<event name=\"location\">\n", 0), 0u);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
