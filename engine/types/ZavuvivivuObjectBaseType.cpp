/*
 * Supplies the behaviour that object types have in common: marking, the parse and text methods,
 * and the treatment of objects met more than once in a graph. Text output and parsing share one
 * notation, in which "@n" stands for the object numbered n in first-visit order. The numbers live
 * in the walk index of the objects, so handleToString and handleToData expect a numbering walk to
 * have set each index to -1 beforehand. Conversion to data has no such notation, so there repeated
 * objects are written out again and cycles are refused.
 */
#include "types/ZavuvivivuObjectBaseType.h"

#include <cstdlib>
#include <string>

#include "engineclient/StringBuffer.h"
#include "types/NativeTypeHooks.h"
#include "platform/Platform.h"
#include "runtime/EngineLogger.h"
#include "types/CMObjectBaseMethods.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuRoutine.h"
#include "vqtl/BitSet.h"

namespace com::veloq::zavuvivivu {

namespace {

// How deep a connectivity conversion may go before a repeated object counts
// as a cycle whatever the count of distinct objects.
constexpr unsigned kMaxDataDepth = 10000;

// Clears the target of a failed alias and raises.
[[noreturn]] void refuseAlias(ZavuvivivuValue& value, const std::string& message, const char* type) {
  value = ZavuvivivuValue();
  throw ZavuvivivuException(message, type);
}

}  // namespace

ZavuvivivuObjectBaseType::ZavuvivivuObjectBaseType(const char* name, NamedParent* parent, bool activateNow)
    : ZavuvivivuType(name, parent, activateNow) {}

llvm::Type* ZavuvivivuObjectBaseType::getLLVMType() { return nativeTypeHooks.objectReferenceType; }

// No value is returned here or in the next two methods, because unsupported ends the process.
bool ZavuvivivuObjectBaseType::equalImpl(ZavuvivivuValue, ZavuvivivuValue) { unsupported("equality"); }

uint64_t ZavuvivivuObjectBaseType::hashImpl(ZavuvivivuValue) { unsupported("hashing"); }

int ZavuvivivuObjectBaseType::compareImpl(ZavuvivivuValue, ZavuvivivuValue) { unsupported("ordering"); }

void ZavuvivivuObjectBaseType::unsupported(const char* operation) {
  // Comparability is checked before these are reached (isComparable), so
  // getting here means the engine itself went wrong.
  engineLog(logging::LoggingService::CRIT, "Internal error: %s of values of type %s is not supported", operation,
            getFullName().c_str());
  std::abort();
}

MarkFunction ZavuvivivuObjectBaseType::getMarkFunction() { return markObjectValue; }

// Null tells the caller that values of this type need no marking. Types that are neither object
// types nor callable types fall back to the general object marker.
MarkFunction ZavuvivivuObjectBaseType::markFunctionOf(ZavuvivivuType* type) {
  if (type->isPrimitive) return nullptr;
  if (auto* objectType = dynamic_cast<ZavuvivivuObjectBaseType*>(type)) return objectType->getMarkFunction();
  // Action values are of no object type; a closure's bound value is marked
  // only by their function.
  if (auto* callableType = dynamic_cast<ZavuvivivuDynamicCallableType*>(type)) return callableType->getMarkFunction();
  return markObjectValue;
}

ZavuvivivuMethod* ZavuvivivuObjectBaseType::getParseMethod(ZavuvivivuType* type) { return new CMObjectBaseParse(type); }

ZavuvivivuMethod* ZavuvivivuObjectBaseType::getCanParseMethod(ZavuvivivuType* type) {
  return new CMObjectBaseCanParse(type);
}

ZavuvivivuMethod* ZavuvivivuObjectBaseType::getToStringMethod(ZavuvivivuType* type) {
  return new CMObjectBaseToString(type);
}

ZavuvivivuMethod* ZavuvivivuObjectBaseType::getHashMethod(ZavuvivivuType* type) { return new CMObjectBaseHash(type); }

// Declares that these routines change their receiver, argument 0: numbering a graph writes walk
// indexes into its objects, as handleToString shows. A name without a routine is skipped silently,
// so the routines must exist before this runs.
void ZavuvivivuObjectBaseType::setGraphMethodsMutating() {
  if (!hasReferences) return;
  vqtl::BitSet receiverMutated;
  receiverMutated.set(0, true);
  for (const char* name : {"clone", "toString", "getFieldValues"}) {
    if (ZavuvivivuRoutine* routine = getRoutine(name)) {
      routine->setEscapeMutationProperties(nullptr, nullptr, &receiverMutated, false);
    }
  }
}

// True means a reference was written and the caller has nothing to add; false means the caller
// must write the contents. A null counter turns references off.
bool ZavuvivivuObjectBaseType::handleToString(ZavuvivivuObjectBase* object, StringBuffer& out, unsigned* counter) {
  if (counter == nullptr) return false;
  if (object->getIndex() != ZavuvivivuObjectBase::kReached) {
    out << "@" << std::to_string(object->getIndex()).c_str();
    return true;
  }
  // The number is set before the contents are written, so a cycle finds it. An object holding
  // itself gets 0, the counter becomes 1, and the inner visit writes "@0".
  object->setIndex((*counter)++);
  return false;
}

// False leaves value and cursor untouched, and the caller parses an ordinary value. True means
// value now refers to the very object parsed earlier, not to a copy, which restores sharing. Each
// failure clears value and throws.
bool ZavuvivivuObjectBaseType::handleParseRepititions(StringParseArgs& args, ZavuvivivuValue& value, bool checkType) {
  const char* at = *args.cursor;
  if (*at != '@') return false;
  if (!args.aliasesAllowed) {
    refuseAlias(value, std::string("Aliases disallowed here (e.g. in dictionary keys): \"") + at + "\"",
                "IllegalArgumentException");
  }
  const char* digits = at + 1;
  const char* end = digits;
  int64_t n = Platform::char8ToInt64(digits, &end, true);
  // No digit was consumed, as in "@x".
  if (end == digits) {
    refuseAlias(value, std::string("Unable to parse integer: \"") + digits + "\"", "ParseException");
  }
  *args.cursor = end;
  if (n < 0) refuseAlias(value, "Unexpected negative value in @ position", "IllegalArgumentException");
  // With 2 aliases recorded, "@0" and "@1" are valid and "@2" is refused. The negative check above
  // must come first, since the cast would turn -1 into a huge position.
  if (args.aliases == nullptr || static_cast<uint64_t>(n) >= args.aliases->count()) {
    refuseAlias(value, "Unexpected value in @ position", "IllegalArgumentException");
  }
  const StringParseArgs::Alias& alias = (*args.aliases)[static_cast<unsigned long>(n)];
  // Types are compared by identity, so the earlier object must have exactly this type.
  if (checkType && alias.object->getType() != this) {
    refuseAlias(value, "Parse: positional reference to the wrong type", "IllegalArgumentException");
  }
  if (!alias.aliasable) {
    refuseAlias(value,
                std::string("Parse: positional reference to an unaliasable value (e.g. in a dictionary key) here:") + at,
                "IllegalArgumentException");
  }
  value.o = alias.object;
  return true;
}

// Returns false in every case, so the caller writes the contents each time, even for an object
// already seen.
bool ZavuvivivuObjectBaseType::handleToData(ZavuvivivuObjectBase* object, unsigned* counter,
                                            const DataSerialiseArgs& args) {
  if (counter == nullptr) return false;
  if (object->getIndex() == ZavuvivivuObjectBase::kReached) {
    object->setIndex((*counter)++);
    return false;
  }
  // A cycle keeps the depth growing while the count stays fixed; a shared
  // object without a cycle is always met at a depth below the count.
  if (args.depth > kMaxDataDepth || args.depth > *counter) {
    throw ZavuvivivuException("Cannot send an object containing cycles to connectivity plugins",
                              "IllegalArgumentException");
  }
  return false;
}

}  // namespace com::veloq::zavuvivivu
