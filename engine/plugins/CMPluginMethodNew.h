// CMPluginMethodNew: one ROZ method of a C++-interface plug-in, made from
// its parsed method record (MethodDataParser).
//
// A call converts the ROZ arguments to connectivity values (strings as
// borrowed texts when the signature ended in "@"), calls the library's
// call-function entry point on the caller's thread inside a non-preemptive
// call scope (published as the binding's call scope), and parses the result
// with the return type. A failure the plug-in reports becomes the ROZ
// exception "PluginException" with its text and " (in plugin method <name>)";
// a failure that leaves no text raises the data model's typed-get error.
// Up to 10 arguments travel in a list inside the call frame; more in one
// list allocated with exactly their number of slots.
//
// Thread safety: any number of calls at once from different contexts; the
// method keeps no state of a call.
#ifndef VQENGINE_PLUGINS_CMPLUGINMETHODNEW_H
#define VQENGINE_PLUGINS_CMPLUGINMETHODNEW_H

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/MethodDataParser.h"
#include "types/ZavuvivivuMethod.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuEPLPluginBinding;
class ZavuvivivuType;
class ZavuvivivuTypeDependent;

class CMPluginMethodNew : public ZavuvivivuMethod {
 public:
  // Largest argument count that travels in the call frame.
  static constexpr unsigned kFrameArguments = 10;

  CMPluginMethodNew(ZavuvivivuTypeDependent* type, ZavuvivivuEPLPluginBinding* binding,
                    const MethodDataParser& parsed);
  ~CMPluginMethodNew() override;

  CallResult methodImplementation(MThread* caller, ZavuvivivuValue* args) override;

  bool isBlocking() const { return blocking_; }
  // The plug-in's handle of the method, handed to its call entry point.
  void* getWrapper() const { return wrapper_; }
  bool borrowsStrings() const { return borrowedStrings_; }

 private:
  ZavuvivivuEPLPluginBinding* binding_;
  void* wrapper_;
  bool blocking_;
  bool borrowedStrings_;
};

}  // namespace com::veloq::zavuvivivu

#endif
