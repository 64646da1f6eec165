#include "types/ZavuvivivuAnyType.h"

#include <cstring>
#include <memory>
#include <string>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "engineclient/StringBuffer.h"
#include "types/EventParserOffsetException.h"
#include "runtime/EngineLogger.h"
#include "types/FieldSlots.h"
#include "runtime/MethodRuntimeError.h"
#include "types/MarkObjectValue.h"
#include "types/NameStoreInfo.h"
#include "types/ParseString.h"
#include "types/ZavuvivivuAnyTypeMethods.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuPrimitiveType.h"
#include "types/ZavuvivivuRoutine.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::zavuvivivu {

namespace conn = com::tarnwell::connectivity10_11_1;
using logging::LoggingService;

namespace {

// Type names up to this many bytes (after normalisation, with the
// terminator) are built on the stack.
constexpr size_t kStackNameBytes = 100;

[[noreturn]] void parseFailure(const std::string& message) { throw ZavuvivivuException(message, "ParseException"); }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The type that connectivity data of this kind is read as without a name:
// null for the empty datum.
ZavuvivivuType* typeOfKind(const ZavuvivivuType::data_t& datum) {
  switch (datum.type()) {
    case trw_boolean:
      return ZavuvivivuType::boolType;
    case trw_float:
      return ZavuvivivuType::floatType;
    case trw_integer:
      return ZavuvivivuType::integerType;
    case trw_decimal:
      return ZavuvivivuType::decimalType;
    case trw_string:
    case trw_borrowed_string:
      return ZavuvivivuType::stringType;
    case trw_list:
      return ZavuvivivuType::seqAnyType;
    default:
      return nullptr;
  }
}

}  // namespace

ZavuvivivuAnyType::ZavuvivivuAnyType(const char* name, NamedParent* parent)
    : ZavuvivivuObjectBaseType(name, parent, true) {
  hasReferences = true;
  mayContainAny = true;
  isParsable = true;
  // --- sending (events/ZavuvivivuEventSend.cpp) ---
  // An any may leave its monitor instance; what it holds is checked when it
  // does (ZavuvivivuEvent::throwIfNotRoutable, notRoutableDynamic).
  isSendable = true;
  isRoutable = true;
}

// --- Boxing and unboxing ---

ZavuvivivuValue ZavuvivivuAnyType::boxIfNeeded(ZavuvivivuValue value, ZavuvivivuType* type,
                                               const CorrObjBaseConstructorArgs& args) {
  if (type == nullptr) return ZavuvivivuValue();
  if (!type->isPrimitive) return value;
  return ZavuvivivuValue::fromObject(static_cast<ZavuvivivuPrimitiveType*>(type)->box(value, args));
}

ZavuvivivuValue ZavuvivivuAnyType::convertAnyToOrThrow(ZavuvivivuValue any, ZavuvivivuType* target,
                                                       const char* role) {
  if (target == anyType) return any;
  if (any.o == nullptr) {
    throw MethodRuntimeError(std::string("Type mismatch: empty") + role + " cannot be converted to " +
                                 target->getFullName(),
                             "IllegalArgumentException");
  }
  ZavuvivivuType* held = any.o->getType();
  if (held == target) return any;
  if (target->isPrimitive && held == static_cast<ZavuvivivuPrimitiveType*>(target)->getBoxedType()) {
    return fieldSlotsOf(any.o)[0];
  }
  throw MethodRuntimeError("Type mismatch: " + heldType(any.o)->getFullName() + role + " cannot be converted to " +
                               target->getFullName(),
                           "IllegalArgumentException");
}

ZavuvivivuType* ZavuvivivuAnyType::heldType(ZavuvivivuObjectBase* held) {
  ZavuvivivuType* type = held->getType();
  if (ZavuvivivuType* primitive = primitiveOfBox(type)) return primitive;
  return type;
}

ZavuvivivuType* ZavuvivivuAnyType::primitiveOfBox(const ZavuvivivuType* type) {
  if (type == boxedIntegerType) return integerType;
  if (type == boxedDecimalType) return decimalType;
  if (type == boxedFloatType) return floatType;
  if (type == boxedBooleanType) return boolType;
  return nullptr;
}

// --- Type names ---

ZavuvivivuType* ZavuvivivuAnyType::lookupOrThrow(const std::string& name, bool locked) {
  NamedObject* found = locked ? NameStore::lookupLocked(name.c_str(), false) : NameStore::lookup(name, false);
  if (found == nullptr) throw ZavuvivivuException("Unable to find type '" + name + "'", "IllegalArgumentException");
  auto* type = dynamic_cast<ZavuvivivuType*>(found);
  if (type == nullptr) throw ZavuvivivuException("'" + name + "' is not a valid type", "IllegalArgumentException");
  // Raised as a type operation's failure, so that event-parse callers that
  // catch ZavuvivivuException see it.
  if (type->parsableState == 0) {
    throw ZavuvivivuException("Event type " + name + " is in the process of being deleted",
                              "IllegalArgumentException");
  }
  return type;
}

std::string ZavuvivivuAnyType::canonicalTypeName(const char* begin, const char* end) {
  size_t closing = 0;
  for (const char* p = begin; p != end; ++p) closing += *p == '>';
  const size_t bytes = static_cast<size_t>(end - begin) + closing + 2;
  char onStack[kStackNameBytes];
  std::unique_ptr<char[]> onHeap;
  char* buffer = onStack;
  if (bytes > kStackNameBytes) {
    onHeap.reset(new char[bytes]);
    buffer = onHeap.get();
  }
  size_t n = 0;
  for (const char* p = begin; p != end; ++p) {
    if (isBlank(*p)) continue;
    if (*p == '>' && n != 0 && buffer[n - 1] == '>') buffer[n++] = ' ';
    buffer[n++] = *p;
  }
  return std::string(buffer, n);
}

// --- Methods ---

void ZavuvivivuAnyType::initialiseMethods() {
  // Property sets over parameter positions, the receiver being bit 0.
  const unsigned* all = ZavuvivivuRoutine::noEscapes;
  const unsigned* none = nullptr;
  static const unsigned receiver[] = {1u};
  static const unsigned first[] = {2u};
  static const unsigned firstAndSecond[] = {6u};
  ZavuvivivuType* string = stringType;
  ZavuvivivuType* self[] = {this};
  ZavuvivivuType* selfKey[] = {this, this};
  ZavuvivivuType* selfKeyValue[] = {this, this, this};
  ZavuvivivuType* selfName[] = {this, string};
  ZavuvivivuType* selfNameValue[] = {this, string, this};

  addMethod(getParseMethod(this));
  addMethod(getCanParseMethod(this));
  addMethod(getToStringMethod(this));
  addMethod(getHashMethod(this));
  // The table order of the any methods.
  implementMethod<&clone_method>("clone", self, 1, this, true, all, nullptr, all);
  implementStaticMethod<&Methods::newInstance>("newInstance", selfName, 2, this, true, all, all, all);
  implementMethod<&Methods::getTypeName>("getTypeName", self, 1, string, false, all, all, all);
  implementMethod<&Methods::valueToString>("valueToString", self, 1, string, false, all, none, all);
  ZavuvivivuType* selfNameText[] = {this, string, string};
  implementStaticMethod<&Methods::parseType>("parseType", selfNameText, 3, this, true, all, all, all);
  implementMethod<&Methods::getKeys>("getKeys", self, 1, seqAnyType, false, all, none, all);
  implementMethod<&Methods::getTypes>("getTypes", self, 1, seqStringType, false, all, all, all);
  implementMethod<&Methods::getTypes>("getFieldTypes", self, 1, seqStringType, false, all, all, all);
  implementMethod<&Methods::getAction>("getAction", selfName, 2, this, true, all, first, all);
  implementMethod<&Methods::getActionNames>("getActionNames", self, 1, seqStringType, true, all, none, all);
  implementMethod<&Methods::getEntry>("getEntry", selfKey, 2, this, true, all, first, all);
  implementMethod<&Methods::getEntries>("getEntries", self, 1, seqAnyType, false, all, none, all);
  implementMethod<&Methods::getEntries>("getFields", self, 1, seqAnyType, false, all, none, all);
  implementMethod<&Methods::setEntry>("setEntry", selfKeyValue, 3, nullptr, true, receiver, all, firstAndSecond);
  implementMethod<&Methods::getFieldNames>("getFieldNames", self, 1, seqStringType, true, all, none, all);
  implementMethod<&Methods::getFieldString>("getFieldString", selfName, 2, string, true, all, first, all);
  implementMethod<&Methods::getField>("getField", selfName, 2, this, true, all, first, all);
  implementMethod<&Methods::setField>("setField", selfNameValue, 3, nullptr, true, receiver, all, firstAndSecond);
  implementMethod<&Methods::getFieldValues>("getFieldValues", self, 1, seqStringType, true, all, none, all);
  ZavuvivivuDynamicCallableType::Sig genericSig;
  genericSig.returnType = this;
  genericSig.paramTypes = {seqAnyType};
  ZavuvivivuType* genericAction = ZavuvivivuDynamicCallableType::getType(genericSig, this);
  implementMethod<&Methods::getGenericAction>("getGenericAction", self, 1, genericAction, false, all, none, all);
  implementMethod<&Methods::getConstant>("getConstant", selfName, 2, this, true, all, first, all);
  implementMethod<&Methods::getConstantNames>("getConstantNames", self, 1, seqStringType, true, all, none, all);
  implementMethod<&Methods::getActionParameterNames>("getActionParameterNames", self, 1, seqStringType, true, all,
                                                     none, all);
  implementMethod<&Methods::getActionParameterTypeNames>("getActionParameterTypeNames", self, 1, seqStringType, true,
                                                         all, none, all);
  implementMethod<&Methods::getActionParameters>("getActionParameters", self, 1, dictStringStringType, true, all,
                                                 none, all);
  implementMethod<&Methods::getActionReturnTypeName>("getActionReturnTypeName", self, 1, string, true, all, first,
                                                     all);
  implementMethod<&Methods::hasEntry>("hasEntry", selfKey, 2, boolType, true, all, first, all);
  implementMethod<&Methods::hasField>("hasField", selfName, 2, boolType, true, all, first, all);
  implementMethod<&Methods::hasAction>("hasAction", selfName, 2, boolType, true, all, first, all);
  implementMethod<&Methods::empty>("empty", self, 1, boolType, false, all, all, all);
  implementMethod<&Methods::isSequence>("isSequence", self, 1, boolType, false, all, all, all);
  implementMethod<&Methods::isDictionary>("isDictionary", self, 1, boolType, false, all, all, all);
  implementMethod<&Methods::isEvent>("isEvent", self, 1, boolType, false, all, all, all);
  implementMethod<&Methods::getDeclaredElementType>("getDeclaredElementType", self, 1, string, false, all, all, all);
  implementMethod<&Methods::getDeclaredKeyType>("getDeclaredKeyType", self, 1, string, false, all, all, all);
  implementMethod<&Methods::getGenericDictionary>("getGenericDictionary", self, 1, dictAnyAnyType, false, all, none,
                                                  all);
  setGraphMethodsMutating();
}

// --- Values ---

void ZavuvivivuAnyType::initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs&) { out = ZavuvivivuValue(); }

bool ZavuvivivuAnyType::equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  if (a.o == b.o) return true;
  if (a.o == nullptr || b.o == nullptr) return false;
  // Different types are never equal: integer 1 is not float 1.0.
  if (a.o->getType() != b.o->getType()) return false;
  return a.o->getType()->equalImpl(a, b);
}

uint64_t ZavuvivivuAnyType::hashImpl(ZavuvivivuValue v) { return v.o == nullptr ? 0 : v.o->getType()->hashImpl(v); }

int ZavuvivivuAnyType::compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  if (a.o == b.o) return 0;
  if (a.o == nullptr) return -1;
  if (b.o == nullptr) return 1;
  if (a.o->getType() == b.o->getType()) return a.o->getType()->compareImpl(a, b);
  return std::strcmp(heldType(a.o)->getFullName().c_str(), heldType(b.o)->getFullName().c_str());
}

void ZavuvivivuAnyType::toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) {
  ZavuvivivuObjectBase* held = v.o;
  // Inside a numbered walk every object starts at kReached; any other index
  // is the number it was given when written earlier.
  if (held != nullptr && backRefCounter != nullptr && held->usesCyclicRefs() &&
      held->getIndex() != ZavuvivivuObjectBase::kReached) {
    out << "@" << std::to_string(held->getIndex()).c_str();
    return;
  }
  out << "any(";
  if (held != nullptr) {
    out << heldType(held)->getFullName().c_str() << ",";
    held->getType()->toString(v, out, full, backRefCounter);
  }
  out << ")";
}

ZavuvivivuType::data_t ZavuvivivuAnyType::toData(ZavuvivivuValue v, unsigned* backRefCounter,
                                                 const DataSerialiseArgs& args) {
  if (v.o == nullptr) return data_t();
  DataSerialiseArgs tagged = args;
  tagged.typeTagged = true;
  return v.o->getType()->toData(v, backRefCounter, tagged);
}

MarkFunction ZavuvivivuAnyType::getMarkFunction() { return &ZavuvivivuAnyType::markFunction; }

ZavuvivivuObjectBase* ZavuvivivuAnyType::markFunction(ZavuvivivuType*, ZavuvivivuValue value, GCState& state) {
  if (value.o == nullptr) return nullptr;
  ZavuvivivuType* held = value.o->getType();
  // A boxed primitive is marked as the box it is.
  MarkFunction mark = held->isPrimitive ? markObjectValue : markFunctionOf(held);
  return mark(held, value, state);
}

void ZavuvivivuAnyType::listContents(NameStoreInfo& info) {
  NamedEventTypeInfo entry;
  const char* parentName = getParent() == nullptr ? "" : getParent()->getFullName().c_str();
  entry.packageName = strdup(parentName);
  entry.name = strdup(getLocalName().c_str());
  if (entry.packageName == nullptr || entry.name == nullptr) vq_outOfMemory();
  info.eventTypes.add(entry);
}

// --- Text ---

void ZavuvivivuAnyType::parse(ZavuvivivuValue& out, StringParseArgs& args) {
  if (handleParseRepititions(args, out, false)) return;
  out = ZavuvivivuValue();
  const char* const start = *args.cursor;
  const char* p = vq_skipSpacesUTF8(start);
  if (std::strncmp(p, "any", 3) != 0) parseFailure("Unable to find 'any' at start of string");
  p = vq_skipSpacesUTF8(p + 3);
  if (*p != '(') parseFailure("Unable to find starting bracket '('");
  p = vq_skipSpacesUTF8(p + 1);
  if (*p != ')' && *p != '\0') {
    const char* nameStart = p;
    int depth = 0;
    while (*p != '\0' && !(*p == ',' && depth == 0)) {
      if (*p == '<') ++depth;
      if (*p == '>') --depth;
      ++p;
    }
    if (*p == '\0') {
      if (depth != 0) parseFailure(std::string("Unable to match angle brackets while parsing type name ") + nameStart);
      parseFailure("Unable to find ',': Expecting any(<type>, <value>) or any()");
    }
    const std::string name = canonicalTypeName(nameStart, p);
    if (engineLogEnabled(LoggingService::TRACE)) engineLog(LoggingService::TRACE, "type parsed is : %s", name.c_str());
    if (args.lock != nullptr) args.lock->acquire();
    ZavuvivivuType* type = lookupOrThrow(name, args.lock != nullptr);

    const char* valueStart = p + 1;
    *args.cursor = valueStart;
    try {
      StringParseArgs::NestingGuard nested(args);
      ZavuvivivuValue value;
      value.u = 0;
      try {
        type->parse(value, args);
      } catch (...) {
        // What the failed read made is freed here or, when it may share
        // objects with what was read before it, handed up as the partly
        // read value, which the caller's whole then frees.
        if (!visitors::discardFailedParse(type, value, args, valueStart)) out = value;
        throw;
      }
      out = boxIfNeeded(value, type, args.constructorArgs);
    } catch (const EventParserOffsetException& e) {
      throw EventParserException(std::string(e.what()) + " at offset " +
                                     std::to_string(static_cast<long>(valueStart - start) + e.getOffset()) +
                                     " (member " + e.getMember() + "): Expecting " +
                                     type->getExpectedFormat(),
                                 e.getType());
    } catch (const ZavuvivivuException&) {
      throw;
    } catch (const std::exception& e) {
      parseFailure(e.what());
    } catch (...) {
      parseFailure("Format of event not as expected");
    }
    p = vq_skipSpacesUTF8(*args.cursor);
  }
  if (*p != ')') parseFailure("Unable to find terminating bracket ')'");
  *args.cursor = p + 1;
}

// --- Connectivity data ---

void ZavuvivivuAnyType::parse(ZavuvivivuValue& out, DataParseArgs& args) { parseData(out, args, nullptr); }

void ZavuvivivuAnyType::parseWithType(ZavuvivivuValue& out, DataParseArgs& args, const std::string& typeName) {
  parseData(out, args, &typeName);
}

void ZavuvivivuAnyType::parseData(ZavuvivivuValue& out, DataParseArgs& args, const std::string* typeName) {
  out = ZavuvivivuValue();
  args.checkNesting();
  const data_t* source = &args.datum;
  ZavuvivivuType* type = typeOfKind(*source);
  switch (source->type()) {
    case trw_map: {
      const conn::map_t& map = conn::get<const conn::map_t>(*source);
      const char* mapName = map.name();
      if (mapName == nullptr) {
        type = dictAnyAnyType;
      } else if (std::strcmp(mapName, ".any") != 0) {
        if (engineLogEnabled(LoggingService::TRACE)) engineLog(LoggingService::TRACE, "map_t name is : %s", mapName);
        if (typeName == nullptr) type = lookupOrThrow(mapName, true);
      } else {
        auto typeEntry = map.find(data_t("type"));
        if (typeEntry == map.end()) parseFailure("Unable to find type when parsing special '.any' map_t");
        auto valueEntry = map.find(data_t("value"));
        if (valueEntry == map.end()) parseFailure("Unable to find value when parsing special '.any' map_t");
        std::string named;
        try {
          named = conn::get<std::string>(typeEntry->second);
        } catch (const std::exception& e) {
          parseFailure(e.what());
        }
        // The map stays with the caller; the entry's value is what is read.
        source = &valueEntry->second;
        if (typeName == nullptr) type = lookupOrThrow(named, true);
      }
      break;
    }
    case trw_buffer:
      parseFailure("Unable to parse a buffer_t into an any type");
    case trw_custom:
      if (args.withinEngine) return;
      parseFailure("Unable to parse a custom_t into an any type");
    default:
      break;
  }
  if (typeName != nullptr) type = lookupOrThrow(*typeName, true);
  if (type == nullptr) return;

  DataParseArgs inner = args.nested(*source);
  try {
    ZavuvivivuValue value;
    value.u = 0;
    try {
      type->parse(value, inner);
    } catch (...) {
      // As for text: freed here, or handed up when it cannot be freed alone.
      if (!visitors::discardFailedParse(type, value, inner)) out = value;
      throw;
    }
    out = boxIfNeeded(value, type, args.args);
  } catch (const ZavuvivivuException&) {
    if (source->empty()) return;
    throw;
  } catch (const std::exception& e) {
    if (source->empty()) return;
    parseFailure(e.what());
  } catch (...) {
    parseFailure("Format of event not as expected");
  }
}

}  // namespace com::veloq::zavuvivivu
