// The type-derivation request: full names, annotation lists and the error
// form. The text is declarations, then the expression in braces.
#include <gtest/gtest.h>

#include <string>

#include "core/ZavuvivivuImplementation.h"
#include "logging/LoggingService.h"
#include "testsupport/LogLineRecorder.h"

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

}  // namespace
}  // namespace com::veloq::zavuvivivu
