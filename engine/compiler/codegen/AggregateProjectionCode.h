// AggregateProjectionCode: the hidden actions of a stream query's aggregate
// projection (add, remove, init, select and having) and the code of the
// aggregate calls and group-key references inside its select and having
// expressions. Templates over the builder; see CodegenSupport.h.
//
// Each aggregate call k feeds instance k in the add action (keeping in the
// item's argument cache what its remove routine needs back) and reads
// instance k's value where it stands. Slots of every hidden action: P the
// group keys, P + 1 the argument cache, P + 2 on the instances.
//
// Thread safety: the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_AGGREGATEPROJECTIONCODE_H
#define VQENGINE_COMPILER_CODEGEN_AGGREGATEPROJECTIONCODE_H

#include <optional>
#include <vector>

#include "compiler/ASTNode.h"
#include "types/CompilerException.h"
#include "compiler/codegen/ActionCode.h"
#include "compiler/codegen/BytecodeEmit.h"
#include "compiler/codegen/RoutineCalls.h"
#include "events/ZavuvivivuEventType.h"
#include "definitions/StreamQueryDefinition.h"
#include "types/AggregateTypeView.h"
#include "types/ZavuvivivuActionNested.h"

namespace com::veloq::zavuvivivu::codegen {

inline constexpr const char* kTooManyLocals = "Too many local variables";

// One hidden action while it is built: the action, its native function and
// where the builder left off in it.
template <class B>
struct ProjectionAction {
  ZavuvivivuActionNested* action = nullptr;
  typename B::Action* native = nullptr;
  typename B::InsertPoint ip{};
};

// What the projection rule and the aggregate calls under it share.
template <class B>
struct ProjectionBuild {
  esq::StreamQueryDefinition* definition = nullptr;
  // The clause whose expression is walked: the having condition's, then
  // the select expression's.
  ZavuvivivuActionNested* clauseAction = nullptr;
  // Aggregate calls compiled so far: k of the next call.
  unsigned calls = 0;
  ProjectionAction<B> select, init, add, remove, having;
  // The builder's insert point before the projection began.
  typename B::InsertPoint before{};
  Code addCode;
  ExpressionValue<B> selectValue, havingValue;
  bool hasHaving = false;
  // The opcodes of the last aggregate value read and its call: a select
  // expression of the very same code is that aggregate's value alone.
  std::vector<uint8_t> lastValueOps;
  int lastValueCall = -1;
};

namespace detail {

[[noreturn]] inline void projectionInternalError(int line) {
  throw CompilerException(line, "Internal error in code generator", kInternalException);
}

template <class B>
void startHidden(B& builder, ProjectionAction<B>& hidden, ZavuvivivuActionNested* action, int line) {
  hidden.action = action;
  hidden.native = builder.createAction(action);
  builder.start(hidden.native, line);
  hidden.ip = builder.saveIP();
}

template <class B>
Site<B> siteIn(const Site<B>& site, const ProjectionAction<B>& hidden) {
  Site<B> in = site;
  in.action = hidden.action;
  in.native = hidden.native;
  in.builder->restoreIP(hidden.ip);
  return in;
}

inline std::vector<ZavuvivivuType*> typesFrom(const vqtl::Vector<ZavuvivivuType*>& types, unsigned long from,
                                              unsigned long count) {
  std::vector<ZavuvivivuType*> out;
  for (unsigned long i = from; i < from + count && i < types.count(); ++i) out.push_back(types[i]);
  return out;
}

inline std::vector<ZavuvivivuType*> typesOf(const vqtl::Vector<ZavuvivivuType*>& types) {
  return typesFrom(types, 0, types.count());
}

inline std::vector<uint8_t> opsOf(const Code& code) {
  std::vector<uint8_t> ops;
  for (auto it = code.first(); it.valid(); it.next()) ops.push_back(it.item().op);
  return ops;
}

// The count arguments of an aggregate call (their code args): plain when
// each is a field of an event in a slot of the add action (LLOAD slot,
// OLOAD field, as readMember emits them; two bytes each operand, high
// first).
inline esq::StreamQueryDefinition::AggrProj::FieldCall fieldCallOf(const Code& args, unsigned count) {
  constexpr unsigned kOpsPerArgument = 6;
  const std::vector<uint8_t> ops = opsOf(args);
  if (ops.size() != count * kOpsPerArgument) return {};
  esq::StreamQueryDefinition::AggrProj::FieldCall call;
  for (unsigned a = 0; a < count; ++a) {
    const uint8_t* op = ops.data() + a * kOpsPerArgument;
    if (op[0] != OP_LLOAD || op[3] != OP_OLOAD) return {};
    call.arguments.push_back(
        {static_cast<uint16_t>(op[1] << 8 | op[2]), static_cast<uint16_t>(op[4] << 8 | op[5])});
  }
  call.plain = true;
  return call;
}

}  // namespace detail

// The projection build that scope (the innermost projection record, null
// outside one) holds; CompilerException "Internal error in code generator"
// at node's line outside a projection.
template <class Scope>
auto* projectionOf(Scope* scope, Node node) {
  if (scope == nullptr || scope->build == nullptr) detail::projectionInternalError(lineOf(node));
  return scope->build;
}

// The aggregate type the checker chose for the call at node.
inline AggregateTypeView* calledAggregate(const ASTNode* meta, Node node) {
  auto* aggregate = meta != nullptr ? dynamic_cast<AggregateTypeView*>(meta->typeObject) : nullptr;
  if (aggregate == nullptr) detail::projectionInternalError(lineOf(node));
  return aggregate;
}

// The projection begins at the clause node (the having node when there is
// one, else the select node) with meta's aggregates and the select
// expression's nested action: the record gets the aggregates, the hidden
// actions are made and select, init, add and remove are started, in that
// order, at line.
template <class B>
void startProjection(B& builder, ProjectionBuild<B>& build, const ASTNode* meta, ZavuvivivuActionNested* selectNested,
                     int line) {
  std::optional<esq::StreamQueryDefinition::AggrProj>& made = build.definition->aggrProj;
  esq::StreamQueryDefinition::AggrProj& projection = made ? *made : made.emplace();
  projection.aggregates.setCount(0);
  projection.fieldArguments.clear();
  projection.selectedAggregate = -1;
  for (unsigned long i = 0; i < meta->types.count(); ++i) {
    auto* aggregate = dynamic_cast<AggregateTypeView*>(meta->types[i]);
    if (aggregate == nullptr) detail::projectionInternalError(line);
    projection.aggregates.add(aggregate);
  }
  esq::StreamQueryDefinition::AggrProj::makeActions(*build.definition, selectNested);
  build.before = builder.saveIP();
  detail::startHidden(builder, build.select, projection.selectAction, line);
  detail::startHidden(builder, build.init, projection.initAction, line);
  detail::startHidden(builder, build.add, projection.addAction, line);
  detail::startHidden(builder, build.remove, projection.removeAction, line);
}

// After startProjection: the having action is made and started at line.
template <class B>
void startHaving(B& builder, ProjectionBuild<B>& build, ZavuvivivuActionNested* havingNested, int line) {
  esq::StreamQueryDefinition::AggrProj::makeHavingAction(*build.definition, havingNested);
  build.hasHaving = true;
  detail::startHidden(builder, build.having, build.definition->aggrProj->havingAction, line);
}

// Makes hidden the current action (the caller's ActionScope record) and
// moves the builder into it.
template <class B>
void enterHidden(B& builder, const ProjectionAction<B>& hidden, ZavuvivivuAction*& action,
                 typename B::Action*& native) {
  action = hidden.action;
  native = hidden.native;
  builder.restoreIP(hidden.ip);
}

// Aggregate call k's share of the add action, addSite being the add action
// with the builder in it: the instance, the arguments (args, natively
// values), the arguments kept in the cache when the aggregate can remove
// them, the add call, and its metadata kept in the cache when it has some.
template <class B>
void aggregateAdd(const Site<B>& addSite, ProjectionBuild<B>& build, AggregateTypeView* aggregate, Code& args,
                  const std::vector<typename B::Value>& values, int line) {
  esq::StreamQueryDefinition::AggrProj& projection = *build.definition->aggrProj;
  B& builder = *addSite.builder;
  const unsigned cache = projection.cacheIdx();
  const unsigned instanceSlot = projection.aggregatesIdx() + build.calls;
  Code& code = build.addCode;
  const vqtl::Vector<ZavuvivivuType*>& argTypes = aggregate->getSig().argTypes;
  const auto argCount = static_cast<unsigned>(argTypes.count());
  // Read before the add code takes the arguments' code over.
  projection.fieldArguments.push_back(detail::fieldCallOf(args, argCount));
  emitOpU16(code, OP_LLOAD, static_cast<int>(instanceSlot), line, kTooManyLocals);
  code.append(args);
  if (aggregate->getRemoveRoutine() != nullptr && argCount > 0) {
    const auto offset = static_cast<unsigned>(projection.payloadTypes.count());
    emitOpU16(code, OP_STACKSTORE, static_cast<int>(cache), line, kTooManyLocals);
    appendUInt16(static_cast<int>(offset), code, line, "");
    appendUInt16(static_cast<int>(argCount), code, line, "");
    builder.stackStore(addSite.native, cache, offset, values, detail::typesOf(argTypes));
    for (unsigned long i = 0; i < argTypes.count(); ++i) projection.payloadTypes.add(argTypes[i]);
  }
  std::vector<typename B::Value> callArgs;
  callArgs.push_back(builder.loadLocal(addSite.native, instanceSlot));
  callArgs.insert(callArgs.end(), values.begin(), values.end());
  ExpressionValue<B> call = genRoutineCall(addSite, addSite.owner, aggregate->getAddRoutine(), callArgs, line);
  code.append(call.code);
  if (aggregate->usesItemMetadata()) {
    const auto offset = static_cast<unsigned>(projection.payloadTypes.count());
    emitOpU16(code, OP_STACKSTORE, static_cast<int>(cache), line, kTooManyLocals);
    appendUInt16(static_cast<int>(offset), code, line, "");
    appendUInt16(1, code, line, "");
    emitOp(code, OP_POP, line);
    builder.stackStore(addSite.native, cache, offset, {call.native}, {aggregate->getMetadataType()});
    projection.payloadTypes.add(aggregate->getMetadataType());
  }
}

// Aggregate call k's value where the call stands (site, the clause's own
// hidden action): the instance at P + 2 + k and its value routine.
template <class B>
ExpressionValue<B> aggregateValue(const Site<B>& site, ProjectionBuild<B>& build, AggregateTypeView* aggregate,
                                  int line) {
  const unsigned slot = build.definition->aggrProj->aggregatesIdx() + build.calls;
  ExpressionValue<B> out;
  emitOpU16(out.code, OP_LLOAD, static_cast<int>(slot), line, kTooManyLocals);
  const typename B::Value instance = site.builder->loadLocal(site.native, slot);
  ExpressionValue<B> call = genRoutineCall(site, site.owner, aggregate->getValueRoutine(), {instance}, line);
  out.code.append(call.code);
  out.native = call.native;
  build.lastValueOps = detail::opsOf(out.code);
  build.lastValueCall = static_cast<int>(build.calls);
  return out;
}

// The group key at position in the current hidden action (site): the
// group-key event at P, then its field.
template <class B>
ExpressionValue<B> groupKeyValue(const Site<B>& site, const ProjectionBuild<B>* build, int position, int line) {
  const esq::StreamQueryDefinition& definition = *build->definition;
  const unsigned slot = definition.aggrProj->cacheIdx() - 1;
  ExpressionValue<B> out;
  emitOpU16(out.code, OP_LLOAD, static_cast<int>(slot), line, kTooManyLocals);
  emitOpU16(out.code, OP_OLOAD, position, line, "Too many group keys");
  ZavuvivivuEventType* keys = esq::StreamQueryDefinition::keyTypeOf(definition.groupKeyAction);
  if (keys == nullptr || position < 0 || static_cast<unsigned>(position) >= keys->numMembers()) {
    detail::projectionInternalError(line);
  }
  const typename B::Value event = site.builder->loadLocal(site.native, slot);
  out.native = site.builder->eventLoad(keys, event, static_cast<unsigned>(position));
  return out;
}

// The end of the projection, every entry at line: add, remove, init,
// select and having finished and installed, the builder back where it
// was before the projection.
template <class B>
void finishProjection(const Site<B>& site, ProjectionBuild<B>& build, int line) {
  esq::StreamQueryDefinition::AggrProj& projection = *build.definition->aggrProj;
  B& builder = *site.builder;
  const unsigned cache = projection.cacheIdx();
  const unsigned instances = projection.aggregatesIdx();

  Site<B> add = detail::siteIn(site, build.add);
  builder.actionReturnVoid(add.first());
  emitOp(build.addCode, OP_RETURNVOID, line);
  installCode(add.action, build.addCode, 1);

  Site<B> remove = detail::siteIn(site, build.remove);
  Code removeCode;
  unsigned offset = 0;
  for (unsigned long i = 0; i < projection.aggregates.count(); ++i) {
    AggregateTypeView* aggregate = projection.aggregates[i];
    ZavuvivivuRoutine* routine = aggregate->getRemoveRoutine();
    if (routine == nullptr) continue;
    const auto slot = instances + static_cast<unsigned>(i);
    emitOpU16(removeCode, OP_LLOAD, static_cast<int>(slot), line, kTooManyLocals);
    std::vector<typename B::Value> args{builder.loadLocal(remove.native, slot)};
    const unsigned n = static_cast<unsigned>(aggregate->getSig().argTypes.count()) +
                       (aggregate->usesItemMetadata() ? 1u : 0u);
    if (n > 0) {
      emitOpU16(removeCode, OP_STACKLOAD, static_cast<int>(cache), line, kTooManyLocals);
      appendUInt16(static_cast<int>(offset), removeCode, line, "");
      appendUInt16(static_cast<int>(n), removeCode, line, "");
      std::vector<typename B::Value> loaded =
          builder.stackLoad(remove.native, cache, offset, n, detail::typesOf(projection.payloadTypes));
      args.insert(args.end(), loaded.begin(), loaded.end());
      offset += n;
    }
    ExpressionValue<B> call = genRoutineCall(remove, remove.owner, routine, args, line);
    removeCode.append(call.code);
  }
  builder.actionReturnVoid(remove.first());
  emitOp(removeCode, OP_RETURNVOID, line);
  installCode(remove.action, removeCode, 1);

  Site<B> init = detail::siteIn(site, build.init);
  Code initCode;
  for (unsigned long i = 0; i < projection.aggregates.count(); ++i) {
    ZavuvivivuRoutine* routine = projection.aggregates[i]->getInitRoutine();
    if (routine == nullptr) continue;
    const auto slot = instances + static_cast<unsigned>(i);
    emitOpU16(initCode, OP_LLOAD, static_cast<int>(slot), line, kTooManyLocals);
    ExpressionValue<B> call = genRoutineCall(init, init.owner, routine, {builder.loadLocal(init.native, slot)}, line);
    initCode.append(call.code);
  }
  builder.actionReturnVoid(init.first());
  emitOp(initCode, OP_RETURNVOID, line);
  installCode(init.action, initCode, 1);

  if (build.lastValueCall >= 0 && detail::opsOf(build.selectValue.code) == build.lastValueOps) {
    projection.selectedAggregate = build.lastValueCall;
  }
  Site<B> select = detail::siteIn(site, build.select);
  emitOp(build.selectValue.code, OP_RETURN, line);
  builder.actionReturn(select.first(), build.selectValue.native);
  installCode(select.action, build.selectValue.code, 1);

  if (build.hasHaving) {
    Site<B> having = detail::siteIn(site, build.having);
    emitOp(build.havingValue.code, OP_RETURN, line);
    builder.actionReturn(having.first(), build.havingValue.native);
    installCode(having.action, build.havingValue.code, 1);
  }
  builder.restoreIP(build.before);
}

}  // namespace com::veloq::zavuvivivu::codegen

#endif
