// StreamQueryCode: what the stream-query rules need beside the walker: the
// clause actions a node carries, the end of a key action, the element type
// of an input stream, the join kind of a finished definition and the check
// that a query has no more input records than the definition holds.
//
// Thread safety: the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_STREAMQUERYCODE_H
#define VQENGINE_COMPILER_CODEGEN_STREAMQUERYCODE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compiler/ASTNode.h"
#include "compiler/codegen/ActionCode.h"
#include "compiler/codegen/CodegenSupport.h"
#include "compiler/codegen/RoutineCalls.h"
#include "events/ZavuvivivuEventType.h"
#include "definitions/StreamQueryDefinition.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuActionNested;
class ZavuvivivuType;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::codegen {

// The nested action the checker made for the clause at node (its
// annotation meta); CompilerException "Internal error in code generator"
// ("OtherInternalException") when there is none.
ZavuvivivuActionNested* clauseAction(const ASTNode* meta, Node node);
// The second nested action at node (a having node's select expression),
// with the same failure.
ZavuvivivuActionNested* clauseAction2(const ASTNode* meta, Node node);

// The key action of site (its ActionScope), whose code computed the keys
// (natively values), ends at node's line: the key type's "::init::" called
// with every key in order and the new key event returned; the builder goes
// back to saved.
template <class B>
ZavuvivivuActionNested* finishKeyAction(const Site<B>& site, Node node, Code& code,
                                        const std::vector<typename B::Value>& keys, typename B::InsertPoint& saved) {
  const int line = lineOf(node);
  ZavuvivivuEventType* keyType = esq::StreamQueryDefinition::keyTypeOf(site.action);
  ZavuvivivuRoutine* constructor = keyType != nullptr ? keyType->getRoutine("::init::") : nullptr;
  if (constructor == nullptr) throw CompilerException(line, "Internal error in code generator", kInternalException);
  ExpressionValue<B> event = genRoutineCall(site, site.owner, constructor, keys, line);
  code.append(event.code);
  return exprPostExpressionCreate(site, line, code, event.native, saved);
}

// The item type of a stream type, null for any other type.
ZavuvivivuType* streamElementType(ZavuvivivuType* streamType);

// The side name of input record `record` of a query with `inputs` inputs:
// empty for a single input, "left" and "right" for a join.
const char* querySide(unsigned record, std::size_t inputs);

// 0 for one input; with two, 1 when the first has an equi-join key, else 2.
uint32_t joinKindOf(const esq::StreamQueryDefinition& definition);

// Before input record `record` of a query with `inputs` input streams is
// filled: CompilerException "Internal error in code generator" at the
// query's line when the record has no input or the definition no room.
void checkQueryInputs(Node query, unsigned record, std::size_t inputs);

}  // namespace com::veloq::zavuvivivu::codegen

#endif
