// Topic levels and topic-filter matching, as an MQTT broker applies them:
// how the MQTT chain manager decides which receiving transports an arriving
// message belongs to.
//
// tokenize splits a topic (or filter) at every "/" and keeps empty levels:
// "a//b" has the levels a, "" and b; "" has one empty level.
//
// MQTTWildcardMatch tells whether a filter's levels match a topic's: "+"
// matches one level, "#" the rest (also nothing: "a/#" matches "a"), any
// other level itself byte for byte. A filter starting with a wildcard never
// matches a topic whose first level starts with "$" ("#" and "+/x" do not
// match "$SYS/x").
//
// Thread safety: pure functions.
#ifndef VQ_BROKERLINK_TOPICMATCH_H
#define VQ_BROKERLINK_TOPICMATCH_H

#include <string>
#include <vector>

namespace com::tarnwell::connectivity10_11_1::plugins::mqtt {

std::vector<std::string> tokenize(const std::string& topic);
bool MQTTWildcardMatch(const std::vector<std::string>& filterLevels, const std::vector<std::string>& topicLevels);

// Whether topic holds a wildcard level character ("+" or "#").
bool isTopicFilter(const std::string& topic);

}  // namespace com::tarnwell::connectivity10_11_1::plugins::mqtt

#endif
