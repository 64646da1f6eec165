// OperatorTyping: the checker's typing of ROZ operators, casts, indexing
// and the places that require comparable values or one given type.
//
// Operand types compare by identity; integer, float and decimal never mix in
// one operation of two operands. The operator table:
//
//   and or xor        integer boolean                  -> left type
//   not               integer boolean                  -> operand type
//   unary - +         integer float decimal            -> operand type
//   << >>             integer                          -> left type
//   +                 integer float decimal string     -> left type
//   - * /             integer float decimal            -> left type
//   %                 integer                          -> left type
//   < > <= >=         comparable types except boolean  -> boolean
//   = !=              comparable types                 -> boolean
//
// An operand without a type object (null) raises no error of its own here
// and is never looked into: it failed where it was checked. Every check
// gives its result type whatever it reported, so checking goes on.
//
// Thread safety: as TypeUse.
#ifndef VQENGINE_COMPILER_CHECKER_OPERATORTYPING_H
#define VQENGINE_COMPILER_CHECKER_OPERATORTYPING_H

#include <string>

#include "compiler/checker/CheckSite.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuType;

// Reports "Cannot use the '<op>' operator on <type>" unless type is integer,
// allowed1 or allowed2 (a null type is named "null type").
void unaryOperator(CheckSite& site, const std::string& op, ZavuvivivuType* type, CheckSite::Node* node,
                   ZavuvivivuType* allowed1, ZavuvivivuType* allowed2);

// Reports operands of different types, else a left type the operator does
// not take (allowed clear).
void binaryOperatorTypeCompatible(CheckSite& site, const std::string& op, ZavuvivivuType* left, ZavuvivivuType* right,
                                  CheckSite::Node* node, bool allowed);

// Reports a type that is not comparable where values are compared or used
// as keys ("the key of a dictionary", "a group by key", ...).
void assertComparable(CheckSite& site, ZavuvivivuType* type, const std::string& usage, CheckSite::Node* node);

// Reports "Need <expected> in <place> but got <actual>" when they differ.
void assertExpressionType(CheckSite& site, ZavuvivivuType* actual, ZavuvivivuType* expected, const std::string& place,
                          CheckSite::Node* node);

// The operators of two operands, by their place in the table.
enum class BinaryOperator { logical, shift, ordering, equality, plus, arithmetic, divide, modulo };

// Checks `left op right` (op as written, for messages) and gives its result
// type (the error type when an operand is null and the operator gives the
// left type).
ZavuvivivuType* checkBinaryOperator(CheckSite& site, BinaryOperator kind, const std::string& op, ZavuvivivuType* left,
                                    ZavuvivivuType* right, CheckSite::Node* node);

// The operators of one operand.
enum class UnaryOperator { logicalNot, minus, plus };

// Checks the operator on operand and gives its result type (the operand's).
ZavuvivivuType* checkUnaryOperator(CheckSite& site, UnaryOperator kind, const std::string& op, ZavuvivivuType* operand,
                                   CheckSite::Node* node);

// A cast of operand to target: legal when exactly one of them is `any`;
// else "Trying to cast <operand> to <target>" at typeNode. Silent when
// either type is null.
void checkCast(CheckSite& site, ZavuvivivuType* target, ZavuvivivuType* operand, CheckSite::Node* typeNode);

// The type of container[index] (dictionary value or sequence element), with
// "using a <index> index for a <container>" or "<container> does not support
// array access" at node; Compiler::errorType when the container is not
// indexable or null (a null container raises nothing here).
ZavuvivivuType* checkIndexing(CheckSite& site, ZavuvivivuType* container, ZavuvivivuType* index,
                              CheckSite::Node* node);

}  // namespace com::veloq::zavuvivivu

#endif
