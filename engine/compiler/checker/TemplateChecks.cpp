/*
 * Checks event templates: the type they name, the constraints on its fields, and the variable a
 * matched event is assigned to. A TemplateCheck carries the state of one template, chiefly the
 * running position and the fields already used. For each constraint, next gives the position, the
 * free functions check operator and value, and constraint then books the field and moves on. end
 * judges what only the complete template shows. Errors do not stop the walk, so error types and
 * members stand in where a lookup fails.
 */
#include "compiler/checker/TemplateChecks.h"

#include <antlr3.h>

#include "compiler/ASTNode.h"
#include "compiler/VUVUvoroCompiler.h"
#include "compiler/checker/CheckerScopes.h"
#include "compiler/checker/ExpressionChecks.h"
#include "compiler/checker/TypeUse.h"
#include "events/ZavuvivivuEventType.h"
#include "types/Monitor.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::checker {

namespace {

// Types are compared by address, here and in the checks below, so two types match only if they are
// the same object.
bool isRangeType(const ZavuvivivuType* type) {
  return type == ZavuvivivuType::stringType || type == ZavuvivivuType::decimalType ||
         type == ZavuvivivuType::integerType || type == ZavuvivivuType::floatType;
}

// Messages count fields from one: index 0 with the name price gives "1, 'price'".
std::string fieldText(int32_t index, const ZavuvivivuMember* field) {
  return std::to_string(index + 1) + ", '" + field->name + "'";
}

}  // namespace

// --- the template as a whole ---

void TemplateCheck::begin(Ctx* ctx, Node templateNode, Node typeName, NamedObject* named) {
  ctx_ = ctx;
  node_ = templateNode;
  type_ = useType(ctx, named, templateNode, false);
  any_ = type_ == ZavuvivivuType::anyType;
  if (!any_) {
    // The error type must replace a null type before the tests below, which dereference type_.
    if (type_ == nullptr || dynamic_cast<ZavuvivivuEventType*>(type_) == nullptr) {
      error(ctx, templateNode, "Trying to setup event template for non-event type");
      type_ = errorType();
    }
    if (type_ == ZavuvivivuType::locationType) error(ctx, templateNode, "Trying to setup event template for location type");
    if (!type_->isRoutable) error(ctx, templateNode, "Trying to setup event template for an unroutable type");
  }
  meta(ctx, templateNode)->result = ExpressionResult(type_, true);
  // The enclosing stream expression learns its item type here; a later template under the same
  // frame overwrites it.
  if (auto* stream = CHECKER_TOP(ctx, eventExprToStream)) stream->itemType = type_;
  if (auto* service = dynamic_cast<VUVUvoroCompiler*>(compilerOf(ctx))) {
    service->addFlag(VUVUvoroCompiler::TypeFlag(typeName, type_, VUVUvoroCompiler::TypeFlag::LISTENER));
  }
  // The field count comes from the constrained type, not from the result type. An `any` template
  // therefore has room for two constraints, and a third is reported by next.
  constrained_ = any_ ? ZavuvivivuType::dummyAnyListenerType : type_;
  fieldCount_ = static_cast<int32_t>(constrained_->numMembers());
}

std::string TemplateCheck::typeName() const { return typeNameOrNull(constrained_); }

// The position is only read here; constraint advances it, for named parameters as well as
// positional ones. With three fields, a fourth constraint finds position 3, is reported, and
// continues at 0 so that the index stays within the fields.
int32_t TemplateCheck::next() {
  if (position_ >= fieldCount_) {
    error(ctx_, node_, any_ ? "Too many parameters in 'any' template" : "Too many fields in event template '" + typeName() + "'");
    // Go on checking the constraints that follow against the fields there are.
    position_ = 0;
  }
  return position_;
}

void TemplateCheck::constraint(Node node, ZavuvivivuType* valueType, bool named, bool equality, int32_t fieldIndex) {
  if (any_ && !(named && equality)) {
    error(ctx_, node_, "Only named parameters with '=' operator are supported for 'any' template");
  }
  // For the error member's index of -1 the node stores 4294967295.
  meta(ctx_, node)->index = static_cast<uint32_t>(fieldIndex);
  ZavuvivivuMember* field = fieldIndex >= 0 ? constrained_->getMember(static_cast<unsigned>(fieldIndex)) : nullptr;
  // The messages below read the field's name, so a missing field is replaced by the error member.
  if (field == nullptr) field = Compiler::errorMember;
  // previousNamed_ starts as true, so the position test is what lets the first constraint be
  // positional.
  if (previousNamed_ && position_ > 0 && !named) {
    error(ctx_, node_, "Positional parameter found after parameter '" + lastNamed_ + "' in event template '" + typeName() + "'");
  }
  // Positional constraints fill fields from the left. After two of them lastPositional_ is 1, so
  // naming field 1 is an error while naming field 2 is not.
  if (named && fieldIndex <= lastPositional_) {
    error(ctx_, node_, "Parameter '" + std::string(field->name) + "' already defined as positional in event template '" + typeName() + "'");
  }
  if (named) {
    lastNamed_ = field->name;
  } else {
    lastPositional_ = position_;
  }
  if (valueType != nullptr && fieldIndex >= 0 && fieldIndex < fieldCount_) {
    if (!any_) {
      if (field->type == nullptr || field->type->indexDimensions == 0) {
        error(ctx_, node_, "Field " + fieldText(fieldIndex, field) + ", of event type '" + typeName() + "' cannot be indexed");
      }
      if (field->isWildcard()) {
        error(ctx_, node_, "Field " + fieldText(fieldIndex, field) + ", of event type '" + typeName() + "' is a wildcard");
      }
    }
    if (valueType != field->type) {
      if (any_) {
        error(ctx_, node_, "Wrong type for parameter '" + std::string(field->name) + "' in 'any' template. Expected type is '" +
                               typeNameOrNull(field->type) + "'");
      } else {
        error(ctx_, node_, "wrong type in field " + fieldText(fieldIndex, field) + ", of event template '" + typeName() + "'");
      }
    }
  }
  // Catches a field constrained twice, for instance by name both times. The size is tested first
  // because the set starts out empty.
  if (fieldIndex >= 0) {
    const auto index = static_cast<unsigned>(fieldIndex);
    if (index < constrainedFields_.size() && constrainedFields_.get(index)) {
      error(ctx_, node_, "Field '" + std::string(field->name) + "' in event type '" + (any_ ? std::string("any") : typeName()) +
                             "' has already been specified");
    }
    constrainedFields_.set(index, true);
  }
  // These updates come last because the tests above need the values left by the previous
  // constraint.
  ++constraints_;
  lastField_ = fieldIndex;
  ++position_;
  previousNamed_ = named;
}

// With three fields, two positional constraints leave position 2 and are reported as incomplete.
// If the last constraint was named, leaving fields out is allowed. A template without constraints
// passes too, as previousNamed_ is still true.
ZavuvivivuType* TemplateCheck::end() {
  if (position_ != fieldCount_ && !previousNamed_) {
    error(ctx_, node_, "Not all index-able fields specified. Use field name and comparison if only filtering some fields.");
  }
  // Field 1 is 'values', so this is the case where it is the only constraint given.
  if (any_ && constraints_ == 1 && lastField_ == 1) {
    error(ctx_, node_, "'values' parameter should be provided only when 'typeName' parameter is provided");
  }
  return type_;
}

// --- one field constraint ---

ZavuvivivuMember* templateField(Ctx* ctx, ZavuvivivuType* type, Node name) {
  WalkSite site(ctx);
  return getMember(site, type, nodeText(name), name, false, true);
}

void namedEqualityCheck(Ctx* ctx, Node op, ZavuvivivuType* type, ZavuvivivuMember* field, ZavuvivivuType* value) {
  if (type != ZavuvivivuType::dummyAnyListenerType && (field->type == nullptr || field->type->indexDimensions == 0)) {
    error(ctx, op, "Field " + fieldText(field->index, field) + ", of event type '" + typeNameOrNull(type) + "' cannot be indexed");
  }
  // Only the index test is waived for `any`; the value's type is checked for every template.
  conformanceCheck(ctx, op, type, field, value);
}

void orderingCheck(Ctx* ctx, Node op, ZavuvivivuType* ordered) {
  if (ordered != nullptr && !ordered->allowOrderingMatch()) {
    error(ctx, op, "Relational operators (<,>,<=,>=) are not permitted on fields of type '" + typeNameOrNull(ordered) + "'");
  }
}

void conformanceCheck(Ctx* ctx, Node op, ZavuvivivuType* type, ZavuvivivuMember* field, ZavuvivivuType* value) {
  WalkSite site(ctx);
  checkMemberIndexConformance(site, type, value, field, op);
}

// The two tests are independent, so both can report. Bounds are not widened: an integer low with a
// float high is a mismatch.
void rangeCheck(Ctx* ctx, Node op, ZavuvivivuType* bounded, ZavuvivivuType* low, ZavuvivivuType* high) {
  if (!isRangeType(bounded)) error(ctx, op, "range operator only works on floats, decimals, integers and strings");
  if (low != high) error(ctx, op, "mismatching types on LHS and RHS of range operator");
}

// --- coassignment ---

void coassign(Ctx* ctx, Node op, ZavuvivivuType* type, Node name, vqtl::BitSet& coassigned) {
  // Only 'as' inside an action declares a local, and it does so before the lookup that must find
  // it. In every other case the variable has to exist already.
  auto* actionScope = CHECKER_TOP(ctx, ActionScope);
  if (nodeText(op) == "as" && actionScope != nullptr) declareLocalVariable(ctx, name, type);
  ExpressionResult target = lookupIdentifierAsLHS(ctx, nodeText(name), name);
  const bool local = target.isLocal();
  // A failed lookup and a target that is neither local nor a monitor's both stop here, so the name
  // gets no annotation and uses up no coassignment number.
  if (target.member == nullptr || (!local && dynamic_cast<Monitor*>(target.dependent) == nullptr)) {
    error(ctx, name, "Can only coassign to local and monitor variables");
    return;
  }
  // A variable of type `any` takes every event type. After a mismatch the annotation is still
  // written.
  if (target.member->type != ZavuvivivuType::anyType && target.member->type != type) {
    error(ctx, name, "Mismatching types in coassignment");
  }
  ASTNode* annotation = meta(ctx, name);
  auto* listener = CHECKER_TOP(ctx, on);
  if (local && actionScope != nullptr && actionScope->oldStyleOn) {
    // The named action runs with its own locals: nothing coassigned is
    // readable there.
    annotation->index2 = -1;
  } else {
    // Coassignments are numbered per listener in the order met: 0, then 1, and so on. Monitor
    // variables take a number as well, but only locals are added to the readable set. Without a
    // listener the number is -1.
    if (local) coassigned.set(static_cast<unsigned>(target.member->index), true);
    annotation->index2 = listener != nullptr ? listener->coassignCount++ : -1;
  }
  annotation->index = static_cast<uint32_t>(target.member->index);
  annotation->result = target;
}

}  // namespace com::veloq::zavuvivivu::checker
