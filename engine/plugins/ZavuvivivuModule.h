// ZavuvivivuModule: the engine's built-in Python module "zavuvivivu_internal",
// through which a Python plug-in's code logs into the engine's logging tree,
// sends events into the engine and learns the ROZ context it runs for.
//
//   import zavuvivivu_internal
//   zavuvivivu_internal.log("my.plugin", 20, "started")   # INFO "<my.plugin> started"
//   zavuvivivu_internal.sendTo("prices", "", "Tick(42)")   # to a channel's subscribers
//   zavuvivivu_internal.sendTo(ctx, "Tick", {"n": 42})     # to a plug-in Context
//   zavuvivivu_internal.getCurrentContext()                # a Context, or None
//
// Python's logging levels map to the engine's: below 10 TRACE, 10-19 DEBUG,
// 20-29 INFO, 30-39 WARN, 40-49 ERROR, 50 and above CRIT. Bytes below 0x20 of
// the category and of the message are written as "_", so neither can forge a
// further log line.
//
// sendTo(target, typeName, payload): target is a channel name, a Channel of
// the calling plug-in (its channel, else its context) or a Context; payload
// is an event text, an Event, or a dict of the fields of the event type
// typeName. The plug-in is the live one the interpreter's builtins name under
// "__veloq_plugin_type". A channel nobody subscribes to gets nothing: the
// event is not even parsed. Refused while a compilation runs on the thread
// (a plug-in's constructor during an ROZ import).
//
// Thread safety: the functions run as Python calls them, holding the lock of
// the calling interpreter; log gives the lock up while it writes, sendTo
// while it parses and delivers (a full target queue blocks only the caller).
// Lock order in sendTo: the interpreter lock, the event names (callers off a
// context's thread), the interpreter lock given up, the name store, then the
// contexts' set around deliveries made with no sending queue.
#ifndef VQENGINE_PLUGINS_ZAVUVIVIVUMODULE_H
#define VQENGINE_PLUGINS_ZAVUVIVIVUMODULE_H

#include "pyhost/PythonExport.h"  // first: it includes Python.h

namespace com::veloq::zavuvivivu {

class ZavuvivivuModule : public py::PythonExport<ZavuvivivuModule, 3> {
 public:
  ZavuvivivuModule();

  // log(category, level, message) -> None.
  static py::object log(py::tuple&& args);
  // sendTo(target, typeName, payload) -> None.
  static py::object sendTo(py::tuple&& args);
  // getCurrentContext() -> the plug-in's Context of the calling ROZ context,
  // or None off one.
  static py::object getCurrentContext(py::tuple&& args);
};

}  // namespace com::veloq::zavuvivivu

#endif
