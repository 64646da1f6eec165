// ZavuvivivuType::initialiseTypes: the engine-start step of the built-in
// types: their methods, then the built-in annotation types. It is defined
// with the event types because the built-in types whose methods it
// registers include one (location).

#include <atomic>
#include <string>

#include "types/AggregateFamilyRegistry.h"
#include "types/EPLAnnotationType.h"
#include "types/LayerTypeMethods.h"
#include "types/NamedObject.h"
#include "events/StaticInitialisation.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuBoolType.h"
#include "types/ZavuvivivuChannelType.h"
#include "types/ZavuvivivuContextType.h"
#include "types/ZavuvivivuDecimalType.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuFloatType.h"
#include "types/ZavuvivivuIntegerType.h"
#include "events/ZavuvivivuLocationType.h"
#include "types/ZavuvivivuEPLExceptionType.h"
#include "types/ZavuvivivuMonitorType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuListenerType.h"
#include "types/ZavuvivivuStackTraceElementType.h"
#include "types/ZavuvivivuStringType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

namespace {

// One built-in annotation type: its qualified name, where it may be written
// and its one string member (none when null).
struct BuiltinAnnotation {
  const char* qualifiedName;
  uint64_t targetKinds;
  const char* member;
};

constexpr BuiltinAnnotation kBuiltinAnnotations[] = {
    {"com.veloq.queries.OutOfOrder", EPLAnnotationType::kOnEvents, nullptr},
    {"com.veloq.queries.TimeFrom", EPLAnnotationType::kOnEvents, "actionName"},
    {"com.veloq.queries.Heartbeat", EPLAnnotationType::kOnEvents, "event"},
    {"com.veloq.queries.DefaultWait", EPLAnnotationType::kOnEvents, "time"},
    {"com.veloq.epl.SideEffectFree", EPLAnnotationType::kOnActions, nullptr},
    {"com.tarnwell.connectivity.ExtraFieldsDict", EPLAnnotationType::kOnEvents, "dictName"},
    {"com.tarnwell.connectivity.MessageId", EPLAnnotationType::kOnEvents, "id"},
};

// Registers the built-in methods of a type that has been made (the slots of
// types still to come stay null).
template <typename T>
void initialiseMethodsOf(ZavuvivivuType* type) {
  if (type != nullptr) static_cast<T*>(type)->initialiseMethods();
}

}  // namespace

// Constant-initialised: both are null before any static initialiser runs.
ZavuvivivuType* (*makeChunkType)() = nullptr;
void (*chunkTypeMethods)(ZavuvivivuType* chunkType) = nullptr;

namespace {
std::atomic<bool> typesDone{false};
}  // namespace

bool ZavuvivivuType::typesInitialised() { return typesDone.load(); }

void ZavuvivivuType::initialiseTypes() {
  typesDone.store(true);
  StaticInitialisation::reportDeferredWarnings();

  // The built-in methods, in the order of the built-in types.
  initialiseMethodsOf<ZavuvivivuIntegerType>(integerType);
  initialiseMethodsOf<ZavuvivivuStringType>(stringType);
  initialiseMethodsOf<ZavuvivivuFloatType>(floatType);
  initialiseMethodsOf<ZavuvivivuDecimalType>(decimalType);
  initialiseMethodsOf<ZavuvivivuBoolType>(boolType);
  initialiseMethodsOf<ZavuvivivuSequenceType>(seqStringType);
  initialiseMethodsOf<ZavuvivivuDictionaryType>(dictStringStringType);
  initialiseMethodsOf<ZavuvivivuLocationType>(locationType);
  if (chunkType != nullptr && chunkTypeMethods != nullptr) chunkTypeMethods(chunkType);
  initialiseMethodsOf<ZavuvivivuListenerType>(listenerType);
  initialiseMethodsOf<ZavuvivivuContextType>(contextType);
  initialiseMethodsOf<ZavuvivivuAnyType>(anyType);
  initialiseMethodsOf<ZavuvivivuSequenceType>(seqContextType);
  initialiseMethodsOf<ZavuvivivuMonitorType>(monitorType);
  initialiseMethodsOf<ZavuvivivuEPLExceptionType>(exceptionType);
  initialiseMethodsOf<ZavuvivivuStackTraceElementType>(stackTraceElementType);
  initialiseMethodsOf<ZavuvivivuSequenceType>(seqStackTraceElementType);
  initialiseMethodsOf<ZavuvivivuChannelType>(channelType);
  initialiseMethodsOf<ZavuvivivuSequenceType>(seqIntegerType);
  initialiseMethodsOf<ZavuvivivuSequenceType>(seqFloatType);
  initialiseMethodsOf<ZavuvivivuSequenceType>(seqDecimalType);
  initialiseMethodsOf<ZavuvivivuSequenceType>(seqAnyType);
  initialiseMethodsOf<ZavuvivivuDictionaryType>(dictAnyAnyType);
  initialiseMethodsOf<ZavuvivivuDictionaryType>(dictStringAnyType);
  // The optional types the built-in types made (optional<integer>, ...).
  ZavuvivivuOptionalType::initialiseBuiltinMethods();

  // The annotation types: not value types, active once their member is in.
  for (const BuiltinAnnotation& a : kBuiltinAnnotations) {
    NameSpace* parent = NamedObject::createParent(a.qualifiedName);
    auto* annotation = new EPLAnnotationType(NamedObject::getTerminalName(a.qualifiedName), parent, a.targetKinds);
    annotation->isValueType = false;
    if (a.member != nullptr) annotation->addMember(new ZavuvivivuMember(a.member, stringType));
    annotation->activate();
  }

  // The built-in aggregates, whose types take their methods as they are made.
  AggregateFamilyRegistry::initialiseBuiltins();
}

}  // namespace com::veloq::zavuvivivu
