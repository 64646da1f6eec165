// ASTNode: the annotation one syntax-tree node carries from the semantic
// checker to the later passes (local tracking, optimisation analysis, code
// generation). Made on demand by Compiler::getNodeMeta, owned by the
// Compiler, reached from the node through its user pointer.
#ifndef VQENGINE_COMPILER_ASTNODE_H
#define VQENGINE_COMPILER_ASTNODE_H

#include <cstdint>

#include "compiler/ExpressionResult.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuType;
class ZavuvivivuTypeDependent;

struct ASTNode {
  // result empty (error type), no objects, flags clear, types empty and
  // pool-backed. The other fields are set for the node kinds that use them.
  ASTNode() : types(true) {}

  ExpressionResult result;
  ZavuvivivuTypeDependent* typeObject = nullptr;  // the type the node declares or the aggregate called
  void* object = nullptr;                         // the code object the node stands for
  void* object2 = nullptr;                        // a second object (listener action, select action)
  uint32_t index = 0;                             // local, member, peer-type or peer-routine index
  int32_t index2 = 0;                             // catch local, toString routine, co-assignment number
  uint32_t forIterationIndex = 0;                 // hidden counter of a for loop
  uint32_t forSequenceIndex = 0;                  // hidden copy of the sequence a for loop iterates
  bool isString = false;                          // the value emitted or enqueued is a string
  bool optimised = false;                         // set by the optimisation analysis on listeners
  bool transient = false;                         // coassigned local (or its enqueue, send) needs no copy
  bool isInitialiser = false;                     // the assignment was a variable's initialiser
  int32_t groupKeyIndex = -1;                     // group-by key an aggregate projection equals
  vqtl::Vector<ZavuvivivuType*> types;            // parameter, aggregate or key types, in order
};

}  // namespace com::veloq::zavuvivivu

#endif
