/*
 * Turns the option's text into whole seconds, with 0 standing for a refused value, words the usage
 * and refusal lines, and hands the limit in milliseconds to the HTTP and transport layers.
 */
#include "common/AnswerLimit.h"

#include "common/UnreadArgument.h"
#include "http/HTTPClientConnector.h"
#include "platform/WholeNumber.h"
#include "transport/TimeoutHelper.h"

namespace com::veloq::tools {

std::string answerUsageLine(size_t column) {
  std::string line = std::string("         ") + kAnswerOption + " <num>";
  line.append(line.size() < column ? column - line.size() : 1, ' ');
  return line + kAnswerOptionUsage;
}

int answerSecondsOf(const char* text) {
  if (text == nullptr) return 0;
  return static_cast<int>(wholeInteger(text, 1, kMostAnswerSeconds).value_or(0));
}

std::string invalidAnswerSeconds(const char* text) {
  return outOfRange("number of seconds", text != nullptr ? text : "", kAnswerOption, 1, kMostAnswerSeconds);
}

void applyAnswerLimit(int seconds) {
  // The largest accepted value, 86400, gives 86,400,000 ms, which fits in 32 bits.
  const unsigned limit = static_cast<unsigned>(seconds) * 1000U;
  HTTPClientConnector::setAnswerLimitMs(limit);
  transport::TimeoutHelper::setAnswerLimitMs(limit);
}

}  // namespace com::veloq::tools
