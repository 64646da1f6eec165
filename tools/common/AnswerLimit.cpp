#include "common/AnswerLimit.h"

#include <cstdlib>

#include "common/UnreadArgument.h"
#include "http/HTTPClientConnector.h"
#include "transport/TimeoutHelper.h"

namespace com::veloq::tools {

std::string answerUsageLine(size_t column) {
  std::string line = std::string("         ") + kAnswerOption + " <num>";
  line.append(line.size() < column ? column - line.size() : 1, ' ');
  return line + kAnswerOptionUsage;
}

int answerSecondsOf(const char* text) {
  if (text == nullptr || *text < '0' || *text > '9') return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return *end != '\0' || value < 1 || value > kMostAnswerSeconds ? 0 : static_cast<int>(value);
}

std::string invalidAnswerSeconds(const char* text) {
  return outOfRange("number of seconds", text != nullptr ? text : "", kAnswerOption, 1, kMostAnswerSeconds);
}

void applyAnswerLimit(int seconds) {
  const unsigned limit = static_cast<unsigned>(seconds) * 1000U;
  HTTPClientConnector::setAnswerLimitMs(limit);
  transport::TimeoutHelper::setAnswerLimitMs(limit);
}

}  // namespace com::veloq::tools
