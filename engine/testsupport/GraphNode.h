// GraphNode: a test object value that refers to other object values, for
// tests of graph walks, graph copies and collection.
//
// A node is copy-collected (a pile object or a list object, as its creation
// arguments say), holds an integer payload and up to kMaxChildren
// references to other object values (null allowed), and implements every
// walk the way container values do: index-guarded recursion for
// setIndexRecursively, graph copies through copyShape, deep deletion,
// collector copies with the contents handed to GCState::markLater, and
// tracked safeToSend. A node with failOnCopy set throws from its graph copy
// and acyclic copy, to test that walks are undone. `destroyed` counts the
// nodes whose destructor ran.
//
// The node type must be a type object with hasReferences and isMutable set
// (see makeNodeType).
//
// Thread safety: none; as any object value. `destroyed` is atomic, so that
// nodes of several threads may go at once.
#ifndef VQENGINE_TESTSUPPORT_GRAPHNODE_H
#define VQENGINE_TESTSUPPORT_GRAPHNODE_H

#include <atomic>
#include <cstdint>
#include <string>

#include "execution/GCState.h"
#include "types/ObjectCC.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::testsupport {

class GraphNode : public ObjectCC<ZavuvivivuObjectBaseGC> {
 public:
  static constexpr unsigned kMaxChildren = 4;

  // A new node for the owner in args.
  static GraphNode* make(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args, int64_t payload);

  int64_t payload;
  bool failOnCopy = false;
  unsigned childCount = 0;
  ZavuvivivuValue children[kMaxChildren];

  // Appends a reference (the index must stay below kMaxChildren).
  void add(ZavuvivivuObjectBase* child) { children[childCount++].o = child; }
  GraphNode* child(unsigned i) const { return static_cast<GraphNode*>(children[i].o); }

  void setIndexRecursively(unsigned index) override;
  void safeToSend(MThread* sender, bool track) override;
  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs& args) override;
  ZavuvivivuObjectBase* copyShape(const CorrObjBaseConstructorArgs& args,
                                  vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) override;
  void deepDeleteImpl() override;
  ZavuvivivuObjectBase* mark(GCState& state) override;
  ZavuvivivuObjectBase* copyForCC(GCState& state) override;
  void estimateSizeCount(memprofiler::ObjectCounter&) override {}
  ~GraphNode() override;

  static std::atomic<long> destroyed;

 private:
  GraphNode(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args, int64_t payload);
  // An acyclic or collector copy: payload and references as the source's.
  GraphNode(GraphNode* source, const CorrObjBaseConstructorArgs& args);
  // A graph copy: payload only; the caller fills in the references.
  GraphNode(GraphNode* source, const CorrObjBaseConstructorArgs& args,
            vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies);
  // Hands the slots of the references to the collector's work list.
  void markContentsLater(GCState& state);
};

// A type object for GraphNode values (hasReferences, isMutable, comparable),
// named `name` under the name-store root; destroyNodeType deletes it.
ZavuvivivuType* makeNodeType(const std::string& name);
void destroyNodeType(ZavuvivivuType* type);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
