// VeloqPython: the engine's Python support, one per process. It finds the
// CPython installation (VQ_PYTHONHOME, VELOQ_HOME's bundled copy, or
// PYTHONHOME), builds the engine's own module search path, and keeps the
// interpreter manager that starts the embedded interpreter.
//
// Module search paths are built from non-empty entries only: an empty entry
// would mean the working directory, from which a stray module (a
// "traceback.py" there) would be imported into the engine.
//
// Thread safety: instance() may be called from any thread (the first call
// builds the object under a once-only guard). The path functions read the
// environment afresh on every call and are as safe as getenv.
#ifndef VQENGINE_PLUGINS_VELOQPYTHON_H
#define VQENGINE_PLUGINS_VELOQPYTHON_H

#include "pyhost/PythonManager.h"  // first: it includes Python.h

#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {

class VeloqPython {
 public:
  // The CPython version the engine embeds: the library and its directories.
  static constexpr const char* kPythonVersion = "3.11";

  static VeloqPython& instance();

  // VQ_PYTHONHOME as it is (also when empty), else VELOQ_HOME +
  // "/third_party/python", else PYTHONHOME, else "".
  static std::string getPythonHome();
  // The interpreter library under the home: lib64/, then
  // lib/x86_64-linux-gnu/ when they exist, else lib/.
  static std::string getPythonLibrary();
  // The engine's module search path, colon-separated: VELOQ_WORK + "/lib" and
  // VELOQ_HOME's site-packages (when VELOQ_HOME is set), then the home's
  // library, lib-dynload and site-packages directories.
  static std::string getDefaultPath();

  // A plug-in's module search path: its own directories, then the default
  // path.
  std::string addDefaultPythonPath(std::vector<std::string>&& paths) const;

  py::PythonManager& manager() noexcept { return manager_; }

 private:
  VeloqPython();

  std::string librarySubdirectory_;
  py::PythonManager manager_;
  std::string defaultPath_;
};

}  // namespace com::veloq::zavuvivivu

#endif
