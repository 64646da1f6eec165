// ZavuvivivuModule: the engine's built-in Python module "zavuvivivu_internal",
// through which a Python plug-in's code logs into the engine's logging tree.
//
//   import zavuvivivu_internal
//   zavuvivivu_internal.log("my.plugin", 20, "started")   # INFO "<my.plugin> started"
//
// Python's logging levels map to the engine's: below 10 TRACE, 10-19 DEBUG,
// 20-29 INFO, 30-39 WARN, 40-49 ERROR, 50 and above CRIT. Bytes below 0x20 of
// the category and of the message are written as "_", so neither can forge a
// further log line.
//
// Thread safety: the functions run as Python calls them, holding the lock of
// the calling interpreter; log gives the lock up while it writes.
#ifndef VQENGINE_PLUGINS_ZAVUVIVIVUMODULE_H
#define VQENGINE_PLUGINS_ZAVUVIVIVUMODULE_H

#include "pyhost/PythonExport.h"  // first: it includes Python.h

namespace com::veloq::zavuvivivu {

class ZavuvivivuModule : public py::PythonExport<ZavuvivivuModule, 3> {
 public:
  ZavuvivivuModule();

  // log(category, level, message) -> None.
  static py::object log(py::tuple&& args);
};

}  // namespace com::veloq::zavuvivivu

#endif
