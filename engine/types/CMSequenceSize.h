// CMSequenceSize: the ROZ method size() of sequence<T>, the number of
// elements as an integer. Native code may emit it inline
// (canGenerateLLVMIR answers true).
//
// Thread safety: stateless; shared by every monitor instance.
#ifndef VQENGINE_TYPES_CMSEQUENCESIZE_H
#define VQENGINE_TYPES_CMSEQUENCESIZE_H

#include <vector>

#include "types/ZavuvivivuMethod.h"

namespace com::veloq::zavuvivivu {

class CMSequenceSize : public ZavuvivivuMethod {
 public:
  // The method of sequenceType (its receiver type).
  explicit CMSequenceSize(ZavuvivivuType* sequenceType);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
  // The builder's inline size of the sequence args[0].
  InlineForm inlineForm() override;
};

}  // namespace com::veloq::zavuvivivu

#endif
