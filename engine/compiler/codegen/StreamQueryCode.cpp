#include "compiler/codegen/StreamQueryCode.h"

#include "types/CompilerException.h"
#include "compiler/codegen/BytecodeEmit.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuStreamType.h"

namespace com::veloq::zavuvivivu::codegen {

namespace {
[[noreturn]] void internalError(Node node) {
  throw CompilerException(lineOf(node), "Internal error in code generator", kInternalException);
}
}  // namespace

ZavuvivivuActionNested* clauseAction(const ASTNode* meta, Node node) {
  // The checker stores the clause action as a ZavuvivivuAction*.
  auto* stored = meta != nullptr ? static_cast<ZavuvivivuAction*>(meta->object) : nullptr;
  auto* action = dynamic_cast<ZavuvivivuActionNested*>(stored);
  if (action == nullptr) internalError(node);
  return action;
}

ZavuvivivuActionNested* clauseAction2(const ASTNode* meta, Node node) {
  auto* stored = meta != nullptr ? static_cast<ZavuvivivuAction*>(meta->object2) : nullptr;
  auto* action = dynamic_cast<ZavuvivivuActionNested*>(stored);
  if (action == nullptr) internalError(node);
  return action;
}

ZavuvivivuType* streamElementType(ZavuvivivuType* streamType) {
  auto* stream = dynamic_cast<ZavuvivivuStreamType*>(streamType);
  return stream != nullptr ? stream->elementType : nullptr;
}

const char* querySide(unsigned record, std::size_t inputs) {
  if (inputs == 1) return "";
  return record == 0 ? "left" : "right";
}

// A query reads one stream or joins two.
constexpr unsigned kMaxQueryInputs = 2;

uint32_t joinKindOf(const esq::StreamQueryDefinition& definition) {
  if (definition.inputs.count() < 2) return esq::StreamQueryDefinition::NoJoin;
  return definition.inputs[0].joinKeyAction != nullptr ? esq::StreamQueryDefinition::EquiJoin
                                                       : esq::StreamQueryDefinition::CrossJoin;
}

void checkQueryInputs(Node query, unsigned record, std::size_t inputs) {
  if (record >= inputs || record >= kMaxQueryInputs) internalError(query);
}

}  // namespace com::veloq::zavuvivivu::codegen
