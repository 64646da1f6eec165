/*
 * Each visitor turns one entry into one element appended to the shared result, so the results of
 * different visitors over the same object line up by position. They differ only in which part of
 * the entry they use and whether they convert it first.
 */
#include "types/EntryVisitors.h"

#include "execution/CorrObjBaseConstructorArgs.h"
#include "types/ReflectionResult.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu::visitors {

void GetEntries::setEntry(ZavuvivivuValue, ZavuvivivuValue value, ZavuvivivuType* declaredType) {
  ReflectionResult::append(result, ZavuvivivuAnyType::boxIfNeeded(value, declaredType, args), args);
}

void GetKeys::setEntry(ZavuvivivuValue key, ZavuvivivuValue, ZavuvivivuType*) {
  ReflectionResult::append(result, key, args);
}

void GetTypes::setEntry(ZavuvivivuValue, ZavuvivivuValue, ZavuvivivuType* declaredType) {
  // Uses the declared type and not the value, so an entry holding null still yields a name.
  ReflectionResult::appendText(result, declaredType->getFullName(), args);
}

void GetFieldNames::setEntry(ZavuvivivuValue key, ZavuvivivuValue, ZavuvivivuType*) {
  // The null test has to come first, because getType is called through the pointer.
  if (key.o == nullptr || key.o->getType() != ZavuvivivuType::stringType) {
    throwException("This action can only be invoked with a string key", "IllegalArgumentException");
  }
  ReflectionResult::append(result, key, args);
}

void GetFieldValues::setEntry(ZavuvivivuValue, ZavuvivivuValue value, ZavuvivivuType* declaredType) {
  // Keeps the existing string object; falling through would build another one from its text form.
  if (declaredType == ZavuvivivuType::stringType) {
    ReflectionResult::append(result, value, args);
    return;
  }
  ReflectionResult::append(result, ZavuvivivuValue::fromObject(ReflectionResult::textString(declaredType, value, args)),
                           args);
}

}  // namespace com::veloq::zavuvivivu::visitors
