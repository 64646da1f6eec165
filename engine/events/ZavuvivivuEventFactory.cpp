// The event factories that read outside input: event text, connectivity
// maps, and the connectivity entry point that turns a type name, a payload
// and metadata into an executor ready to queue.
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/map_t.h"
#include "execution/ExternalEvent.h"
#include "engineclient/StringBuffer.h"
#include "types/EventParserOffsetException.h"
#include "execution/ClockTick.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "logging/LoggingService.h"
#include "runtime/EngineLogger.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "types/ParseString.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuOptional.h"
#include "types/ZavuvivivuOptionalType.h"

namespace com::veloq::zavuvivivu {

using visitors::discardParsed;

namespace conn = com::tarnwell::connectivity10_11_1;
using logging::LoggingService;

const ZavuvivivuType::data_t ZavuvivivuEvent::CONNECTIVITY_MSG_ID("trw.messageId");

namespace {

// How many event factories this thread is inside. Each level of a nested
// event costs several frames (the event, then a sequence, optional or
// dictionary around the next one); the bound keeps a type that holds itself
// from exhausting a small thread stack on hostile input.
thread_local unsigned parseNesting = 0;

// Holds one level of parseNesting for as long as the object lives, so exceptions release it too.
// Copying is barred because a copy would lower the count a second time.
class ParseNesting {
 public:
  // The limit is tested before the count is raised: a constructor that throws gets no destructor
  // call, so a count raised first would stay raised on this thread for good. With the limit at n
  // and n guards alive, the next one throws.
  ParseNesting() {
    if (parseNesting >= ZavuvivivuEvent::kMaxParseNesting) {
      throw ZavuvivivuException(
          "Unable to parse: events nested deeper than " + std::to_string(ZavuvivivuEvent::kMaxParseNesting) + " levels",
          "ParseException");
    }
    ++parseNesting;
  }
  ~ParseNesting() { --parseNesting; }
  ParseNesting(const ParseNesting&) = delete;
  ParseNesting& operator=(const ParseNesting&) = delete;
};

// The ROZ text of one value, for messages.
std::string textOf(ZavuvivivuType* type, ZavuvivivuValue v) {
  StringBuffer buffer;
  type->toString(v, buffer, true, nullptr);
  return std::string(buffer.data, buffer.size);
}

// The arguments for one field's datum: the same options, no message id.
ZavuvivivuType::DataParseArgs fieldArgs(const ZavuvivivuType::DataParseArgs& args, const conn::data_t& datum) {
  ZavuvivivuType::DataParseArgs result = args.nested(datum);
  // Dropping the message id is what keeps it off the wrong events: a nested event outside the path
  // would otherwise take the id into a field of its own. The event factory puts it back for the
  // one field on the path.
  result.messageId = nullptr;
  result.messageIdPath = nullptr;
  result.messageIdPosition = 0;
  return result;
}

// Parses the message id of args into slot, a field of type type.
void parseMessageId(ZavuvivivuType* type, ZavuvivivuValue& slot, const ZavuvivivuType::DataParseArgs& args) {
  ZavuvivivuType::DataParseArgs idArgs = fieldArgs(args, *args.messageId);
  type->parse(slot, idArgs);
}

// The word for a data kind in the message-id error.
const char* kindName(trw_data_tag tag) {
  static const char* const kNames[] = {"empty", "boolean", "double", "integer", "decimal", "string",
                                       "list",  "map",     "buffer", "custom",  "string"};
  // The table follows the numbering of trw_data_tag and must change with it. Its 11 entries cover
  // tags 0 to 10; tag 11, or a negative one made large by the cast, gives "Unknown".
  const auto index = static_cast<unsigned>(tag);
  return index < sizeof(kNames) / sizeof(kNames[0]) ? kNames[index] : "Unknown";
}

// The entry named name: owned and borrowed string keys never compare
// equal, and a chain may hand over either kind.
conn::map_t::iterator findField(conn::map_t& map, const char* name) {
  auto entry = map.find(conn::data_t(name));
  return entry != map.end() ? entry : map.find(conn::data_t::borrowed(name));
}

// Fills the extra-fields dictionary from the entries no field used.
void fillExtraFields(ZavuvivivuDictionaryType* dictType, ZavuvivivuDictionary* dict, const conn::map_t& map,
                     const ZavuvivivuType::DataParseArgs& args) {
  ZavuvivivuType* keyType = dictType->getKeyType();
  ZavuvivivuType* valueType = dictType->getValueType();
  for (const auto& [dataKey, dataValue] : map) {
    ZavuvivivuType::DataParseArgs keyArgs = fieldArgs(args, dataKey);
    keyArgs.coerceToString = keyType == ZavuvivivuType::stringType;
    ZavuvivivuType::DataParseArgs valueArgs = fieldArgs(args, dataValue);
    valueArgs.coerceToString = valueType == ZavuvivivuType::stringType;
    ZavuvivivuValue key;
    ZavuvivivuValue value;
    // An entry whose key or value does not fit the dictionary is dropped and the event still
    // parses. If the key parsed and the value then threw, the key already holds data, so both
    // halves are discarded.
    try {
      keyType->parse(key, keyArgs);
      valueType->parse(value, valueArgs);
    } catch (const std::exception& e) {
      engineLog(LoggingService::DEBUG, "Ignoring exception while parsing extraArgs: %s", e.what());
      discardParsed(keyType, key, args.args);
      discardParsed(valueType, value, args.args);
      continue;
    }
    auto discardEntry = [&] {
      discardParsed(keyType, key, args.args);
      discardParsed(valueType, value, args.args);
    };
    // True means the key is already present, which can happen when an owned and a borrowed string
    // key hold the same text. Its text is taken before discardEntry() releases the key. This throw
    // lies outside the try above, so it fails the event instead of dropping the entry.
    if (dict->addParsed(key, value, false, nullptr, discardEntry)) {
      const std::string text = textOf(keyType, key);
      discardEntry();
      throw ZavuvivivuException("Ambiguous extraField key: " + text, "ParseException");
    }
  }
}

}  // namespace

// --- text ---

void ZavuvivivuEvent::factory(ZavuvivivuEventType* type, ZavuvivivuValue& out, ZavuvivivuType::StringParseArgs& args) {
  visitors::DeferredDiscards discards;
  ParseNesting nesting;
  ZavuvivivuType::StringParseArgs::NestingGuard depth(args);
  // Zeroed slots: parsing sets every field, and a failure leaves the unread
  // ones null, so deleting the partly built event deletes what was read.
  ZavuvivivuEvent* event = factory(type, args.constructorArgs, type->getZeroValues());
  // Handed out before a field is read, so that after a throw the caller still holds the partly
  // built event and can delete it.
  out.o = event;
  args.addAlias(event);
  const char* const start = *args.cursor;
  const char* pos = start;
  const char* member = "";
  try {
    pos = visitors::ParseString::EventString::skip(pos);
    const std::string& name = type->getFullName();
    // A prefix match only: for type a.Foo the text a.FooBar(1) passes here and fails at the
    // bracket test, where B stands in place of the bracket. strncmp stops at the end of a shorter
    // text, so nothing past it is read.
    if (strncmp(pos, name.c_str(), name.size()) != 0) {
      throw ZavuvivivuException("Event type name doesn't match", "ParseException");
    }
    pos = visitors::ParseString::EventString::skip(pos + name.size());
    if (*pos != '(') throw ZavuvivivuException("Unable to find starting bracket '(' for event", "ParseException");
    ++pos;
    // The fields advance the local pos through this copy. The caller's own cursor moves only once
    // the closing bracket is found, so after a failure it still stands at the start of the event.
    ZavuvivivuType::StringParseArgs fieldArgs = args;
    fieldArgs.cursor = &pos;
    const unsigned n = event->numFields_;
    for (unsigned i = 0; i < n; ++i) {
      ZavuvivivuMember* field = type->getMember(i);
      member = field->name != nullptr ? field->name : "";
      field->type->parse(event->slot(i), fieldArgs);
      pos = visitors::ParseString::EventString::skip(pos);
      if (i + 1 < n) {
        // A missing comma names the field just read.
        if (*pos != ',') throw ZavuvivivuException("Unable to find next comma ','", "ParseException");
        ++pos;
      }
    }
    member = "";
    pos = visitors::ParseString::EventString::skip(pos);
    if (*pos != ')') throw ZavuvivivuException("Unable to find terminating bracket ')'", "ParseException");
    *args.cursor = pos + 1;
  } catch (const EventParserOffsetException& e) {
    // The inner offset counts from the start of the nested event, and pos still stands there
    // because the nested factory left the cursor alone. In A(1,B(x)) an error at x is offset 2
    // inside B, which starts at 4, so it is reported at 6; the inner member name is kept.
    throw EventParserOffsetException(e.what(), e.getType(), e.getOffset() + static_cast<int>(pos - start),
                                     e.getMember());
  } catch (const ZavuvivivuException& e) {
    throw EventParserOffsetException(e.what(), e.getType(), static_cast<int>(pos - start), member);
  }
}

// --- connectivity data ---

void ZavuvivivuEvent::factory(ZavuvivivuEventType* type, ZavuvivivuValue& out, ZavuvivivuType::DataParseArgs& args) {
  visitors::DeferredDiscards discards;
  ParseNesting nesting;
  ZavuvivivuEvent* event = factory(type, args.args, type->getZeroValues());
  out.o = event;
  try {
    // In extra-fields mode the incoming map is consumed: the entries that
    // fields use are erased, and what stays goes to the dictionary. The
    // map is the caller's own (parseLocked takes the payload by reference).
    auto& map = const_cast<conn::map_t&>(conn::get<conn::map_t>(args.datum));
    const std::vector<unsigned int>* path = args.messageId != nullptr ? args.messageIdPath : nullptr;
    const unsigned position = args.messageIdPosition;
    const int32_t extra = args.extraFields ? type->getExtraFieldsMember() : -1;
    const unsigned n = event->numFields_;
    for (unsigned i = 0; i < n; ++i) {
      ZavuvivivuType* fieldType = type->getMemberType(i);
      ZavuvivivuValue& slot = event->slot(i);
      if (static_cast<int32_t>(i) == extra) {
        // The dictionary is only initialised here and filled after the loop. It is not looked up
        // by name, so an incoming entry that bears its name counts as an extra entry.
        fieldType->initialise(slot, args.args);
        continue;
      }
      // onPath is a field the path goes through, target the field it ends at. With path {2, 0} at
      // position 0, field 2 is on the path; its event is parsed at position 1, where field 0 is
      // the target.
      const bool onPath = path != nullptr && position + 1 < path->size() && (*path)[position] == i;
      const bool target = path != nullptr && position + 1 == path->size() && (*path)[position] == i;
      const char* name = type->getMember(i)->name;
      auto entry = findField(map, name);
      if (entry != map.end()) {
        ZavuvivivuType::DataParseArgs valueArgs = fieldArgs(args, entry->second);
        if (onPath) {
          valueArgs.messageId = args.messageId;
          valueArgs.messageIdPath = path;
          valueArgs.messageIdPosition = position + 1;
        }
        fieldType->parse(slot, valueArgs);
        // An empty entry made the nested event as a default, which never
        // saw the message id.
        if (onPath && entry->second.empty()) setNestedMessageId(event, args);
        if (args.extraFields) map.erase(entry);
      } else if (target) {
        // Reached only when the payload has no entry for the field, so a value sent in the payload
        // wins over the metadata. It also comes ahead of the missing-entry error, so the id can
        // stand in for an entry even where missing ones are refused.
        parseMessageId(fieldType, slot, args);
      } else if (!args.emptyIsDefault) {
        throw std::runtime_error(std::string("Incoming event map does not contain a value for ") + name +
                                 " and missing entries are not allowed");
      } else {
        fieldType->initialise(slot, args.args);
        if (onPath) setNestedMessageId(event, args);
      }
    }
    if (extra >= 0) {
      auto* dictType = static_cast<ZavuvivivuDictionaryType*>(type->getMemberType(static_cast<unsigned>(extra)));
      fillExtraFields(dictType, static_cast<ZavuvivivuDictionary*>(event->slot(static_cast<unsigned>(extra)).o), map,
                      args);
    }
  } catch (const std::exception& e) {
    // Errors raised in the try block, such as the one for a missing field, leave as a
    // ParseException with the event type's name in front.
    throw ZavuvivivuException("Unable to parse event " + type->getFullName() + ": " + e.what(), "ParseException");
  }
}

void ZavuvivivuEvent::setNestedMessageId(ZavuvivivuEvent* event, const ZavuvivivuType::DataParseArgs& args) {
  const std::vector<unsigned int>& path = *args.messageIdPath;
  ZavuvivivuEvent* current = event;
  // path[k] must be a field of current, so the caller passes the event that belongs to
  // messageIdPosition. With path {2, 1, 0} from position 0 the loop steps into field 2, then field
  // 1, and the id goes into field 0 there.
  for (unsigned k = args.messageIdPosition; k + 1 < path.size(); ++k) {
    ZavuvivivuEventType* currentType = current->getEventType();
    ZavuvivivuValue held = current->slot(path[k]);
    if (dynamic_cast<ZavuvivivuOptionalType*>(currentType->getMemberType(path[k])) != nullptr) {
      auto* optional = static_cast<ZavuvivivuOptional*>(held.o);
      if (optional == nullptr || !optional->isSet()) {
        throw std::runtime_error(std::string("Cannot set trw.messageId because field \"") +
                                 currentType->getMember(path[k])->name + "\" of event \"" + currentType->getFullName() +
                                 "\" is empty.");
      }
      held = optional->getValue();
    }
    current = static_cast<ZavuvivivuEvent*>(held.o);
  }
  const unsigned last = path.back();
  parseMessageId(current->getEventType()->getMemberType(last), current->slot(last), args);
}

// --- connectivity entry point ---

Executor* ZavuvivivuEvent::parseLocked(unsigned long flags, const std::string& typeName, const char* channel,
                                       ZavuvivivuType::data_t& payload, bool external, bool enqueued, bool allowMissing,
                                       bool extraFields, conn::map_t* metadata) {
  NamedObject* found = NameStore::lookupLocked(typeName.c_str(), false);
  if (found == nullptr) throw std::runtime_error("Unable to find event type: " + typeName);
  auto* type = dynamic_cast<ZavuvivivuEventType*>(found);
  if (type == nullptr) throw std::runtime_error(typeName + " is not an event type");
  if (!type->isSendable)
    throw std::runtime_error("Events of type " + typeName + " may not be sent into the zavuvivivu");
  if (type->parsableState == 0) {
    throw std::runtime_error("Event type " + typeName + " is in the process of being deleted");
  }

  CorrObjBaseConstructorArgs creation = ZavuvivivuObjectBase::nullArgs;
  creation.fromParser = true;
  ZavuvivivuType::DataParseArgs args(payload, creation, allowMissing);
  args.extraFields = extraFields;
  args.withinEngine = true;
  // Without a path in the type the metadata is not looked at, so an id of the wrong kind is an
  // error only for types that take one.
  if (metadata != nullptr && !type->getMessageIdPath().empty()) {
    auto id = metadata->find(CONNECTIVITY_MSG_ID);
    if (id != metadata->end()) {
      const trw_data_tag kind = id->second.type();
      if (kind != trw_string && kind != trw_borrowed_string) {
        throw std::runtime_error(std::string("The trw.messageId must be string, ") + kindName(kind) +
                                 " value received.");
      }
      args.messageId = &id->second;
      args.messageIdPath = &type->getMessageIdPath();
    }
  }

  ZavuvivivuValue value;
  // factory() can throw before it stores an event, for example at the nesting limit, and the
  // handler below tests this pointer to tell whether there is one to delete.
  value.o = nullptr;
  std::string text;
  try {
    factory(type, value, args);
    // Both bits 0x02 and 0x10 are needed for the text. Flags 0x12 give an ExternalEvent with the
    // text, 0x10 one with empty text, and 0x02 just the event, as the test further down looks at
    // 0x10 alone. Inside the try, a throwing toString() also gets the event deleted.
    if ((flags & 0x12) == 0x12) {
      StringBuffer buffer;
      static_cast<ZavuvivivuEvent*>(value.o)->toString(buffer);
      text.assign(buffer.data, buffer.size);
    }
  } catch (...) {
    if (value.o != nullptr) value.o->deepDelete();
    throw;
  }
  auto* event = static_cast<ZavuvivivuEvent*>(value.o);
  event->setTransType(transModeOf(external, enqueued));
  if ((flags & 0x10) == 0) return event;
  return new ExternalEvent(text.c_str(), channel != nullptr ? channel : "", ClockTick::now.load(), event, external);
}

}  // namespace com::veloq::zavuvivivu
