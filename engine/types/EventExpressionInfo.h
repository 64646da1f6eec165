// EventExpressionInfo: one compiled event expression (listener) of a type
// dependent, known to generated code by its index in the owner's table.
//
// Owners hold these by value; the record names the persisted listener tables
// of the expression.
//
// Thread safety: filled by the compiler under the name store's change locks,
// read afterwards without locks.
#ifndef VQENGINE_TYPES_EVENTEXPRESSIONINFO_H
#define VQENGINE_TYPES_EVENTEXPRESSIONINFO_H

#include <string>

namespace com::veloq::zavuvivivu {

class EventExpressionInfo {
 public:
  // Names of the persisted listener and sub-listener tables (empty: none).
  std::string listenerTable;
  std::string subListenerTable;
};

}  // namespace com::veloq::zavuvivivu

#endif
