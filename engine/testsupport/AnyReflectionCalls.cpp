/*
 * Finds a method of the any type by name and calls its implementation directly on the monitor
 * instance held here. The helpers make arguments for that same instance and read results back
 * through unchecked casts, so a caller must know which kind of value it passes to them.
 */
#include "testsupport/AnyReflectionCalls.h"

#include <stdexcept>

#include "events/ZavuvivivuEvent.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu::testsupport {

AnyReflectionCalls::AnyReflectionCalls() {
  NameStore::makingBuiltins = false;
  // Shared by all objects, so initialiseTypes runs for the first one alone, while makingBuiltins
  // is cleared at each construction.
  static bool registered = false;
  if (registered) return;
  registered = true;
  ZavuvivivuType::initialiseTypes();
}

ZavuvivivuValue AnyReflectionCalls::call(const char* name, std::vector<ZavuvivivuValue> arguments) {
  auto* method = dynamic_cast<ZavuvivivuMethod*>(ZavuvivivuType::anyType->getRoutine(name));
  if (method == nullptr) throw std::runtime_error(std::string("no any method ") + name);
  // Pads the receiver and parameters to four slots, so an implementation gets a valid array even
  // for an empty list. Values past the fourth would be dropped: the receiver and at most three
  // parameters fit.
  arguments.resize(4);
  return method->methodImplementation(&instance, arguments.data()).second;
}

Thrown AnyReflectionCalls::failure(const char* name, std::vector<ZavuvivivuValue> arguments) {
  return thrownBy([&] { call(name, arguments); });
}

ZavuvivivuValue AnyReflectionCalls::text(const char* t) const {
  return ZavuvivivuValue::fromObject(ZavuvivivuString::create(t, args(), false));
}

ZavuvivivuValue AnyReflectionCalls::boxInt(int64_t v) const {
  return ZavuvivivuAnyType::boxIfNeeded(ZavuvivivuValue::fromInt(v), ZavuvivivuType::integerType, args());
}

ZavuvivivuValue AnyReflectionCalls::boxFloat(double v) const {
  return ZavuvivivuAnyType::boxIfNeeded(ZavuvivivuValue::fromFloat(v), ZavuvivivuType::floatType, args());
}

ZavuvivivuSequence* AnyReflectionCalls::integers(const std::vector<int64_t>& values) {
  ZavuvivivuSequence* s = ZavuvivivuSequence::factory(ZavuvivivuType::seqIntegerType, args(), 0, false);
  for (int64_t v : values) s->append(ZavuvivivuValue::fromInt(v), &instance);
  return s;
}

ZavuvivivuValue AnyReflectionCalls::make(ZavuvivivuType* type) const {
  // initialise fills the value in place, with anything it allocates made from this instance's
  // constructor arguments.
  ZavuvivivuValue v;
  type->initialise(v, args());
  return v;
}

std::string AnyReflectionCalls::textOf(ZavuvivivuValue v) {
  // The marker keeps a null string apart from an empty one, which gives "".
  return v.o == nullptr ? "<null>" : static_cast<ZavuvivivuString*>(v.o)->getText();
}

std::vector<std::string> AnyReflectionCalls::texts(ZavuvivivuValue sequence) {
  ZavuvivivuSequence* s = sequenceOf(sequence);
  std::vector<std::string> out;
  for (uint64_t i = 0; i < s->size(); ++i) out.push_back(textOf((*s)[i]));
  return out;
}

std::vector<int64_t> AnyReflectionCalls::boxedIntegers(ZavuvivivuValue sequence) {
  ZavuvivivuSequence* s = sequenceOf(sequence);
  std::vector<int64_t> out;
  // Elements must be boxes around integers, because .i is read without looking at the type.
  for (uint64_t i = 0; i < s->size(); ++i) out.push_back(unbox((*s)[i]).i);
  return out;
}

ZavuvivivuSequence* AnyReflectionCalls::sequenceOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuSequence*>(v.o); }

// A box is an event whose slot 0 holds the primitive; a null box must not be passed.
ZavuvivivuValue AnyReflectionCalls::unbox(ZavuvivivuValue box) { return static_cast<ZavuvivivuEvent*>(box.o)->slot(0); }

}  // namespace com::veloq::zavuvivivu::testsupport
