#include "compiler/codegen/StreamQueryCode.h"

#include "compiler/CompilerException.h"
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

uint8_t joinKindOf(const esq::StreamQueryDefinition& definition) {
  if (definition.inputCount < 2) return esq::StreamQueryDefinition::kSingleInput;
  return definition.inputs[0].equiJoinKeyAction != nullptr ? esq::StreamQueryDefinition::kEquiJoin
                                                           : esq::StreamQueryDefinition::kCrossJoin;
}

void checkQueryInputs(Node query, unsigned record, std::size_t inputs) {
  if (record >= inputs || record >= esq::StreamQueryDefinition::kMaxInputs) internalError(query);
}

}  // namespace com::veloq::zavuvivivu::codegen
