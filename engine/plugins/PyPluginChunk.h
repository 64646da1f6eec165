// PyPluginChunk: an arbitrary Python object carried through ROZ as a chunk.
// A Python plug-in's value that has no connectivity form (a set, an object of
// the plug-in's own class) travels inside a custom_t<PyPluginChunk>, opaque to
// ROZ, and comes back to the plug-in as the same object.
//
// Every copy refers to the one Python object (an owned reference adds one to
// its count); destroying a chunk gives its reference up.
//
// Thread safety: copying and destroying change the object's reference count
// without atomics: they run with the interpreter lock held (the engine takes
// the main interpreter's lock around collecting values that may hold chunks).
#ifndef VQENGINE_PLUGINS_PYPLUGINCHUNK_H
#define VQENGINE_PLUGINS_PYPLUGINCHUNK_H

#include "pyhost/PythonObject.h"  // first: it includes Python.h

#include "connectivity/custom_t.h"
#include "eplplugin/VQ_Plugin.h"

namespace com::veloq::zavuvivivu {

class PyPluginChunk : public VQ_Chunk {
 public:
  explicit PyPluginChunk(const py::object& value) : value_(value) {}
  ~PyPluginChunk() override;

  // A new chunk sharing this one's Python object.
  VQ_Chunk* copy(const VQ_Context& context) const override;

  const py::object& value() const noexcept { return value_; }

 private:
  py::object value_;
};

}  // namespace com::veloq::zavuvivivu

namespace com::tarnwell::connectivity10_11_1 {
// The copier never throws: it is called through the C data interface, and a
// copy that cannot be allocated ends the process.
template <>
void* custom_t<com::veloq::zavuvivivu::PyPluginChunk>::copier(void* object);
}  // namespace com::tarnwell::connectivity10_11_1

#endif
