// The semantic mapper's rules: checks, value validation, identification
// tests, event definitions and the two event types every mapper knows.
#include "SemanticMapperRules.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "vqcommon/vq_numtext.h"
#include "vqcommon/vq_utf8.h"
#include "vqiaf/VQ_SemanticMapperInternal.h"
#include "vqiaf/VUD_Log.h"

namespace {

constexpr int32_t kString = 4;

// A heap text made like printf, for the check's verdicts.
char* format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
char* format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  char* text = nullptr;
  if (vasprintf(&text, pattern, args) < 0) text = nullptr;
  va_end(args);
  return text;
}

const char* orText(const char* text, const char* otherwise) { return text != nullptr ? text : otherwise; }

// An identifier of the event language: a letter or underscore, then
// letters, digits and underscores. *at moves past it.
bool readIdentifier(const char*& at) {
  if (!(std::isalpha(static_cast<unsigned char>(*at)) || *at == '_')) return false;
  while (std::isalnum(static_cast<unsigned char>(*at)) || *at == '_') ++at;
  return true;
}

bool readDottedName(const char*& at) {
  if (!readIdentifier(at)) return false;
  while (*at == '.') {
    ++at;
    if (!readIdentifier(at)) return false;
  }
  return true;
}

void skipBlanks(const char*& at) {
  while (*at == ' ') ++at;
}

// A type name: a dotted name, optionally with type arguments in angle
// brackets ("dictionary<string,sequence<integer>>").
bool readTypeName(const char*& at, int depth) {
  if (depth > 32 || !readDottedName(at)) return false;
  skipBlanks(at);
  if (*at != '<') return true;
  do {
    ++at;
    skipBlanks(at);
    if (!readTypeName(at, depth + 1)) return false;
    skipBlanks(at);
  } while (*at == ',');
  if (*at != '>') return false;
  ++at;
  skipBlanks(at);
  return true;
}

bool isIdentifier(const char* text) { return readIdentifier(text) && *text == '\0'; }
bool isDottedName(const char* text) { return readDottedName(text) && *text == '\0'; }
bool isTypeName(const char* text) { return readTypeName(text, 0) && *text == '\0'; }

// The first name of a mapped type that cannot stand where its definition
// puts it, or null.
const char* invalidName(const SemanticMapperEventType* type) {
  if (type->package != nullptr && !isDottedName(type->package)) return type->package;
  if (type->name != nullptr && !isIdentifier(type->name)) return type->name;
  for (SemanticMapperMapRule** r = type->mapRules; r != nullptr && *r != nullptr; ++r) {
    if ((*r)->veloqField != nullptr && !isIdentifier((*r)->veloqField)) return (*r)->veloqField;
    if ((*r)->type == 8 && (*r)->referenceType != nullptr && !isTypeName((*r)->referenceType)) {
      return (*r)->referenceType;
    }
  }
  return nullptr;
}

char* checkDefaults(const SemanticMapperEventType* type) {
  const char* shown = displayName(type);
  for (SemanticMapperMapRule** r = type->mapRules; r != nullptr && *r != nullptr; ++r) {
    const SemanticMapperMapRule* rule = *r;
    const char* field = orText(rule->veloqField, "NULL");
    if (rule->defaultValue != nullptr) {
      if (int verdict = fieldIsInvalid(rule->defaultValue, rule->type)) {
        VUD_LogError("Invalid default value \"%s\" for field %s of event %s (%d)", rule->defaultValue, field, shown,
                     verdict);
      }
    }
    if (rule->defaultIfEmpty != nullptr) {
      if (int verdict = fieldIsInvalid(rule->defaultIfEmpty, rule->type)) {
        VUD_LogError("Invalid defaultIfEmpty value \"%s\" for field %s of event %s (%d)", rule->defaultIfEmpty, field,
                     shown, verdict);
      }
    }
    if (rule->defaultValue == nullptr && !(type->direction == 2 && rule->veloqField != nullptr)) {
      const char* first = rule->transportFields != nullptr ? rule->transportFields[0] : "";
      return format("Field %s of event %s must have a default attribute", first, shown);
    }
  }
  return nullptr;
}

bool hasRules(const SemanticMapperIDRules* rules) { return rules != nullptr; }

char* checkDirections(const SemanticMapperEventType* type) {
  const bool up = hasRules(type->upstreamIDRules);
  const bool down = hasRules(type->downstreamIDRules);
  const char* shown = displayName(type);
  switch (type->direction) {
    case 0:
      if (type->kind == 1) {
        if (up || !down) return format("Unmapped entries with direction both should have <downstream> only id rules elements");
      } else if (!up || !down) {
        return format("Event %s has direction both and so should have both <upstream> and <downstream> id rules elements",
                      shown);
      }
      return nullptr;
    case 2:
      if (down || (type->kind == 0 && !up)) {
        return format("Event %s has direction upstream and so should have an <upstream> id rules element but no "
                      "<downstream> id rules element",
                      shown);
      }
      return nullptr;
    case 1:
      if (!down || up) {
        return format("Event %s has direction downstream and so should have an <downstream> id rules element but no "
                      "<upstream> id rules element",
                      shown);
      }
      return nullptr;
    default:
      return nullptr;
  }
}

std::vector<const SemanticMapperMapRule*> engineRules(const SemanticMapperEventType* type) {
  std::vector<const SemanticMapperMapRule*> rules;
  for (SemanticMapperMapRule** r = type->mapRules; r != nullptr && *r != nullptr; ++r) {
    if ((*r)->veloqField != nullptr) rules.push_back(*r);
  }
  return rules;
}

char* checkSameShape(const SemanticMapperEventType* first, const SemanticMapperEventType* type) {
  static const char* const kSame = "The fields should be the same for all event types that share a name.";
  const char* name = type->fullName;
  const auto ours = engineRules(type);
  const auto theirs = engineRules(first);
  for (size_t i = 0; i < ours.size() || i < theirs.size(); ++i) {
    if (i >= theirs.size() || i >= ours.size()) {
      const char* field = (i < ours.size() ? ours[i] : theirs[i])->veloqField;
      return format("Field %s is specified in some but not all instances of event %s. %s", field, name, kSame);
    }
    if (std::strcmp(theirs[i]->veloqField, ours[i]->veloqField) != 0) {
      return format("Field %s of event %s is named %s in a different instance of the event. %s", theirs[i]->veloqField,
                    name, ours[i]->veloqField, kSame);
    }
    if (theirs[i]->type != ours[i]->type) {
      return format("Field %s of event %s has a different type in different instances of the event. %s",
                    ours[i]->veloqField, name, kSame);
    }
  }
  if (first->copyUnmappedToPayload != type->copyUnmappedToPayload) {
    return format("Event %s has a payload in some instances but not in others. The copyUnmappedToPayload attribute "
                  "should be the same for all event types that share a name.",
                  name);
  }
  if (first->copyUnmappedToDictionaryPayload != type->copyUnmappedToDictionaryPayload) {
    return format("Event %s has a dictionary payload in some instances but not in others. The "
                  "copyUnmappedToDictionaryPayload attribute should be the same for all event types that share a "
                  "name.",
                  name);
  }
  if (first->inject != type->inject) {
    return format("Event %s is injected in some instances but not in others. The inject attribute should be the same "
                  "for all event types that share a name.",
                  name);
  }
  return nullptr;
}

bool numberEndsAt(const char* start, const char* separator) {
  char* end = nullptr;
  vq_strtod(start, &end);
  return end == separator && end != start;
}

int locationIsInvalid(const char* value) {
  if (*value != '(') return 4;
  const char* commas[3];
  const char* at = value + 1;
  for (int i = 0; i < 3; ++i) {
    commas[i] = std::strchr(at, ',');
    if (commas[i] == nullptr) return 5 + i;
    at = commas[i] + 1;
  }
  const char* close = std::strchr(at, ')');
  if (close == nullptr) return 8;
  const char* starts[4] = {value + 1, commas[0] + 1, commas[1] + 1, commas[2] + 1};
  const char* ends[4] = {commas[0], commas[1], commas[2], close};
  for (int i = 0; i < 4; ++i) {
    if (!numberEndsAt(starts[i], ends[i])) return 9 + i;
  }
  return 0;
}

bool stringMatches(const char* actual, const char* expected, int test) {
  switch (test) {
    case 4: return std::strcmp(actual, expected) == 0;
    case 6: return vq_UTF8CaseCmp(actual, expected) == 0;
    default: return std::strstr(actual, expected) != nullptr;
  }
}

bool ruleMatches(const SemanticMapperIDRule* rule, VQ_NormalisedEvent* event) {
  const VQ_NormalisedEventFunctions* fn = event->functions;
  char** fields = rule->fields;
  switch (rule->test) {
    case 0:
      for (char** f = fields; f != nullptr && *f != nullptr; ++f) {
        if (!fn->exists(event, *f)) return false;
      }
      return true;
    case 1:
      for (char** f = fields; f != nullptr && *f != nullptr; ++f) {
        if (fn->exists(event, *f)) return false;
      }
      return true;
    case 2:
      for (char** f = fields; f != nullptr && *f != nullptr; ++f) {
        if (fn->exists(event, *f)) return true;
      }
      return false;
    case 3:
      for (char** f = fields; f != nullptr && *f != nullptr; ++f) {
        if (fn->findValue(event, *f) != nullptr) return true;
      }
      return false;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: {
      if (fields == nullptr || fields[0] == nullptr) return false;
      const char* actual = fn->findValue(event, fields[0]);
      const char* expected = orText(rule->value, "");
      if (rule->test == 5 || rule->test == 7) {
        return actual == nullptr || !stringMatches(actual, expected, rule->test - 1);
      }
      return actual != nullptr && stringMatches(actual, expected, rule->test);
    }
    default:
      VUD_LogError("Invalid SemanticMapperTestType %d", rule->test);
      return false;
  }
}

const char* typeText(const SemanticMapperMapRule* rule, std::string& reference) {
  switch (rule->type) {
    case 0: return "\tinteger ";
    case 1: return "\tfloat ";
    case 2: return "\tdecimal ";
    case 3: return "\tboolean ";
    case 4: return "\tstring ";
    case 7: return "\tlocation ";
    case 8:
      reference = std::string("\t") + orText(rule->referenceType, "") + " ";
      return reference.c_str();
    default:
      // The document type admits no sequence or dictionary rule: meeting
      // one means the records were made by something else.
      VUD_LogFatal("Invalid event spec passed to SemanticMapper::createVuzezezOvuverForEvent");
      std::abort();
  }
}

char* duplicate(const char* text) { return text != nullptr ? strdup(text) : nullptr; }

SemanticMapperMapRule* stringRule(const char* field) {
  auto* rule = static_cast<SemanticMapperMapRule*>(std::calloc(1, sizeof(SemanticMapperMapRule)));
  rule->veloqField = duplicate(field);
  rule->transportFields = static_cast<char**>(std::calloc(2, sizeof(char*)));
  rule->transportFields[0] = duplicate(field);
  rule->type = kString;
  return rule;
}

SemanticMapperIDRule* idRule(int32_t test, std::initializer_list<const char*> fields) {
  auto* rule = static_cast<SemanticMapperIDRule*>(std::calloc(1, sizeof(SemanticMapperIDRule)));
  rule->fields = static_cast<char**>(std::calloc(fields.size() + 1, sizeof(char*)));
  size_t i = 0;
  for (const char* f : fields) rule->fields[i++] = duplicate(f);
  rule->test = test;
  return rule;
}

// A connection notice type: every notice carries the four connection
// fields; the marker field tells opened from closed.
SemanticMapperEventType* connectionNotice(const char* name, const char* marker) {
  static const char* const kFields[] = {"codecName", "transportName", "connectionName", "connectionGeneration"};
  auto* type = static_cast<SemanticMapperEventType*>(std::calloc(1, sizeof(SemanticMapperEventType)));
  type->kind = 0;
  type->direction = 1;
  type->name = duplicate(name);
  type->package = duplicate("com.veloq.adapters");
  type->fullName = duplicate((std::string("com.veloq.adapters.") + name).c_str());
  type->downstreamIDRules = static_cast<SemanticMapperIDRules*>(std::calloc(1, sizeof(SemanticMapperIDRules)));
  type->downstreamIDRules->rules = static_cast<SemanticMapperIDRule**>(std::calloc(3, sizeof(SemanticMapperIDRule*)));
  type->downstreamIDRules->rules[0] = idRule(0, {kFields[0], kFields[1], kFields[2], kFields[3]});
  type->downstreamIDRules->rules[1] = idRule(2, {marker});
  type->mapRules = static_cast<SemanticMapperMapRule**>(std::calloc(5, sizeof(SemanticMapperMapRule*)));
  for (int i = 0; i < 4; ++i) type->mapRules[i] = stringRule(kFields[i]);
  return type;
}

}  // namespace

extern "C" {

const char* displayName(const SemanticMapperEventType* type) { return orText(type->fullName, "<unmapped>"); }

char* checkProperties(SemanticMapperEventType** types) {
  std::map<std::string, const SemanticMapperEventType*> firstOfName;
  for (SemanticMapperEventType** t = types; t != nullptr && *t != nullptr; ++t) {
    const SemanticMapperEventType* type = *t;
    if (type->kind == 0) {
      if (const char* bad = invalidName(type)) return format("Invalid name \"%s\" in event %s", bad, displayName(type));
      if (char* fault = checkDefaults(type)) return fault;
    }
    if (char* fault = checkDirections(type)) return fault;
    if (type->kind != 0 || type->fullName == nullptr) continue;
    auto [at, isFirst] = firstOfName.emplace(type->fullName, type);
    if (isFirst) continue;
    if (char* fault = checkSameShape(at->second, type)) return fault;
  }
  return nullptr;
}

int fieldIsInvalid(const char* value, int32_t type) {
  if (value == nullptr) return 1;
  switch (type) {
    case 0: {
      if (*value == '\0') return 1;
      const char* end = nullptr;
      int error = 0;
      vq_char8ToInt64(value, &end, &error);
      return error != 0 || end == nullptr || *end != '\0' ? 1 : 0;
    }
    case 1:
    case 2: {
      if (*value == '\0') return 1;
      // A decimal's final "d" is not part of the number.
      const size_t length = std::strlen(value);
      const char* last = value + length - (type == 2 && value[length - 1] == 'd' ? 1 : 0);
      char* end = nullptr;
      vq_strtod(value, &end);
      return end == value || end != last ? 1 : 0;
    }
    case 3:
      if (std::strcmp(value, "true") == 0 || std::strcmp(value, "false") == 0) return 0;
      return *value == 't' || *value == 'f' ? 1 : 3;
    case 4:
    case 8: return 0;
    case 7: return locationIsInvalid(value);
    default: return 1;
  }
}

int normalisedEventMatches(SemanticMapperIDRule** rules, VQ_NormalisedEvent* event) {
  for (SemanticMapperIDRule** r = rules; r != nullptr && *r != nullptr; ++r) {
    if (!ruleMatches(*r, event)) return 0;
  }
  return 1;
}

void createVuzezezOvuverForEvent(const SemanticMapperEventType* type, CStringBuffer* out, int withPackage) {
  if (withPackage != 0 && type->package != nullptr) {
    vq_strbufAppendString(out, "package ");
    vq_strbufAppendString(out, type->package);
    vq_strbufAppendString(out, ";\n\n");
  }
  vq_strbufAppendString(out, "event ");
  vq_strbufAppendString(out, orText(type->name, ""));
  vq_strbufAppendString(out, " {\n");
  std::string reference;
  for (SemanticMapperMapRule** r = type->mapRules; r != nullptr && *r != nullptr; ++r) {
    if ((*r)->veloqField == nullptr) continue;
    vq_strbufAppendString(out, typeText(*r, reference));
    vq_strbufAppendString(out, (*r)->veloqField);
    vq_strbufAppendString(out, ";\n");
  }
  if (type->copyTimestamps != 0) {
    vq_strbufAppendString(out, "\tdictionary<integer,float> ");
    vq_strbufAppendString(out, TIMESTAMP_FIELD_NAME);
    vq_strbufAppendString(out, ";\n");
  }
  if (type->copyUnmappedToDictionaryPayload != 0) {
    vq_strbufAppendString(out, "\tdictionary<string,string> ");
    vq_strbufAppendString(out, PAYLOAD_FIELD_NAME);
    vq_strbufAppendString(out, ";\n");
  } else if (type->copyUnmappedToPayload != 0) {
    vq_strbufAppendString(out, "\tstring ");
    vq_strbufAppendString(out, PAYLOAD_FIELD_NAME);
    vq_strbufAppendString(out, ";\n");
  }
  vq_strbufAppendString(out, "}\n\n");
}

void appendEventDefinitions(const SemanticMapperProperties* properties, CStringBuffer* out) {
  std::map<std::string, std::vector<const SemanticMapperEventType*>> byPackage;
  for (SemanticMapperEventType** t = properties->eventTypes; t != nullptr && *t != nullptr; ++t) {
    if ((*t)->kind == 0) byPackage[orText((*t)->package, "")].push_back(*t);
  }
  for (const auto& [package, types] : byPackage) {
    if (package.empty()) {
      vq_strbufAppendString(out, "\n// Event types in default package\n\n");
    } else {
      vq_strbufAppendFormat(out, "\n// Event types in package %s\n\n", package.c_str());
      vq_strbufAppendFormat(out, "package %s;\n\n", package.c_str());
    }
    for (const SemanticMapperEventType* type : types) createVuzezezOvuverForEvent(type, out, 0);
  }
}

SemanticMapperEventType** getPredefinedInternalEventTypes(void) {
  // Made once and kept for the life of the process.
  static SemanticMapperEventType* const types[] = {
      connectionNotice("AdapterConnectionClosed", "AdapterConnectionClosedEvent"),
      connectionNotice("AdapterConnectionOpened", "AdapterConnectionOpenEvent"), nullptr};
  return const_cast<SemanticMapperEventType**>(types);
}

}  // extern "C"
