// EmbeddedEventExpressionGenerator: the walk of an embedded event
// expression's syntax tree into the engine's listener structure: the root
// node of the node tree (each node from its class's pool), and the tables
// the expression copies afterwards: per template its event type, match
// volume and set of open indexable fields; per `wait`/`within` timer its
// duration; per coassignment its name and event type; per `?` parameter
// its setter and type.
//
//   EmbeddedEventExpressionGenerator g;
//   g.initialize(context);
//   EventExpressionNode* root = g.eventExpression(tree);   // throws
//   ... take the tables ...
//   g.success();       // the consumer now owns names, volumes and setters
//
// Numbering follows the walk, operands left to right and depth first:
// template k names entry k of volumes, templateTypes and
// templateWildcardFields; coassignment slot s entry s of coassignmentNames
// and coassignmentTypes (-1 for a template without one); parameter p entry
// p of setters and parameterTypes; timer slot t entry t of
// timerDurations. The timer of a `within` is numbered after its operand.
//
// Failures are exceptions (ZavuvivivuException, CompilerException, or the
// runtime's recognition errors for a tree of an unexpected shape); the
// generator is then destroyed without success, which frees every partial
// result it still owns. A template over an event type without a match
// index has no volume; constraining one of its fields is refused.
//
// Included only by this folder's sources (it brings in the ANTLR 2
// runtime).
//
// Thread safety: one parse on one thread, under the name store's write
// lock held by the caller.
#ifndef VQENGINE_JAVA_EXPRESSIONS_EMBEDDEDEVENTEXPRESSIONGENERATOR_H
#define VQENGINE_JAVA_EXPRESSIONS_EMBEDDEDEVENTEXPRESSIONGENERATOR_H

#include <antlr/AST.hpp>
#include <antlr/TreeParser.hpp>

#include <cstdint>

#include "EmbeddedEventExpressionGeneratorTokenTypes.hpp"
#include "events/TimePattern.h"
#include "runtime/ZavuvivivuValue.h"
#include "vqtl/BitSet.h"
#include <unordered_set>
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class Context;
class EventExpressionNode;
class HyperVolume;
class NamedObject;
class PreparedEventExpressionSetter;
class ZavuvivivuEvent;
class ZavuvivivuEventType;
class ZavuvivivuMember;
class ZavuvivivuString;
class ZavuvivivuType;

class EmbeddedEventExpressionGenerator : public antlr::TreeParser, public EmbeddedEventExpressionGeneratorTokenTypes {
 public:
  using Tree = antlr::RefAST;

  // One `at` timer's pattern and whether its day-of-week and day-of-month
  // fields held a "*".
  struct TimePatternInfo : TimePatternBase {
    bool dowWildcard = false;
    bool domWildcard = false;
  };

  EmbeddedEventExpressionGenerator();
  // Frees what is still owned: string and location literals, coassignment
  // names, volumes, setters (after success only the literals).
  ~EmbeddedEventExpressionGenerator() override;

  void initialize(Context& context);
  // The root node of the whole tree (owned by the caller).
  EventExpressionNode* eventExpression(Tree tree);
  // Hands the names, the volumes and the setters over to the consumer.
  void success();

  // The walk builds no tree: always empty.
  antlr::RefAST getAST() override { return antlr::RefAST(); }
  // The vocabulary shared with the parser.
  int getNumTokens() const override;
  const char* getTokenName(int type) const override;
  const char* const* getTokenNames() const override;

  // --- results (read by the consumer before success) ---
  vqtl::Vector<const char*> coassignmentNames;
  vqtl::Vector<ZavuvivivuEventType*> coassignmentTypes;
  vqtl::Vector<HyperVolume*> volumes;
  vqtl::Vector<ZavuvivivuEventType*> templateTypes;
  vqtl::Vector<double> timerDurations;
  vqtl::Vector<TimePatternInfo> timePatterns;
  vqtl::Vector<PreparedEventExpressionSetter*> setters;
  vqtl::Vector<ZavuvivivuType*> parameterTypes;
  vqtl::Vector<vqtl::BitSet> templateWildcardFields;

 private:
  EventExpressionNode* eventExpressionTree(Tree tree);
  EventExpressionNode* onAllOptimisation(Tree tree);
  EventExpressionNode* eventTemplateCoassign(Tree tree);
  EventExpressionNode* unmatchedOrCompleted(Tree tree, bool& flag);
  EventExpressionNode* timer(Tree tree);
  // A `within`/`wait` duration: its slot, with the float or, for a
  // parameter, a placeholder 0.0 and a timer setter.
  unsigned timerSlot(Tree durationOrNull);
  EventExpressionNode* at(Tree tree);
  // One time field's mask; wildcard tells whether it held a "*".
  uint64_t atField(Tree tree, unsigned size, unsigned first, const char* name, bool& wildcard);
  ZavuvivivuEventType* eventTemplate(Tree tree);
  ZavuvivivuEventType* typeidentifier(Tree tree);
  NamedObject* identifier(Tree tree);

  // --- field expressions ---
  void eventFieldExpression(Tree tree, HyperVolume* volume, ZavuvivivuEventType* type, unsigned position);
  // A field expression by position (member is the type's field there) or
  // by name (refused for a name that is no data member or named twice).
  void positionalEventField(Tree tree, HyperVolume* volume, ZavuvivivuMember* member);
  void namedEventField(Tree tree, HyperVolume* volume, ZavuvivivuEventType* type);
  // The wildcard, range or comparison the field expression's root names,
  // operand the node after the field's name (if any).
  void fieldConstraint(Tree tree, Tree operand, HyperVolume* volume, ZavuvivivuMember* member);
  void wildcard(HyperVolume* volume, ZavuvivivuMember* member);
  void relational(Tree root, Tree operand, HyperVolume* volume, ZavuvivivuMember* member);
  void range(Tree lower, HyperVolume* volume, ZavuvivivuMember* member);
  void rangeBound(Tree bound, HyperVolume* volume, ZavuvivivuMember* member);
  void addParameter(PreparedEventExpressionSetter* setter, ZavuvivivuType* type);

  // --- checks and lookups ---
  ZavuvivivuMember* getMember(ZavuvivivuEventType* type, const char* name);
  void checkExactField(ZavuvivivuMember* member);
  void checkOrderingField(ZavuvivivuMember* member);
  void checkRangeField(ZavuvivivuMember* member);
  void checkWildcardField(ZavuvivivuMember* member);
  void wildcardField(HyperVolume* volume, ZavuvivivuMember* member);
  // The comparisons of a checked field with a literal operand: each logs
  // its DEBUG line and applies the comparison to the field's dimension of
  // volume; an exact match also counts the field as set.
  void exactMatchField(HyperVolume& volume, ZavuvivivuMember* member, ZavuvivivuValue operand);
  void lessThanMatchField(HyperVolume& volume, ZavuvivivuMember* member, ZavuvivivuValue operand);
  void lessThanEqualMatchField(HyperVolume& volume, ZavuvivivuMember* member, ZavuvivivuValue operand);
  void greaterThanMatchField(HyperVolume& volume, ZavuvivivuMember* member, ZavuvivivuValue operand);
  void greaterThanEqualMatchField(HyperVolume& volume, ZavuvivivuMember* member, ZavuvivivuValue operand);
  void markConstrained(ZavuvivivuMember* member);
  // The current template's volume for a constraint on member; refuses a
  // type without a match index.
  HyperVolume& constrainedVolume(HyperVolume* volume, ZavuvivivuMember* member);

  // --- literals ---
  ZavuvivivuValue literal(Tree tree, ZavuvivivuMember* member);
  double floatLiteral(Tree tree);
  int64_t integerLiteral(Tree tree);
  ZavuvivivuEvent* location(Tree tree);

  unsigned char fieldSet[32] = {};
  int32_t templateNodeCount = 0;
  uint32_t currentVolumeIndex = 0;
  vqtl::Vector<ZavuvivivuString*> stringLiterals;
  vqtl::Vector<ZavuvivivuEvent*> locationLiterals;
  bool namedFieldSeen = false;
  std::unordered_set<uint32_t> referencedMembers;
  bool inUnmatched = false;
  bool inCompleted = false;
  bool wildcardTemplate = true;
  vqtl::BitSet wildcardFields;
  Context* context = nullptr;
  ZavuvivivuEventType* currentType_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu

#endif
