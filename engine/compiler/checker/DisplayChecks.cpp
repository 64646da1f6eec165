/*
 * Settles the type of a display while its entries are walked. The type starts as the answer of
 * expectedDisplayType, possibly null, and goes through sequenceElement or dictionaryEntry for one
 * entry after another; the returned type must be passed to the next call, since the first entry
 * may decide it. endDisplay then stores the outcome on the display's node. A mismatched entry is
 * reported but leaves the type as it was. anyDisplay stands apart and compares one value with a
 * named type.
 */
#include "compiler/checker/DisplayChecks.h"

#include <string>

#include "compiler/checker/CheckerScopes.h"
#include "compiler/checker/ExpressionChecks.h"
#include "compiler/checker/TypeUse.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::checker {

ZavuvivivuType* expectedDisplayType(Ctx* ctx, bool dictionary) {
  auto* assignment = CHECKER_TOP(ctx, assignment);
  if (assignment == nullptr || assignment->targetType == nullptr) return nullptr;
  // The display's own expression frame is open: one more than when the
  // assignment began.
  const ANTLR3_UINT32 whole = (assignment->inExpression ? 1u : 0u) + 1u;
  // An assignment begun outside an expression gives whole = 1, one begun inside gives 2. A display
  // nested in a larger right-hand side is deeper than that, so the target says nothing about its
  // type.
  if (CHECKER_DEPTH(ctx, expression) != whole) return nullptr;
  ZavuvivivuType* target = assignment->targetType;
  // Unwrapping one level is enough, because optionalOf refuses an optional inside an optional.
  if (auto* optional = dynamic_cast<ZavuvivivuOptionalType*>(target)) target = optional->getElementType();
  if (dictionary) return dynamic_cast<ZavuvivivuDictionaryType*>(target) != nullptr ? target : nullptr;
  return dynamic_cast<ZavuvivivuSequenceType*>(target) != nullptr ? target : nullptr;
}

ZavuvivivuType* sequenceElement(Ctx* ctx, ZavuvivivuType* type, Node first, ZavuvivivuType* element) {
  // A bad first element makes the display's type errorType() rather than a sequence of it; later
  // elements then leave at the cast below without further reports.
  if (type == nullptr) return isErrorType(element) ? errorType() : sequenceOf(ctx, element);
  auto* sequence = dynamic_cast<ZavuvivivuSequenceType*>(type);
  if (sequence == nullptr) return type;
  ZavuvivivuType* expected = sequence->getElementType();
  // Types are compared by address and nothing is converted: an integer in a sequence of float is
  // reported, while a sequence of any takes every element.
  if (expected != ZavuvivivuType::anyType && expected != element) {
    error(ctx, first, "trying to initialise an element of " + getTypeStringIA(type) + " with " +
                          getTypeStringIA(element) + " expression");
  }
  return type;
}

ZavuvivivuType* dictionaryEntry(Ctx* ctx, ZavuvivivuType* type, Node keyFirst, ZavuvivivuType* key, Node valueFirst,
                                ZavuvivivuType* value) {
  if (type == nullptr) {
    return isErrorType(key) || isErrorType(value) ? errorType() : dictionaryOf(ctx, key, value, keyFirst);
  }
  auto* dictionary = dynamic_cast<ZavuvivivuDictionaryType*>(type);
  if (dictionary == nullptr) return type;
  // Key and value are tested separately, so one entry can give two reports.
  if (dictionary->getKeyType() != ZavuvivivuType::anyType && dictionary->getKeyType() != key) {
    error(ctx, keyFirst, "trying to initialise a key of " + getTypeStringIA(type) + " with " + getTypeStringIA(key) +
                             " expression");
  }
  if (dictionary->getValueType() != ZavuvivivuType::anyType && dictionary->getValueType() != value) {
    error(ctx, valueFirst, "trying to initialise an item of " + getTypeStringIA(type) + " with " +
                               getTypeStringIA(value) + " expression");
  }
  return type;
}

ZavuvivivuType* endDisplay(Ctx* ctx, Node display, ZavuvivivuType* type, bool dictionary) {
  if (type == nullptr) {
    error(ctx, display, dictionary ? "Trying to create a dictionary of unknown type, use 'new dictionary<key type, "
                                     "value type>' to disambiguate"
                                   : "Trying to create a sequence of unknown type, use 'new sequence<element type>' "
                                     "to disambiguate");
  }
  ASTNode* annotation = meta(ctx, display);
  ZavuvivivuTypeDependent* owner = WalkSite(ctx).owner();
  if (owner != nullptr && !isErrorType(type)) annotation->index = owner->addPeerType(type);
  annotation->result = ExpressionResult(type, true);
  return type;
}

void anyDisplay(Ctx* ctx, Node typeFirst, ZavuvivivuType* named, Node valueFirst, const ExpressionResult& value) {
  ZavuvivivuType* type = instantiable(ctx, named, typeFirst);
  // Exactly the type: neither any nor an optional takes another one here.
  if (value.type != type) {
    error(ctx, valueFirst, "Trying to initialise an any naming type \"" + typeNameOrNull(type) + "\" with " +
                               getTypeStringIA(value.type) + " expression");
  }
}

}  // namespace com::veloq::zavuvivivu::checker
