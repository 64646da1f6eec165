/*
 * Turns a text with parameters into a template, then lets instances take values, start, and use
 * the template's tree. Parsing fills setters and parameterTypes in step, so index k means the same
 * parameter in both. A typed set operation goes through setGeneric, which checks and counts, and
 * then hands the value to setter k, which writes into the instance. Once the count is complete
 * setTriggerable connects the tree, and from then on setGeneric refuses.
 */
#include "java/expressions/PreparedEmbeddedEventExpression.h"

#include <string>

#include "execution/Context.h"
#include "java/expressions/EmbeddedEventExpressionGenerator.h"
#include "java/expressions/PreparedEventExpressionSetter.h"
#include "runtime/EngineLogger.h"
#include "runtime/ZavuvivivuException.h"
#include "events/ZavuvivivuEvent.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

namespace {

using logging::LoggingService;

const char* const kIllegalArgument = "IllegalArgumentException";

[[noreturn]] void illegalIndex() {
  throw ZavuvivivuException("Illegal parameter index in PreparedEventExpression", kIllegalArgument);
}

}  // namespace

PreparedEmbeddedEventExpressionTemplate::PreparedEmbeddedEventExpressionTemplate(const char* text) {
  engineLog(LoggingService::DEBUG, "PreparedEmbeddedEventExpressionTemplate::PreparedEmbeddedEventExpressionTemplate(%s) %p",
            text == nullptr ? "(null)" : text, static_cast<void*>(this));
  EmbeddedEventExpressionGenerator generator;
  try {
    parse(text, generator, *Context::getMainContext());
  } catch (...) {
    // This class's destructor does not run when its constructor throws, so what parse left behind
    // is released here.
    releaseParsed();
    throw;
  }
  for (unsigned long k = 0; k < generator.setters.count(); ++k) {
    setters.add(generator.setters[k]);
    parameterTypes.add(generator.parameterTypes[k]);
  }
  for (unsigned long i = 0; i < generator.coassignmentTypes.count(); ++i) {
    coassignmentTypes.add(generator.coassignmentTypes[i]);
  }
  // Called only after the setters are in the template's own list, from which the destructor
  // deletes them.
  generator.success();
  revertIncrements();
}

PreparedEmbeddedEventExpressionTemplate::~PreparedEmbeddedEventExpressionTemplate() {
  for (unsigned long k = 0; k < setters.count(); ++k) delete setters[k];
  releaseParsed();
  revertDecrements();
}

void PreparedEmbeddedEventExpressionTemplate::release() {
  // fetch_sub returns the count before the subtraction, so 1 marks the last holder. With an owner
  // and two instances the calls see 3, 2 and 1, in whatever order they let go.
  if (references_.fetch_sub(1) == 1) delete this;
}

ZavuvivivuType* PreparedEmbeddedEventExpressionTemplate::getSetterType(unsigned k) const {
  if (k >= parameterTypes.count()) illegalIndex();
  return parameterTypes[k];
}

PreparedEventExpressionSetter* PreparedEmbeddedEventExpressionTemplate::getSetter(unsigned k) const {
  if (k >= setters.count()) illegalIndex();
  return setters[k];
}

// The first base takes the reference to the template before the second base reads *t. The flags
// start at zero, and the extra byte keeps the array non-empty for a text without parameters.
PreparedEmbeddedEventExpression::PreparedEmbeddedEventExpression(PreparedEmbeddedEventExpressionTemplate* t)
    : TemplateReference(t),
      EmbeddedEventExpressionBase(*t),
      parameterSet(new uint8_t[t->getParameterCount() + 1]()) {
  const vqtl::Vector<const char*>& names = t->getCoassignmentNames();
  for (unsigned long i = 0; i < names.count(); ++i) coassignmentNames.add(names[i]);
}

PreparedEmbeddedEventExpression::~PreparedEmbeddedEventExpression() {
  // The tree and the names are the template's.
  setRoot(nullptr);
  // Emptied so that the base destructor finds none of the template's name pointers in this vector.
  coassignmentNames.setCount(0);
}

ZavuvivivuType* PreparedEmbeddedEventExpression::setGeneric(unsigned k, ZavuvivivuType* bound, const char* kind) {
  if (triggerable != nullptr) {
    throw ZavuvivivuException("Trying to set a parameter on an active PreparedEventExpression", kIllegalArgument);
  }
  if (k >= preparedTemplate->getParameterCount()) illegalIndex();
  // The flag makes a rebound parameter count once: setInteger(0, 5) and then setInteger(0, 7)
  // leave parametersSetCount at 1. setTriggerable relies on this when it compares the count with
  // the number of parameters.
  if (parameterSet[k] == 0) {
    parameterSet[k] = 1;
    ++parametersSetCount;
  }
  ZavuvivivuType* type = preparedTemplate->getSetterType(k);
  if (type != bound) {
    throw ZavuvivivuException(
        "Illegal to set a " + type->getFullName() + " PreparedEventExpression parameter with " + kind,
        kIllegalArgument);
  }
  return type;
}

void PreparedEmbeddedEventExpression::setBoolean(unsigned k, bool v) {
  ZavuvivivuType* type = setGeneric(k, ZavuvivivuType::boolType, "a boolean");
  preparedTemplate->getSetter(k)->set(ZavuvivivuValue::fromBool(v), type, this);
}

void PreparedEmbeddedEventExpression::setInteger(unsigned k, int64_t v) {
  ZavuvivivuType* type = setGeneric(k, ZavuvivivuType::integerType, "an integer");
  preparedTemplate->getSetter(k)->set(ZavuvivivuValue::fromInt(v), type, this);
}

void PreparedEmbeddedEventExpression::setFloat(unsigned k, double v) {
  ZavuvivivuType* type = setGeneric(k, ZavuvivivuType::floatType, "a float");
  preparedTemplate->getSetter(k)->set(ZavuvivivuValue::fromFloat(v), type, this);
}

void PreparedEmbeddedEventExpression::setString(unsigned k, const char* v) {
  ZavuvivivuType* type = setGeneric(k, ZavuvivivuType::stringType, "a string");
  // Created only after setGeneric has accepted the index and the type, so a refusal leaves nothing
  // to drop. Both ways out of the setter call del on it.
  ZavuvivivuString* text = ZavuvivivuString::create(v, ZavuvivivuObjectBase::nullArgs, false);
  try {
    preparedTemplate->getSetter(k)->set(ZavuvivivuValue::fromObject(text), type, this);
  } catch (...) {
    text->del(nullptr);
    throw;
  }
  text->del(nullptr);
}

void PreparedEmbeddedEventExpression::setLocation(unsigned k, ZavuvivivuEvent* v) {
  ZavuvivivuType* type = setGeneric(k, ZavuvivivuType::locationType, "a location");
  preparedTemplate->getSetter(k)->set(ZavuvivivuValue::fromObject(v), type, this);
}

void PreparedEmbeddedEventExpression::setTriggerable(Triggerable* t) {
  if (parametersSetCount != preparedTemplate->getParameterCount()) {
    throw ZavuvivivuException("Trying to activate a PreparedEventExpression when all parameters have not been set",
                              "CompilerException");
  }
  // A non-null triggerable is what setGeneric takes as active, so binding ends here.
  triggerable = t;
  setRoot(preparedTemplate->getRoot());
}

}  // namespace com::veloq::zavuvivivu
