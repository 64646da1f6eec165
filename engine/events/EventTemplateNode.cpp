/*
 * Builds the matched base nodes and the unmatched and completed leaves. A fresh node gets its
 * slots from the caller, while its constructor fixes the kind (MATCHED, UNMATCHED or COMPLETED)
 * and the first boolean, which is true in the wildcard classes. A copy passes source and listener
 * down to EventTemplateBaseNode and chooses no kind or flag itself. Construction is traced last,
 * with a null source for a fresh node and the source's address for a copy.
 */
#include "events/EventTemplateNode.h"

namespace com::veloq::zavuvivivu {

// EventTemplateNode and RepeatingEventTemplateNode are both built through here and so trace under
// this base's name. The name is passed in because a virtual evaluateName() call would not reach
// the leaf's override while its base is still under construction.
MatchedEventTemplateBaseNode::MatchedEventTemplateBaseNode(int32_t templateSlot, int32_t coassignSlot)
    : EventTemplateBaseNode(templateSlot, coassignSlot, MATCHED, false, false) {
  traceConstruction("MatchedEventTemplateBaseNode", "MatchedEventTemplateBaseNode", nullptr, nullptr);
}

// Taking the base type as source lets a repeating leaf be built from a plain one.
MatchedEventTemplateBaseNode::MatchedEventTemplateBaseNode(const MatchedEventTemplateBaseNode& source,
                                                           EventExpression* listener)
    : EventTemplateBaseNode(source, listener) {
  traceConstruction("MatchedEventTemplateBaseNode", "MatchedEventTemplateBaseNode", &source, listener);
}

MatchedWildcardEventTemplateBaseNode::MatchedWildcardEventTemplateBaseNode(int32_t templateSlot, int32_t coassignSlot)
    : EventTemplateBaseNode(templateSlot, coassignSlot, MATCHED, true, false) {
  traceConstruction("MatchedWildcardEventTemplateBaseNode", "MatchedWildcardEventTemplateBaseNode", nullptr, nullptr);
}

// Accepts either matched wildcard leaf, but no leaf that may have a volume: those derive from the
// other matched base.
MatchedWildcardEventTemplateBaseNode::MatchedWildcardEventTemplateBaseNode(
    const MatchedWildcardEventTemplateBaseNode& source, EventExpression* listener)
    : EventTemplateBaseNode(source, listener) {
  traceConstruction("MatchedWildcardEventTemplateBaseNode", "MatchedWildcardEventTemplateBaseNode", &source, listener);
}

UnmatchedEventTemplateNode::UnmatchedEventTemplateNode(int32_t templateSlot, int32_t coassignSlot)
    : ConcreteLeaf(templateSlot, coassignSlot, UNMATCHED, false, false) {
  traceConstruction(kEvaluateName, kEvaluateName, nullptr, nullptr);
}

// Unlike the matched classes, the source must be this very class, so copying cannot turn one kind
// of leaf into another.
UnmatchedEventTemplateNode::UnmatchedEventTemplateNode(const UnmatchedEventTemplateNode& source,
                                                       EventExpression* listener)
    : ConcreteLeaf(source, listener) {
  traceConstruction(kEvaluateName, kEvaluateName, &source, listener);
}

UnmatchedWildcardEventTemplateNode::UnmatchedWildcardEventTemplateNode(int32_t templateSlot, int32_t coassignSlot)
    : ConcreteLeaf(templateSlot, coassignSlot, UNMATCHED, true, false) {
  traceConstruction(kEvaluateName, kEvaluateName, nullptr, nullptr);
}

UnmatchedWildcardEventTemplateNode::UnmatchedWildcardEventTemplateNode(
    const UnmatchedWildcardEventTemplateNode& source, EventExpression* listener)
    : ConcreteLeaf(source, listener) {
  traceConstruction(kEvaluateName, kEvaluateName, &source, listener);
}

CompletedEventTemplateNode::CompletedEventTemplateNode(int32_t templateSlot, int32_t coassignSlot)
    : ConcreteLeaf(templateSlot, coassignSlot, COMPLETED, false, false) {
  traceConstruction(kEvaluateName, kEvaluateName, nullptr, nullptr);
}

CompletedEventTemplateNode::CompletedEventTemplateNode(const CompletedEventTemplateNode& source,
                                                       EventExpression* listener)
    : ConcreteLeaf(source, listener) {
  traceConstruction(kEvaluateName, kEvaluateName, &source, listener);
}

// Differs from CompletedEventTemplateNode only in passing true for the first boolean.
CompletedWildcardEventTemplateNode::CompletedWildcardEventTemplateNode(int32_t templateSlot, int32_t coassignSlot)
    : ConcreteLeaf(templateSlot, coassignSlot, COMPLETED, true, false) {
  traceConstruction(kEvaluateName, kEvaluateName, nullptr, nullptr);
}

CompletedWildcardEventTemplateNode::CompletedWildcardEventTemplateNode(
    const CompletedWildcardEventTemplateNode& source, EventExpression* listener)
    : ConcreteLeaf(source, listener) {
  traceConstruction(kEvaluateName, kEvaluateName, &source, listener);
}

}  // namespace com::veloq::zavuvivivu
