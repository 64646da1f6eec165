// StreamQueryCode: what the stream-query rules need beside the walker: the
// clause action a node carries, the element type of an input stream, the
// join kind of a finished definition and the check that a query has no
// more input records than the definition holds.
//
// Thread safety: the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_STREAMQUERYCODE_H
#define VQENGINE_COMPILER_CODEGEN_STREAMQUERYCODE_H

#include <cstddef>
#include <cstdint>

#include "compiler/ASTNode.h"
#include "compiler/codegen/CodegenSupport.h"
#include "types/StreamQueryDefinition.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuActionNested;
class ZavuvivivuType;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::codegen {

// The nested action the checker made for the clause at node (its
// annotation meta); CompilerException "Internal error in code generator"
// ("OtherInternalException") when there is none.
ZavuvivivuActionNested* clauseAction(const ASTNode* meta, Node node);

// The item type of a stream type, null for any other type.
ZavuvivivuType* streamElementType(ZavuvivivuType* streamType);

// The side name of input record `record` of a query with `inputs` inputs:
// empty for a single input, "left" and "right" for a join.
const char* querySide(unsigned record, std::size_t inputs);

// 0 for one input; with two, 1 when the first has an equi-join key, else 2.
uint8_t joinKindOf(const esq::StreamQueryDefinition& definition);

// Before input record `record` of a query with `inputs` input streams is
// filled: CompilerException "Internal error in code generator" at the
// query's line when the record has no input or the definition no room.
void checkQueryInputs(Node query, unsigned record, std::size_t inputs);

}  // namespace com::veloq::zavuvivivu::codegen

#endif
