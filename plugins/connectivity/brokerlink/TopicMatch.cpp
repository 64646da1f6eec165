/*
 * Splits topics into levels and compares a filter with a topic level by level, walking the filter
 * from the left.
 */
#include "TopicMatch.h"

namespace com::tarnwell::connectivity10_11_1::plugins::mqtt {

std::vector<std::string> tokenize(const std::string& topic) {
  std::vector<std::string> levels;
  std::string::size_type begin = 0;
  for (;;) {
    std::string::size_type slash = topic.find('/', begin);
    if (slash == std::string::npos) {
      // The rest is a level even when empty: "a/" gives "a" and "".
      levels.emplace_back(topic, begin);
      return levels;
    }
    levels.emplace_back(topic, begin, slash - begin);
    begin = slash + 1;
  }
}

bool MQTTWildcardMatch(const std::vector<std::string>& filterLevels, const std::vector<std::string>& topicLevels) {
  if (!filterLevels.empty() && !topicLevels.empty() && (filterLevels[0] == "#" || filterLevels[0] == "+") &&
      !topicLevels[0].empty() && topicLevels[0][0] == '$') {
    return false;
  }
  for (size_t i = 0; i < filterLevels.size(); ++i) {
    const std::string& level = filterLevels[i];
    // Tested before the length check: for "a/#" against "a", index 1 is already past the topic's
    // single level.
    if (level == "#") return true;
    if (i >= topicLevels.size()) return false;
    if (level != "+" && level != topicLevels[i]) return false;
  }
  // Without "#", leftover topic levels mean no match: "a" against "a/b" compares 1 with 2.
  return filterLevels.size() == topicLevels.size();
}

bool isTopicFilter(const std::string& topic) { return topic.find_first_of("+#") != std::string::npos; }

}  // namespace com::tarnwell::connectivity10_11_1::plugins::mqtt
