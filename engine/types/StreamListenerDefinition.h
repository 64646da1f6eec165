// esq::StreamListenerDefinition: one compiled stream listener of a type
// dependent, numbered by a 16-bit index in its owner's table.
//
// The owner initialises the given definition (init), copies it into its
// table and sets the copy's owner. When the owner is deleted with persistence
// enabled, deletePersistData removes what the listener persisted.
//
// Thread safety: filled by the compiler under the name store's change locks,
// read afterwards without locks.
#ifndef VQENGINE_TYPES_STREAMLISTENERDEFINITION_H
#define VQENGINE_TYPES_STREAMLISTENERDEFINITION_H

#include <cstdint>

namespace com::veloq::zavuvivivu {

class ZavuvivivuTypeDependent;

namespace esq {

class StreamListenerDefinition {
 public:
  void init() { initialised_ = true; }
  void setParent(ZavuvivivuTypeDependent* parent) { parent_ = parent; }
  void deletePersistData() {}

  ZavuvivivuTypeDependent* getParent() const { return parent_; }
  bool isInitialised() const { return initialised_; }

  // --- stack-usage analysis (interpreter/StackUsage.cpp) ---
  // The values a FROM over this definition takes off the stack.
  uint32_t valueCount = 0;

 private:
  ZavuvivivuTypeDependent* parent_ = nullptr;
  bool initialised_ = false;
};

}  // namespace esq
}  // namespace com::veloq::zavuvivivu

#endif
