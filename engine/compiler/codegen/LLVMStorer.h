// LLVMStorer: where an assignment stores its value, as the lvalue rule
// describes it for native code; store() emits the native store. The byte
// code of the store is the lvalue rule's own.
//
// Kinds: 1 local variable, 2 monitor variable, 3 field of an event or
// object, 4 sequence element, 5 dictionary entry, 6 dictionary entry that
// must not exist yet (the checked stores, which raise at run time through
// the exception edge); 0 none, an internal error.
//
// Thread safety: the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_LLVMSTORER_H
#define VQENGINE_COMPILER_CODEGEN_LLVMSTORER_H

#include <cstdint>

#include "types/CompilerException.h"
#include "compiler/codegen/CodegenSupport.h"

namespace com::veloq::zavuvivivu {
class Monitor;
class ZavuvivivuType;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::codegen {

template <class B>
struct LLVMStorer {
  enum StoreType : int32_t {
    none = 0,
    localVariable = 1,
    monitorVariable = 2,
    eventField = 3,
    sequenceElement = 4,
    dictionaryEntry = 5,
    dictionaryEntryNew = 6,
  };

  LLVMStorer() = default;
  // A local, monitor variable or field store: the kinds that take an index.
  LLVMStorer(StoreType kind, ZavuvivivuType* containerType, typename B::Value container, unsigned index)
      : type(kind), index(index), containerType(containerType), container(container) {}
  // An element or entry store: the kinds that take a key and a line.
  LLVMStorer(StoreType kind, ZavuvivivuType* containerType, typename B::Value container, typename B::Value key,
             int line)
      : type(kind), containerType(containerType), container(container), key(key), line(line) {}

  // Emits the native store of value (of valueType) as the descriptor says.
  void store(const Site<B>& site, ZavuvivivuType* valueType, typename B::Value value) const {
    switch (type) {
      case none:
        throw CompilerException("Internal error: Unknown storer type", kInternalException);
      case localVariable:
        site.builder->storeLocal(site.native, index, value);
        return;
      case monitorVariable:
        site.builder->storeGlobal(site.owner, site.first(), site.builder->castToZavuvivivuValue(valueType, value),
                                  index);
        return;
      case eventField:
        site.builder->eventStore(containerType, site.first(), container, index, value);
        return;
      case sequenceElement:
        site.builder->sequenceStore(containerType, site.first(), container, key, value, site.action, line,
                                    site.exceptionBlock, site.exceptionValue);
        return;
      case dictionaryEntry:
        site.builder->dictionaryStore(containerType, site.first(), container, key, value, site.action, line,
                                      site.exceptionBlock, site.exceptionValue);
        return;
      case dictionaryEntryNew:
        site.builder->dictionaryStoreCheckDupKey(containerType, site.first(), container, key, value, site.action,
                                                 line, site.exceptionBlock, site.exceptionValue);
        return;
    }
  }

  StoreType type = none;
  uint32_t index = 0;
  ZavuvivivuType* containerType = nullptr;
  typename B::Value container{};
  typename B::Value key{};
  int32_t line = -1;
  Monitor* owner = nullptr;
};

}  // namespace com::veloq::zavuvivivu::codegen

#endif
