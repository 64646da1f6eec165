// EventSieve: the classifier codec of the EventSieve library. It gives each
// message travelling towards the host an event type: the first of its type
// rules, tried in configured order, whose conditions all hold writes its type
// name into the metadata entry "trw.type" (replacing what was there); when
// none matches, the message passes untouched. Towards the transport every
// message passes unchanged. It never drops, reorders or holds a message.
//
// Configuration: exactly one key, "rules", a list of one-entry maps
// {<type>: [<condition>...]} (an empty value or an empty map: a fallback
// rule that matches everything). A condition is a one-entry map
// {["regex:"]("metadata."|"payload.")<field>: <expected>}: without "regex:"
// the field's text must equal the expected text (the empty text: the field
// need only exist); with it the ICU regular expression must match the whole
// text. Field names are walked at "." through nested maps; a metadata field
// is first looked up as one whole key. Every configuration error throws
// std::runtime_error from the constructor.
//
// A regular-expression match has a time and a backtracking-stack limit, since
// its input comes from messages: a match that reaches either (or any other
// engine error) is logged at FATAL and counts as a failed condition. Texts
// from messages in log lines have bytes 0 to 31 replaced by "_".
//
// Thread safety: none. The compiled matchers hold the state of their last
// match, so one codec is called by one thread at a time (as the host does,
// batch by batch).
#ifndef VQ_PLUGINS_EVENTSIEVE_EVENTSIEVE_H
#define VQ_PLUGINS_EVENTSIEVE_EVENTSIEVE_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "connectivity/sdk/AbstractCodec.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

class EventSieve : public AbstractSimpleCodec {
 public:
  // One type rule: its type name and its conditions, all of which must hold.
  class RuleMatcher {
   public:
    // One condition on one field of a message.
    class Rule {
     public:
      // An ICU regular expression compiled once, and the text it was last
      // reset to, which it reads.
      struct Matcher;

      // pattern: compile expected as a regular expression (throws "Empty
      // regex not allowed for <type>", "Invalid regular expression '<x>'
      // for <type>").
      Rule(bool inMetadata, std::string fieldName, std::string expected, bool pattern, const std::string& typeName);
      ~Rule();
      Rule(const Rule&) = delete;
      Rule& operator=(const Rule&) = delete;

      // Whether the compiled expression matches all of text; throws
      // std::runtime_error with the engine's error name when the engine
      // cannot complete the match.
      bool matchesWhole(std::string_view text);

      const bool inMetadata;
      const std::string fieldName;
      const bool presenceOnly;  // the expected text is empty
      const std::string expected;
      // Null for a plain comparison.
      const std::unique_ptr<Matcher> matcher;
      // The field name as one key, and its parts at "." as keys.
      const data_t wholeKey;
      const std::vector<data_t> path;
    };

    // conditions: one-entry maps, as the configuration gives them; throws
    // the configuration errors.
    RuleMatcher(const std::string& typeName, const list_t& conditions);

    // Whether every condition holds for message; says why at DEBUG.
    bool match(const Message& message, const Logger& logger);
    // The field a condition names in map (the metadata or a map payload),
    // or null when there is none.
    static const data_t* findField(const map_t& map, const Rule& rule);

    const std::string& getTypeName() const noexcept { return typeName_; }
    // The type name as a value, for "trw.type".
    const data_t& getTypeValue() const noexcept { return typeValue_; }
    const std::vector<std::unique_ptr<Rule>>& getRules() const noexcept { return rules_; }

   private:
    // Whether rule holds for its field, found in message; says why not.
    bool holds(Rule& rule, const data_t& field, const Logger& logger) const;

    std::string typeName_;
    data_t typeValue_;  // typeName_ as a value, given to each match
    std::vector<std::unique_ptr<Rule>> rules_;
  };

  explicit EventSieve(const PluginConstructorParameters::CodecConstructorParameters& params);

  // Classifies message; always keeps it.
  bool transformMessageTowardsHost(Message& message) override;
  bool transformNullPayloadTowardsHost(Message& message) override { return transformMessageTowardsHost(message); }
  bool transformMessageTowardsTransport(Message&) override { return true; }

  const std::vector<RuleMatcher>& getRuleMatchers() const noexcept { return ruleMatchers_; }

 private:
  // A message's text for a log line: bytes 0 to 31 become "_".
  static std::string printable(std::string_view text);

  friend class ExtractRules;
  std::vector<RuleMatcher> ruleMatchers_;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
