/*
 * Decides whether operators, casts and indexing accept their operand types, and which type
 * results. Errors go to the CheckSite passed in, and the check functions still return a type
 * afterwards so that the caller can go on. checkBinaryOperator and checkUnaryOperator pick the
 * permitted types and leave the reporting to the helpers above them. Types are compared by
 * pointer, so there is no implicit conversion, and a null type stands for an operand that already
 * failed.
 */
#include "compiler/checker/OperatorTyping.h"

#include "compiler/Compiler.h"
#include "compiler/checker/TypeUse.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

namespace {

ZavuvivivuType* errorType() { return static_cast<ZavuvivivuType*>(Compiler::errorType); }

// Compares identity, so a type matches just when it is the very object listed.
bool isOneOf(const ZavuvivivuType* type, std::initializer_list<const ZavuvivivuType*> types) {
  for (const ZavuvivivuType* t : types) {
    if (type == t) return true;
  }
  return false;
}

}  // namespace

void unaryOperator(CheckSite& site, const std::string& op, ZavuvivivuType* type, CheckSite::Node* node,
                   ZavuvivivuType* allowed1, ZavuvivivuType* allowed2) {
  // Integer is accepted for every operator that comes here. The null test comes first because
  // allowed2 may itself be null, and a null type would otherwise match it and pass.
  if (type != nullptr && (type == ZavuvivivuType::integerType || type == allowed1 || type == allowed2)) return;
  site.error(node, "Cannot use the '" + op + "' operator on " + typeNameOrNull(type));
}

// The caller works out allowed from the left type alone; the equality test here is what holds the
// right operand to the same rule. For integer + float, allowed is true, yet the pair is reported
// because the types differ.
void binaryOperatorTypeCompatible(CheckSite& site, const std::string& op, ZavuvivivuType* left, ZavuvivivuType* right,
                                  CheckSite::Node* node, bool allowed) {
  if (left != right) {
    site.error(node, "Cannot use the '" + op + "' operator on " + typeNameOrNull(left) + " and " +
                         typeNameOrNull(right) + ", only on values of the same type");
  }
  if (!allowed) site.error(node, "Cannot use the '" + op + "' operator on " + typeNameOrNull(left));
}

void assertComparable(CheckSite& site, ZavuvivivuType* type, const std::string& usage, CheckSite::Node* node) {
  // A null type passes silently.
  if (type != nullptr && !type->isComparable) {
    site.error(node, "It is illegal to use a " + type->getFullName() + " as " + usage);
  }
}

void assertExpressionType(CheckSite& site, ZavuvivivuType* actual, ZavuvivivuType* expected, const std::string& place,
                          CheckSite::Node* node) {
  // Exact identity is required: an integer where a float is expected is an error.
  if (actual != expected) {
    site.error(node, "Need " + getTypeStringIA(expected) + " in " + place + " but got " + getTypeStringIA(actual));
  }
}

// Comparisons yield boolean whatever their operands are, and the other kinds yield the left type,
// even after an error. So string % string is reported but still typed string, while integer <
// integer gives boolean.
ZavuvivivuType* checkBinaryOperator(CheckSite& site, BinaryOperator kind, const std::string& op, ZavuvivivuType* left,
                                    ZavuvivivuType* right, CheckSite::Node* node) {
  const bool comparison = kind == BinaryOperator::ordering || kind == BinaryOperator::equality;
  // An operand that failed was reported where it failed.
  if (left == nullptr || right == nullptr) return comparison ? ZavuvivivuType::boolType : errorType();
  // Stays false for a kind that no case handles, so such an operator would be reported rather than
  // let through.
  bool allowed = false;
  switch (kind) {
    case BinaryOperator::logical:
      allowed = isOneOf(left, {ZavuvivivuType::boolType, ZavuvivivuType::integerType});
      break;
    case BinaryOperator::shift:
    case BinaryOperator::modulo:
      allowed = left == ZavuvivivuType::integerType;
      break;
    case BinaryOperator::ordering:
      // Boolean is shut out of ordering here but not out of equality below, where isComparable
      // alone decides.
      allowed = left->isComparable && left != ZavuvivivuType::boolType;
      break;
    case BinaryOperator::equality:
      allowed = left->isComparable;
      break;
    // Plus is split from the other arithmetic kinds because it also takes strings.
    case BinaryOperator::plus:
      allowed = isOneOf(left, {ZavuvivivuType::integerType, ZavuvivivuType::floatType, ZavuvivivuType::decimalType,
                               ZavuvivivuType::stringType});
      break;
    case BinaryOperator::arithmetic:
    case BinaryOperator::divide:
      allowed = isOneOf(left, {ZavuvivivuType::integerType, ZavuvivivuType::floatType, ZavuvivivuType::decimalType});
      break;
  }
  binaryOperatorTypeCompatible(site, op, left, right, node, allowed);
  return comparison ? ZavuvivivuType::boolType : left;
}

ZavuvivivuType* checkUnaryOperator(CheckSite& site, UnaryOperator kind, const std::string& op, ZavuvivivuType* operand,
                                   CheckSite::Node* node) {
  if (operand == nullptr) return errorType();
  // Logical not takes boolean or integer; the other unary kinds take integer, float or decimal.
  // Integer is not passed because unaryOperator accepts it by itself.
  if (kind == UnaryOperator::logicalNot) {
    unaryOperator(site, op, operand, node, ZavuvivivuType::boolType, nullptr);
  } else {
    unaryOperator(site, op, operand, node, ZavuvivivuType::floatType, ZavuvivivuType::decimalType);
  }
  return operand;
}

void checkCast(CheckSite& site, ZavuvivivuType* target, ZavuvivivuType* operand, CheckSite::Node* typeNode) {
  if (target == nullptr || operand == nullptr) return;
  const bool fromAny = operand == ZavuvivivuType::anyType;
  const bool toAny = target == ZavuvivivuType::anyType;
  // A cast is legal when exactly one side is any. Any to integer and integer to any pass; integer
  // to float and any to any are both reported.
  if (fromAny != toAny) return;
  site.error(typeNode, "Trying to cast " + operand->getFullName() + " to " + target->getFullName());
}

ZavuvivivuType* checkIndexing(CheckSite& site, ZavuvivivuType* container, ZavuvivivuType* index,
                              CheckSite::Node* node) {
  if (container == nullptr) return errorType();
  // Stays quiet for a null index, since that operand failed earlier.
  auto wrongIndex = [&] {
    if (index != nullptr) {
      site.error(node, "using a " + index->getFullName() + " index for a " + container->getFullName());
    }
  };
  if (auto* dictionary = dynamic_cast<ZavuvivivuDictionaryType*>(container)) {
    // A dictionary keyed by any takes every index type; otherwise the index must be the key type
    // itself. A wrong index still gives the value type: a float index into a dictionary from
    // string to integer reports one error and yields integer.
    if (dictionary->getKeyType() != ZavuvivivuType::anyType && index != dictionary->getKeyType()) wrongIndex();
    return dictionary->getValueType();
  }
  if (auto* sequence = dynamic_cast<ZavuvivivuSequenceType*>(container)) {
    if (index != ZavuvivivuType::integerType) wrongIndex();
    return sequence->getElementType();
  }
  // Reached when the container is neither a dictionary nor a sequence; no element type is known,
  // so the error type is the result.
  site.error(node, container->getFullName() + " does not support array access");
  return errorType();
}

}  // namespace com::veloq::zavuvivivu
