// BuiltinTypeStandIns: for tests of built-in methods, fills the built-in
// type slots (string, decimal) that no type object fills in the test
// program with FakeTypes while it lives, and owns the unowned strings the
// test makes or receives.
//
//   BuiltinTypeStandIns types;
//   ZavuvivivuValue args[1] = {types.text("42")};
//   auto* s = types.keep(method.methodImplementation(nullptr, args).second);
//
// Thread safety: construct, use and destroy on the test's main thread.
#ifndef VQENGINE_TESTSUPPORT_BUILTINTYPESTANDINS_H
#define VQENGINE_TESTSUPPORT_BUILTINTYPESTANDINS_H

#include <string>
#include <vector>

#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuString;
class ZavuvivivuType;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

class BuiltinTypeStandIns {
 public:
  BuiltinTypeStandIns();
  // Deletes the strings and puts the slots back.
  ~BuiltinTypeStandIns();
  BuiltinTypeStandIns(const BuiltinTypeStandIns&) = delete;
  BuiltinTypeStandIns& operator=(const BuiltinTypeStandIns&) = delete;

  // A new unowned string value holding text.
  ZavuvivivuValue text(const char* text);
  // Takes a returned string value (unless static) and gives its text.
  std::string keep(ZavuvivivuValue string);

 private:
  ZavuvivivuType* savedString_;
  ZavuvivivuType* savedDecimal_;
  std::vector<ZavuvivivuString*> strings_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
