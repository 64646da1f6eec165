// ParserSupport: the only door from the generated ROZ parser's rule actions
// into the compiler. Rules report their own problems, keep the damage frames
// through which a broken declaration drops out of the tree, guard recursive
// constructs against unbounded nesting, and reach the code source being
// compiled, all through these functions.
//
// Every function finds the owning Compiler through the user pointer of the
// recogniser's shared state, which Compiler sets when it creates the parser.
// A parser made without a Compiler (user pointer null) gets no-ops: nothing
// is recorded, frames are not kept and nesting is not limited.
//
// Thread safety: a parser and its Compiler are used by one thread at a time;
// these functions add no locking.
#ifndef VQENGINE_COMPILER_PARSERSUPPORT_H
#define VQENGINE_COMPILER_PARSERSUPPORT_H

#include <string>

// The generated parser's context and the runtime's token and tree records.
struct EngineProgramParser_Ctx_struct;
struct ANTLR3_COMMON_TOKEN_struct;
struct ANTLR3_BASE_TREE_struct;

namespace com::veloq::zavuvivivu {

class Compiler;

// The Compiler that owns the parse, or null for a parser made without one.
Compiler* compilerOf(EngineProgramParser_Ctx_struct* parser);

// Records one problem of a parser rule at the token's line and position in
// line (syntax = true). An error damages the innermost open damage frame.
// Nothing is recorded once the text was refused for nesting too deep.
// Does not look at the backtracking level: a rule that must stay silent while
// a syntactic predicate is tried tests BACKTRACKING itself.
void problem(EngineProgramParser_Ctx_struct* parser, ANTLR3_COMMON_TOKEN_struct* token, const char* message,
             bool isError);
void problem(EngineProgramParser_Ctx_struct* parser, ANTLR3_COMMON_TOKEN_struct* token, const std::string& message,
             bool isError);

// Damage frames of the eight framed rules: open when the rule starts; close
// with the rule's result tree when it ends without a pending syntax error.
// When the frame was damaged, *tree becomes null so the declaration vanishes.
// A rule that ends by raising an error leaves its frame open; the next close
// of an enclosing framed rule pops it.
void openDamage(EngineProgramParser_Ctx_struct* parser);
void closeDamage(EngineProgramParser_Ctx_struct* parser, ANTLR3_BASE_TREE_struct** tree);

// Deepest nesting of guarded constructs (a block, an "else", a type argument,
// a bracket: one level each) that a parse accepts.
inline constexpr unsigned kMaxParseNesting = 1000;

// Guards one level of nesting for the life of the rule invocation that
// declares it; declare it in the rule's @declarations action so that every
// exit (including memoised early returns) leaves the level:
//
//   block
//   @declarations { NestingGuard nestingGuard(ctx); }
//     : LCURLY statement* RCURLY ...
//
// Entering level kMaxParseNesting + 1 records the error problem
// "Nesting too deep: more than 1000 levels" once per compilation (at the token ahead, even while
// backtracking) and refuses the rest of the text: the token stream moves to
// its end so every open rule unwinds without recursing further, and the
// syntax errors and rule problems of that unwinding are not reported, and the
// parse yields no tree. Cheap: a counter.
class NestingGuard {
 public:
  explicit NestingGuard(EngineProgramParser_Ctx_struct* parser);
  ~NestingGuard();
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  Compiler* compiler_;
};

// Whether the token was made up by the recogniser's error recovery (a
// missing token it inserted) rather than read from the source: such a token
// has no place in the text (start index 0).
bool madeByRecovery(ANTLR3_COMMON_TOKEN_struct* token);

// --- names and reserved words in rule actions (70-names.g, 85-keywords.g) ---

// The text of a tree node or token as rule actions quote it, or absent for
// none (no node, as while backtracking, when rules build no tree) or one
// without text. Valid while the token stream's string factory lives.
const char* grammarText(ANTLR3_BASE_TREE_struct* node, const char* absent = "(null)");
const char* grammarText(ANTLR3_COMMON_TOKEN_struct* token, const char* absent = "(null)");

// The warning, after the quoted word, for a word reserved for possible
// language features (and for "join") used as a name.
constexpr char kSoftReservedWordWarning[] =
    " may become a language feature in future versions of ROZ, so it is recommended to avoid it for clarity.";

// Records the problem of a reserved word used as a name: the word's text in
// double quotes (the word "(null)" for a token without text), then suffix.
void reservedWordProblem(EngineProgramParser_Ctx_struct* parser, ANTLR3_COMMON_TOKEN_struct* word, const char* suffix,
                         bool isError);

}  // namespace com::veloq::zavuvivivu

#endif
