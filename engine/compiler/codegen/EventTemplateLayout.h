// EventTemplateLayout: one event template as the code generator lays it
// out for the engine: per indexable field of the template's type (the
// stand-in type with the fields typeName and values for a template over
// `any`), in member order, one match-kind byte, and the code and native
// values of the constrained fields' values in the same order. A field
// without a constraint is a wildcard.
//
// Beside it, the leaves and operator nodes of event-expression trees the
// rules build (EventTemplateLayout.cpp); every node comes from its class's
// pool and goes back there when its constructor throws.
//
// Thread safety: the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_EVENTTEMPLATELAYOUT_H
#define VQENGINE_COMPILER_CODEGEN_EVENTTEMPLATELAYOUT_H

#include <cstdint>
#include <vector>

#include "compiler/codegen/EventExpressionBuild.h"
#include "events/EventTemplateBaseNode.h"
#include "types/ZavuvivivuMember.h"
#include "vqtl/BitSet.h"

namespace com::veloq::zavuvivivu::codegen {

// The match-kind byte of one field constraint.
enum FieldMatchKind : uint8_t {
  kMatchWildcard = 0,
  kMatchEqual = 1,
  kMatchGreater = 2,
  kMatchLess = 3,
  kMatchGreaterEqual = 4,
  kMatchLessEqual = 5,
  // 6 + 2 x (low end inclusive) + (high end inclusive).
  kMatchRangeOpen = 6,
};

inline uint8_t rangeKind(bool lowInclusive, bool highInclusive) {
  return static_cast<uint8_t>(kMatchRangeOpen + 2 * (lowInclusive ? 1 : 0) + (highInclusive ? 1 : 0));
}

// One field constraint as eventFieldExpression delivers it.
template <class B>
struct FieldConstraint {
  BytecodeOpInfo entry;
  Code code;
  std::vector<typename B::Value> values;
  bool wildcard = false;
};

// The type whose members a template of annotated type is laid out over.
ZavuvivivuType* templateLookupType(ZavuvivivuType* annotated);
// The number of routing dimensions of lookup's index (0 without one).
unsigned indexSizeOf(ZavuvivivuType* lookup);
// The template-type entry of a template of annotated type: null for `any`.
ZavuvivivuEventType* templateTypeEntry(ZavuvivivuType* annotated);

template <class B>
class EventTemplateLayout {
 public:
  // Starts a template of annotated type (the any type for `any`) in build:
  // its type entry (null for `any`) is appended; every dimension wildcard.
  void begin(EventExpressionBuild<B>& build, ZavuvivivuType* annotated) {
    type = annotated;
    templateIndex = static_cast<int32_t>(build.info.templateTypes.count());
    build.info.templateTypes.add(templateTypeEntry(annotated));
    lookup_ = templateLookupType(annotated);
    const unsigned members = lookup_ != nullptr ? lookup_->numMembers() : 0;
    wildcardDimensions_.size(indexSizeOf(lookup_));
    for (unsigned d = 0; d < wildcardDimensions_.size(); ++d) wildcardDimensions_.set(d, true);
    constraints_.clear();
    constraints_.resize(members);
    constrained_.assign(members, false);
    wildcard = true;
  }

  // The constraint of member m (a later one on the same member replaces an
  // earlier one).
  void constrain(unsigned m, FieldConstraint<B>& c) {
    if (m >= constraints_.size()) return;
    constrained_[m] = true;
    if (!c.wildcard) {
      ZavuvivivuMember* member = lookup_->getMember(m);
      if (member != nullptr && member->routingIndex() < wildcardDimensions_.size()) {
        wildcardDimensions_.set(member->routingIndex(), false);
      }
    }
    wildcard = wildcard && c.wildcard;
    constraints_[m] = std::move(c);
  }

  // Lays the template out into build: per indexable member in order, the
  // constraint's value code, values and kind, or a wildcard kind; then the
  // template's wildcard dimensions.
  void finish(EventExpressionBuild<B>& build) {
    const int line = static_cast<int>(build.info.line);
    for (unsigned i = 0; i < constraints_.size(); ++i) {
      ZavuvivivuMember* member = lookup_->getMember(i);
      if (member == nullptr || !lookup_->isIndexable(member)) continue;
      if (constrained_[i]) {
        FieldConstraint<B>& c = constraints_[i];
        build.valueCode.append(c.code);
        build.values.insert(build.values.end(), c.values.begin(), c.values.end());
        build.matchKinds.addToEnd(c.entry);
      } else {
        build.matchKinds.addToEnd(BytecodeOpInfo::at(kMatchWildcard, static_cast<uint32_t>(line)));
      }
    }
    build.info.bitSets.add(wildcardDimensions_);
  }

  ZavuvivivuType* type = nullptr;
  int32_t templateIndex = 0;
  bool wildcard = true;

 private:
  ZavuvivivuType* lookup_ = nullptr;
  vqtl::BitSet wildcardDimensions_;
  std::vector<FieldConstraint<B>> constraints_;
  std::vector<bool> constrained_;
};

// Where a template leaf stands.
enum class LeafContext { kPlain, kUnmatched, kCompleted };

// The leaf of a template of type (the any type for `any`) with its
// template index and coassignment number; inside `completed` the owner
// learns of the completed template.
EventTemplateBaseNode* makeTemplateLeaf(ZavuvivivuTypeDependent* owner, ZavuvivivuType* type, bool wildcard,
                                        LeafContext context, int32_t templateIndex, int32_t coassignment);

// A top-level `all` over one template leaf: the repeating form of leaf,
// which is deleted, or leaf itself made repeating (a plain any leaf).
EventExpressionNode* makeRepeatingLeaf(EventExpressionNode* leaf);
// A top-level `all wait`: a repeating wait built from wait, which is
// deleted.
EventExpressionNode* makeRepeatingWait(EventExpressionNode* wait);

// The operator nodes; each takes its children (null children: null).
enum class OperatorKind { kFollowby, kOr, kXor, kAnd, kAll, kNot };
EventExpressionNode* makeOperator(OperatorKind kind, EventExpressionNode* a, EventExpressionNode* b);
EventExpressionNode* makeWithin(unsigned timerSlot, EventExpressionNode* child);
EventExpressionNode* makeWait(unsigned timerSlot);
EventExpressionNode* makeAt(unsigned patternSlot);

}  // namespace com::veloq::zavuvivivu::codegen

#endif
