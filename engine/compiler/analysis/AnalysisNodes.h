// AnalysisNodes: what the analysis walkers read of the checked tree: the
// compiler behind a walker, a node's annotation, line and the routine the
// checker attached to it, the type properties the escape analysis asks
// about, and whether a stretch of a walk met a recognition error.
//
// Thread safety: as the compilation whose tree is walked (one thread).
#ifndef VQENGINE_COMPILER_ANALYSIS_ANALYSISNODES_H
#define VQENGINE_COMPILER_ANALYSIS_ANALYSISNODES_H

#include <cstdint>

struct ANTLR3_BASE_RECOGNIZER_struct;
struct ANTLR3_BASE_TREE_struct;

namespace com::veloq::zavuvivivu {
class Compiler;
class ZavuvivivuAction;
class ZavuvivivuRoutine;
class ZavuvivivuType;
struct ASTNode;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::analysis {

using Recognizer = ANTLR3_BASE_RECOGNIZER_struct;
using Node = ANTLR3_BASE_TREE_struct;

// Keyword node types of the shared vocabulary the C++ here tests (the
// generated walkers name them only as quoted literals).
constexpr uint32_t kAsNode = 141;
constexpr uint32_t kSendNode = 186;
constexpr uint32_t kAllNode = 192;

// The compilation a walker reports to (its recogniser's user pointer).
Compiler* compilerOf(Recognizer* rec);
// The node's annotation, made on first use.
ASTNode* meta(Recognizer* rec, Node* node);
// The nested action the checker attached to a listener, listener-action or
// query-clause node; null when none (or no node, as while backtracking).
ZavuvivivuAction* nestedActionOf(Recognizer* rec, Node* node);
// The routine the checker attached to a call node; null when none.
ZavuvivivuRoutine* routineOf(Recognizer* rec, Node* node);
// The node's source line; 0 for none.
int32_t lineOf(Node* node);
// The node's type number; 0 for none.
uint32_t typeOf(Node* node);

// Type properties, as the analysis names them. A null type answers as the
// most cautious value would.
// Values hold no object references (integer, float, decimal, boolean).
bool holdsNoReferences(const ZavuvivivuType* type);
// Values are mutable objects a dictionary copies when they become keys.
bool copiedByValue(const ZavuvivivuType* type);
// Values may hold cyclic references.
bool mayBeCyclic(const ZavuvivivuType* type);
// The element type of a sequence, the value type of a dictionary; other
// containers (and null) are their own element: indexing what is neither
// yields the container's value.
const ZavuvivivuType* elementTypeOf(const ZavuvivivuType* container);

// Whether the walk met a recognition error, or failed a trial, since the
// watch was made: taken at a rule's start, asked at its end.
class ErrorWatch {
 public:
  explicit ErrorWatch(Recognizer* rec);
  bool clean() const;

 private:
  Recognizer* rec_;
  uint32_t errorsBefore_;
};

}  // namespace com::veloq::zavuvivivu::analysis

#endif
