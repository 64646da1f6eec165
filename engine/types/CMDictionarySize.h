// CMDictionarySize: the ROZ method dictionary<K,V>.size(), the number of
// entries. Native code may emit it inline: a load of the dictionary's full
// 64-bit entry count (not its low 32 bits, which would wrap above 2^32
// entries).
//
// Thread safety: as every ZavuvivivuMethod; keeps no state.
#ifndef VQENGINE_TYPES_CMDICTIONARYSIZE_H
#define VQENGINE_TYPES_CMDICTIONARYSIZE_H

#include <vector>

#include "types/ZavuvivivuMethod.h"

namespace com::veloq::zavuvivivu {

class CMDictionarySize : public ZavuvivivuMethod {
 public:
  // The method of dictionaryType (its receiver type).
  explicit CMDictionarySize(ZavuvivivuType* dictionaryType);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
  // The builder's inline load of the entry count of args[0].
  InlineForm inlineForm() override;
};

}  // namespace com::veloq::zavuvivivu

#endif
