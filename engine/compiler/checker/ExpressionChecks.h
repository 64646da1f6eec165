// ExpressionChecks: what the semantic checker's expression, call, lvalue
// and literal rules do at each node, in C++ beside the rules: the typing of
// operators (through OperatorTyping), names, member access, indexing, casts,
// literals as anonymous constants of the owner, calls of every kind, `new`,
// value checks and assignment targets; the node annotations and re-typings
// the later passes read; group-key detection in aggregate projections.
//
// WalkSite is the CheckSite of a running walk: errors go through the
// walk's suppression, the owner is the TopLevelScope's.
//
// Every routine gives its result also after an error (the error type where
// nothing better is known), so checking goes on; an operand or container
// without a type object raises nothing further and is never looked into.
//
// Thread safety: one walk on one thread (CheckerSupport.h).
#ifndef VQENGINE_COMPILER_CHECKER_EXPRESSIONCHECKS_H
#define VQENGINE_COMPILER_CHECKER_EXPRESSIONCHECKS_H

#include <cstdint>

#include "compiler/checker/CheckSite.h"
#include "compiler/checker/CheckerSupport.h"
#include "compiler/checker/OperatorTyping.h"
#include "runtime/ZavuvivivuValue.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {
class AggregateFamilyView;
class ZavuvivivuRoutine;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::checker {

class WalkSite : public CheckSite {
 public:
  explicit WalkSite(Ctx* ctx) : ctx_(ctx) {}
  void error(CheckSite::Node* node, const std::string& message) override;
  ZavuvivivuTypeDependent* owner() const override;
  bool inMemberDeclaration() const override;
  bool fromPackage() const override;

 private:
  Ctx* ctx_;
};

// --- expression entry and exit ---

// Whether the expression beginning now is the callee of the innermost call
// (clearing that call's pending flag).
bool takeCallee(Ctx* ctx);
// Marks start as no group key, then, inside an aggregate projection, finds
// the group-by key the subtree is written as; true when it is one.
bool beginExpression(Ctx* ctx, Node start);
// Stores r on start, re-types a group key, and suppresses the statement's
// further errors when r's type is the error type.
void endExpression(Ctx* ctx, Node start, const ExpressionResult& r, bool groupKey);

// --- the alternatives of `expression` ---
// Each writes the alternative's result into out.

void binaryExpression(ExpressionResult& out, Ctx* ctx, Node op, BinaryOperator kind, ZavuvivivuType* left,
                      ZavuvivivuType* right);
void unaryExpression(ExpressionResult& out, Ctx* ctx, Node op, UnaryOperator kind, ZavuvivivuType* operand);
// A literal in an expression: an anonymous constant of the owner.
void constantResult(ExpressionResult& out, Ctx* ctx, ZavuvivivuValue value, ZavuvivivuType* type);
void castExpression(ExpressionResult& out, Ctx* ctx, Node cast, Node typeNode, ZavuvivivuType* target,
                    ZavuvivivuType* operand);
void memberAccess(ExpressionResult& out, Ctx* ctx, Node dot, const ExpressionResult& inner, Node name, bool callee);
void indexExpression(ExpressionResult& out, Ctx* ctx, Node bracket, ZavuvivivuType* container, ZavuvivivuType* index);
void nameExpression(ExpressionResult& out, Ctx* ctx, Node name, bool fromRoot, bool callee);
// A value of type.
void valueOf(ExpressionResult& out, ZavuvivivuType* type);

// The type of a value expression, reporting what is not a value.
ZavuvivivuType* instanceType(Ctx* ctx, Node first, const ExpressionResult& e);

// --- calls ---

// What the callee of a call turned out to be, decided before its arguments.
struct CallKind {
  enum Kind { none, constructor, aggregate, routine, dynamic } kind = none;
  AggregateFamilyView* family = nullptr;
};
CallKind callKind(Ctx* ctx, Node call, const ExpressionResult& callee);
// The call's result once its arguments are checked.
ExpressionResult callResult(Ctx* ctx, Node call, const ExpressionResult& callee, const CallKind& kind,
                            const vqtl::Vector<ZavuvivivuType*>& argTypes);
// The type a `new` makes.
ZavuvivivuType* defaultConstructed(Ctx* ctx, Node newNode, ZavuvivivuType* type);

// --- literals ---

// The value of a number literal node (under a unary minus when negated).
ZavuvivivuValue integerValue(Ctx* ctx, Node literal, bool negated);
ZavuvivivuValue floatValue(Ctx* ctx, Node literal, bool negated);
ZavuvivivuValue decimalValue(Ctx* ctx, Node literal, bool negated);
ZavuvivivuValue stringValue(Ctx* ctx, Node literal);

// --- assignment targets ---

ZavuvivivuType* lvalueMember(Ctx* ctx, Node name, ZavuvivivuType* objectType);
ZavuvivivuType* lvalueEntry(Ctx* ctx, Node bracket, ZavuvivivuType* container, ZavuvivivuType* index);
// A plain name; *localIndex becomes its index when it is a local.
ZavuvivivuType* lvalueName(Ctx* ctx, Node name, int32_t* localIndex);
ZavuvivivuType* notAnLvalue(Ctx* ctx, Node first);
// The target's exit: suppresses the statement's further errors after an
// error type.
void endLvalue(Ctx* ctx, ZavuvivivuType* type);

}  // namespace com::veloq::zavuvivivu::checker

#endif
