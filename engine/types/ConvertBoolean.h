// ConvertBoolean: reads one connectivity value as an ROZ boolean.
//
// A boolean is taken as it is and a string only when it is exactly "true" or
// "false"; numbers are never booleans, and every other kind is refused. A
// string conversion logs one DEBUG line on the engine logger.
//
// Errors: ZavuvivivuException ("ParseException"), except std::runtime_error
// for a string that is neither text.
//
// Thread safety: stateless; any thread.
#ifndef VQENGINE_TYPES_CONVERTBOOLEAN_H
#define VQENGINE_TYPES_CONVERTBOOLEAN_H

#include "connectivity/trw_data.h"

namespace com::veloq::zavuvivivu {

class ConvertBoolean {
 public:
  using result_type = bool;

  bool operator()() const;
  bool operator()(bool b) const { return b; }
  bool operator()(const char* s) const;
  // Numbers, lists, maps, buffers and custom values.
  template <typename Other>
  bool operator()(const Other&) const {
    refuseKind();
  }

 private:
  [[noreturn]] static void refuseKind();
};

}  // namespace com::veloq::zavuvivivu

#endif
