// AnyReflectionCalls: for tests of the reflection methods of `any`: calls a
// built-in method of the any type by name for one monitor instance, and
// makes and reads the values such tests pass and get back (strings, boxes,
// sequences, dictionaries, events).
//
//   AnyReflectionCalls calls;
//   ZavuvivivuValue keys = calls.call("getKeys", {calls.boxInt(5)});
//   EXPECT_EQ(std::vector<std::string>{"value"}, AnyReflectionCalls::texts(keys));
//
// The first instance registers the built-in methods of every built-in type
// (ZavuvivivuType::initialiseTypes), once per test program.
//
// Thread safety: use on the test's main thread.
#ifndef VQENGINE_TESTSUPPORT_ANYREFLECTIONCALLS_H
#define VQENGINE_TESTSUPPORT_ANYREFLECTIONCALLS_H

#include <cstdint>
#include <string>
#include <vector>

#include "execution/MThread.h"
#include "testsupport/ValueTextHelpers.h"
#include "execution/CorrObjBaseConstructorArgs.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuDictionary;
class ZavuvivivuSequence;
class ZavuvivivuType;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

class AnyReflectionCalls {
 public:
  AnyReflectionCalls();

  // Runs the any method `name` with the receiver and parameters in order.
  ZavuvivivuValue call(const char* name, std::vector<ZavuvivivuValue> arguments);
  // The message and type of what that call throws.
  Thrown failure(const char* name, std::vector<ZavuvivivuValue> arguments);

  CorrObjBaseConstructorArgs args() const { return MThread::getCorrObjConsArgs(&instance); }
  // A new string of the instance.
  ZavuvivivuValue text(const char* t) const;
  // Fresh boxes, as an any holds the primitive.
  ZavuvivivuValue boxInt(int64_t v) const;
  ZavuvivivuValue boxFloat(double v) const;
  // A new sequence<integer>.
  ZavuvivivuSequence* integers(const std::vector<int64_t>& values);
  // A new value of type with its default contents.
  ZavuvivivuValue make(ZavuvivivuType* type) const;

  // The text of a string value ("<null>" for none).
  static std::string textOf(ZavuvivivuValue v);
  // The texts of a sequence of strings.
  static std::vector<std::string> texts(ZavuvivivuValue sequence);
  // The integers held by a sequence of boxed integers.
  static std::vector<int64_t> boxedIntegers(ZavuvivivuValue sequence);
  // The primitive held by a box.
  static ZavuvivivuValue unbox(ZavuvivivuValue box);
  static ZavuvivivuSequence* sequenceOf(ZavuvivivuValue v);

  mutable MThread instance{nullptr, nullptr, false};
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
