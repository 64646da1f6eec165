/*
 * Builds type rules from the configuration and tests messages against them. The constructor sends
 * each configured value through ExtractRules, which appends a RuleMatcher; that parses each
 * condition into a Rule, with ExtractString turning the expected value into text. For a message,
 * transformMessageTowardsHost asks the matchers in order; match looks up each condition's field
 * with findField and tests it with holds, and the first matcher that agrees ends the search.
 * Parsing and compiling happen at construction, so a configuration error surfaces there and not
 * while messages flow.
 */
#include "EventSieve.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <stdexcept>

#include "connectivity/convert_to.h"
#include "connectivity/get.h"
#include "connectivity/sdk/EntryPoints.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

// About a second of the engine's steps: a pattern that backtracks without
// end on some text gives up rather than hold the chain's thread.
constexpr int32_t kMatchTimeLimit = 1000;
// The engine's backtracking stack, per condition.
constexpr int32_t kMatchStackLimit = 1 << 20;

const data_t& typeKey() {
  static const data_t key("trw.type");
  return key;
}

// A name with n dots gives n + 1 parts, empty ones included: "e..f." becomes "e", "", "f", "".
// There is at least one part even for a name without dots, which findField relies on when it reads
// path[0].
std::vector<data_t> splitAtDots(const std::string& name) {
  std::vector<data_t> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = name.find('.', start);
    if (dot == std::string::npos) {
      parts.emplace_back(name.c_str() + start);
      return parts;
    }
    parts.emplace_back(name.c_str() + start, dot - start);
    start = dot + 1;
  }
}

// compare cuts the count to the text's length, so a text shorter than the prefix is simply
// unequal.
bool startsWith(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

// The expected text of a condition's value.
class ExtractString {
 public:
  using result_type = std::string;
  explicit ExtractString(const std::string& typeName) : typeName_(typeName) {}

  // An empty text makes the rule a presence test, so a condition without a value asks just that
  // the field exists.
  std::string operator()() const { return ""; }
  std::string operator()(const bool&) const { refuse("boolean"); }
  // Numbers take the same conversion as a message's field does in holds, so a configured 1.5 and a
  // field 1.5 both become "1.5" and compare equal.
  std::string operator()(const double& value) const { return convert_to<std::string>(data_t(value)); }
  std::string operator()(const long& value) const { return convert_to<std::string>(data_t(value)); }
  std::string operator()(const trw_underlying_decimal_t&) const { refuse("decimal"); }
  std::string operator()(const char* const& text) const { return text; }
  std::string operator()(const list_t&) const { refuse("list"); }
  std::string operator()(const map_t& map) const {
    if (!map.empty()) refuse("map");
    return "";
  }
  std::string operator()(const buffer_t&) const { refuse("buffer"); }
  std::string operator()(const trw_underlying_custom_t&) const { refuse("custom"); }

 private:
  // Being noreturn lets the overloads that return a string end in this call without a return
  // statement.
  [[noreturn]] void refuse(const char* kind) const {
    throw std::runtime_error(std::string("Can't use a ") + kind + " for type rules, must be a scalar in type: " +
                             typeName_);
  }
  // A reference: the visitor is a temporary that must not outlive the caller's type name.
  const std::string& typeName_;
};

// Appends the type rule of a configured value to the codec's.
class ExtractRules {
 public:
  using result_type = void;
  ExtractRules(EventSieve& codec, const std::string& typeName) : codec_(codec), typeName_(typeName) {}

  void operator()() const { fallback(); }
  void operator()(const bool&) const { refuse("boolean"); }
  void operator()(const double&) const { refuse("double"); }
  void operator()(const long&) const { refuse("integer"); }
  void operator()(const trw_underlying_decimal_t&) const { refuse("decimal"); }
  void operator()(const char* const&) const { refuse("string"); }
  void operator()(const list_t& conditions) const { codec_.ruleMatchers_.emplace_back(typeName_, conditions); }
  void operator()(const map_t& map) const {
    if (!map.empty()) refuse("map");
    fallback();
  }
  void operator()(const buffer_t&) const { refuse("buffer"); }
  void operator()(const trw_underlying_custom_t&) const { refuse("custom"); }

 private:
  // A matcher without conditions is what match treats as the fallback, so an explicit empty list
  // for a type has the same effect.
  void fallback() const { codec_.ruleMatchers_.emplace_back(typeName_, list_t()); }
  [[noreturn]] void refuse(const char* kind) const {
    throw std::runtime_error(std::string("Can't use a ") + kind + " for type rules, must be a list for type " +
                             typeName_);
  }
  EventSieve& codec_;
  const std::string& typeName_;
};

// The order of the members matters: status is initialized before regex, whose constructor writes
// to it. input lives beside regex because the engine keeps a reference to the text it was reset
// to, not a copy.
struct EventSieve::RuleMatcher::Rule::Matcher {
  // pattern: UTF-8; throws what compiling it fails with.
  explicit Matcher(const std::string& pattern)
      : status(U_ZERO_ERROR), regex(icu::UnicodeString::fromUTF8(pattern), 0, status) {
    // Each limit is set only if the step before succeeded, so the one check at the end reports the
    // first error of the three.
    if (U_SUCCESS(status)) regex.setTimeLimit(kMatchTimeLimit, status);
    if (U_SUCCESS(status)) regex.setStackLimit(kMatchStackLimit, status);
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  }
  UErrorCode status;  // what compiling the pattern answered
  icu::RegexMatcher regex;
  icu::UnicodeString input;
};

// Members are initialized in the order of their declaration. presenceOnly therefore reads
// expectedText before expected moves it away, the matcher compiles the member expected, and the
// two key members read this->fieldName, since the parameter of that name has been moved from by
// then.
EventSieve::RuleMatcher::Rule::Rule(bool inMetadata, std::string fieldName, std::string expectedText, bool pattern,
                                    const std::string& typeName)
    : inMetadata(inMetadata),
      fieldName(std::move(fieldName)),
      presenceOnly(expectedText.empty()),
      expected(std::move(expectedText)),
      matcher([&]() -> std::unique_ptr<Matcher> {
        if (!pattern) return nullptr;
        // An empty expected text also sets presenceOnly, and holds would then return before it
        // ever used the expression.
        if (expected.empty()) throw std::runtime_error("Empty regex not allowed for " + typeName);
        try {
          return std::make_unique<Matcher>(expected);
        } catch (const std::runtime_error&) {
          throw std::runtime_error("Invalid regular expression '" + expected + "' for " + typeName);
        }
      }()),
      wholeKey(this->fieldName),
      path(splitAtDots(this->fieldName)) {}

EventSieve::RuleMatcher::Rule::~Rule() = default;

bool EventSieve::RuleMatcher::Rule::matchesWhole(std::string_view text) {
  matcher->input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Resetting also drops the position and result of the previous match, so a match that was given
  // up leaves nothing behind for the next text.
  matcher->regex.reset(matcher->input);
  UErrorCode status = U_ZERO_ERROR;
  const bool matched = matcher->regex.matches(status);
  // A match cut off by a limit comes back as a failure status and not as a plain "no match";
  // throwing lets holds tell the two apart and log the former at FATAL.
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  return matched;
}

EventSieve::RuleMatcher::RuleMatcher(const std::string& typeName, const list_t& conditions)
    : typeName_(typeName), typeValue_(typeName) {
  for (const data_t& element : conditions) {
    const map_t& condition = get<const map_t&>(element);
    if (condition.size() != 1) {
      throw std::runtime_error("Incorrect number of entries in rule (should be 1) for " + typeName);
    }
    const auto& [keyValue, value] = *condition.begin();
    // Converted rather than read as a string, so a key of another scalar kind reaches the prefix
    // check: the integer 7 is reported as "(not: 7)".
    std::string key = convert_to<std::string>(keyValue);
    const bool pattern = startsWith(key, "regex:");
    // The numbers cut off here and below are the lengths of the prefixes: "regex:payload.x" loses
    // 6 characters, then 8, and leaves the field name "x". The error for a wrong prefix shows the
    // key without its "regex:".
    if (pattern) key.erase(0, 6);
    bool inMetadata;
    std::string fieldName;
    if (startsWith(key, "metadata.")) {
      inMetadata = true;
      fieldName = key.substr(9);
    } else if (startsWith(key, "payload.")) {
      inMetadata = false;
      fieldName = key.substr(8);
    } else {
      throw std::runtime_error(
          "Rules must start with or without 'regex:' (only when regex is used in rule) followed by 'metadata.' or "
          "'payload.' (not: " +
          key + ") for " + typeName);
    }
    if (fieldName.empty()) throw std::runtime_error("Empty field name not allowed for " + typeName);
    std::string expected = value.apply_visitor(ExtractString(typeName));
    // Rules are held by pointer because a Rule can be neither copied nor moved, while the
    // RuleMatcher around them has to move when the codec's vector grows.
    rules_.push_back(std::make_unique<Rule>(inMetadata, std::move(fieldName), std::move(expected), pattern, typeName));
  }
}

const data_t* EventSieve::RuleMatcher::findField(const map_t& map, const Rule& rule) {
  if (rule.inMetadata) {
    // A whole key wins even if its value then fails the condition; the nested field of the same
    // name is not tried after it.
    auto whole = map.find(rule.wholeKey);
    if (whole != map.end()) return &whole->second;
  }
  const map_t* current = &map;
  for (size_t i = 0;; ++i) {
    // For "a.b" the first round finds the map under "a" and steps into it, the second finds "b"
    // and returns its value. A missing part, or a value on the way that isn't a map, ends the
    // search with null.
    auto found = current->find(rule.path[i]);
    if (found == current->end()) return nullptr;
    if (i + 1 == rule.path.size()) return &found->second;
    if (found->second.type() != trw_map) return nullptr;
    current = &get<const map_t&>(found->second);
  }
}

bool EventSieve::RuleMatcher::match(const Message& message, const Logger& logger) {
  const char* type = typeName_.c_str();
  if (rules_.empty()) {
    logger.log<TRW_LOG_DEBUG>("Classifier matched %s to fallback rule", type);
    return true;
  }
  for (const auto& rule : rules_) {
    const map_t* within = &message.getMetadataMap();
    if (!rule->inMetadata) {
      // This check comes before the get below, which throws when the value is not a map; a text or
      // empty payload thus just fails the condition.
      if (message.getPayload().type() != trw_map) {
        logger.log<TRW_LOG_DEBUG>("Classifier failed to match %s because %s isn't a map", type, "payload");
        return false;
      }
      within = &get<const map_t&>(message.getPayload());
    }
    const data_t* field = findField(*within, *rule);
    if (field == nullptr) {
      logger.log<TRW_LOG_DEBUG>("Classifier failed to match %s because %s doesn't contain %s", type,
                                rule->inMetadata ? "metadata" : "payload", rule->fieldName.c_str());
      return false;
    }
    if (!holds(*rule, *field, logger)) return false;
  }
  logger.log<TRW_LOG_DEBUG>("Classifier matched %s because all rules matched.", type);
  return true;
}

bool EventSieve::RuleMatcher::holds(Rule& rule, const data_t& field, const Logger& logger) const {
  // Decided before any conversion, so a list, a map or a null value counts as present too.
  if (rule.presenceOnly) return true;
  const char* type = typeName_.c_str();
  const char* place = rule.inMetadata ? "metadata" : "payload";
  // A string field is read where it is; other scalars are formatted.
  std::string formatted;
  std::string_view text;
  if (field.type() == trw_string || field.type() == trw_borrowed_string) {
    text = get<const char*>(field);
  } else {
    try {
      formatted = convert_to<std::string>(field);
    } catch (const std::exception&) {
      logger.log<TRW_LOG_DEBUG>("Classifier failed to match %s because %s field %s can't be converted to a string",
                                type, place, rule.fieldName.c_str());
      return false;
    }
    text = formatted;
  }
  if (rule.matcher) {
    bool matched;
    try {
      matched = rule.matchesWhole(text);
    } catch (const std::runtime_error&) {
      logger.fatal("Fatal Error while performing regex match between Regex = " + rule.expected +
                   " and Input String = " + printable(text) + ". Abandoning process.");
      return false;
    }
    if (!matched) {
      logger.log<TRW_LOG_DEBUG>("Classifier failed to match %s because %s field %s doesn't match regular expression.",
                                type, place, rule.fieldName.c_str());
    }
    return matched;
  }
  if (text == rule.expected) return true;
  // Checked here so that the cleaned copy of the text is not made for each mismatch while DEBUG is
  // off.
  if (logger.isEnabled(TRW_LOG_DEBUG)) {
    logger.log<TRW_LOG_DEBUG>("Classifier failed to match %s because %s field %s doesn't match (%s != %s)", type, place,
                              rule.fieldName.c_str(), rule.expected.c_str(), printable(text).c_str());
  }
  return false;
}

EventSieve::EventSieve(const PluginConstructorParameters::CodecConstructorParameters& params)
    : AbstractSimpleCodec(params) {
  if (config.empty()) throw std::runtime_error("Invalid configuration: you must provide a rules: node");
  for (const auto& [keyValue, value] : config) {
    const std::string key = get<std::string>(keyValue);
    if (key != "rules") throw std::runtime_error("Invalid configuration item: " + key);
    if (value.type() != trw_list) throw std::runtime_error("rules: must be a list");
    for (const data_t& element : get<const list_t&>(value)) {
      const map_t& typeRule = get<const map_t&>(element);
      if (typeRule.size() != 1) throw std::runtime_error("Incorrect number of entries in type rule map (should be 1)");
      const auto& [typeKeyValue, conditions] = *typeRule.begin();
      const std::string typeName = get<std::string>(typeKeyValue);
      // The visitor is a friend and appends to ruleMatchers_ itself, so the matchers stand in
      // configured order. It borrows typeName, and the RuleMatcher keeps a copy of its own.
      conditions.apply_visitor(ExtractRules(*this, typeName));
      logger.log<TRW_LOG_DEBUG>("Got type: %s", typeName.c_str());
    }
  }
}

bool EventSieve::transformMessageTowardsHost(Message& message) {
  for (RuleMatcher& candidate : ruleMatchers_) {
    logger.log<TRW_LOG_DEBUG>("Classifier comparing against %s", candidate.getTypeName().c_str());
    if (candidate.match(message, logger)) {
      // Both are copied because the key and the type value are kept for the messages to come.
      message.getMetadataMap()[typeKey().copy()] = candidate.getTypeValue().copy();
      return true;
    }
  }
  return true;
}

std::string EventSieve::printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and the parts
    // of UTF-8 letters would turn into "_" as well.
    if (static_cast<unsigned char>(c) < 32) c = '_';
  }
  return shown;
}

TRW_EXPORT_CODEC(EventSieve)

}  // namespace com::tarnwell::connectivity10_11_1::plugins
