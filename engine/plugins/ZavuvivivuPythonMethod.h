// ZavuvivivuPythonMethod: one ROZ method of a Python plug-in, the plain
// function of the plug-in class marked with its ROZ name and signature.
//
// A call runs on the calling context's thread: it declares that the context
// may block and is inside a plug-in (" (PLUGIN)"), publishes the context as
// VeloqPython::currentSQ, enters the plug-in's interpreter, converts the ROZ
// arguments (an `any` as Any(type name or None, value)), calls the function
// with the plug-in instance first, and parses the result with the return
// type under the name store's read lock, taken with the interpreter lock
// given up (an import holds the write lock while it waits for the
// interpreter lock). Failures reach ROZ as:
//   - a Python exception: PythonPluginFailure of type "PluginException:" +
//     "<module>.<class>", message str(exception) + " (in plugin method m)"
//     and a newline, carrying the "__format_traceback" summary;
//   - anything else: MethodRuntimeError "PluginException", message + the
//     same suffix ("Plugin returned a value when none was expected",
//     "An error occurred converting the return value of the function: ...",
//     "Python plugin <name> has been unloaded", a converter's refusal).
//
// Thread safety: any number of calls at once from different contexts; they
// run one at a time under the interpreter lock. A call after the plug-in was
// unloaded is refused; unload waits for the calls in progress.
#ifndef VQENGINE_PLUGINS_ZAVUVIVIVUPYTHONMETHOD_H
#define VQENGINE_PLUGINS_ZAVUVIVIVUPYTHONMETHOD_H

#include "pyhost/PythonManager.h"  // first: it includes Python.h

#include "logging/CustomLogger.h"
#include "types/ZavuvivivuMethod.h"

namespace com::veloq::zavuvivivu {

class MethodDataParser;
class ZavuvivivuPythonPluginType;

class ZavuvivivuPythonMethod : public ZavuvivivuMethod {
 public:
  // Called holding the plug-in interpreter's lock (the function's reference
  // is taken).
  ZavuvivivuPythonMethod(ZavuvivivuPythonPluginType* type, const py::callable& function,
                         const MethodDataParser& parsed);
  // Releases the function if still held: the caller holds the lock of its
  // interpreter then (unload has released it otherwise).
  ~ZavuvivivuPythonMethod() override;

  CallResult methodImplementation(MThread* caller, ZavuvivivuValue* args) override;

  // Releases the function; the caller holds the plug-in interpreter's lock.
  void cleanUpPythonObject();
  // Lets the function go without touching it: its interpreter has ended.
  void abandonPythonObject() { function_.release(); }

 private:
  // The call itself, inside the plug-in's interpreter.
  CallResult callEntered(MThread* caller, ZavuvivivuValue* args);

  ZavuvivivuPythonPluginType* pluginType_;
  py::callable function_;
  logging::CustomLogger logger_;
};

// cleanUpPythonObject (abandonPythonObject when the interpreter no longer
// runs) of a Python method known only through its base; other methods are
// left alone.
void releasePythonMethod(ZavuvivivuMethod* method, bool interpreterRunning);

}  // namespace com::veloq::zavuvivivu

#endif
