// Graph copy of object values: ZavuvivivuObjectBase::copyGraph, which keeps
// its bookkeeping in the objects' walk indexes, against the usual copy that
// memoises source-to-copy in a std::unordered_map. Both copy the same
// 10,000-node graph (shared nodes and cycles) into the same monitor
// instance's pile, with the same node class and allocation.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "execution/MThread.h"
#include "types/NameStore.h"
#include "types/ObjectCC.h"
#include "types/ZavuvivivuDummyType.h"

namespace com::veloq::zavuvivivu {
namespace {

constexpr int kNodes = 10000;

// A node with two references, walked the way container values walk.
class Node : public ObjectCC<ZavuvivivuObjectBaseGC> {
 public:
  Node(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args) : ObjectCC(type, args) {}
  Node(Node* source, const CorrObjBaseConstructorArgs& args, vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies)
      : ObjectCC(source, args, copies), payload(source->payload) {}
  Node(Node* source, const CorrObjBaseConstructorArgs& args) : ObjectCC(source, args), payload(source->payload) {}

  void setIndexRecursively(unsigned index) override {
    if (getIndex() == index) return;
    checkWalkDepth(index == 0);
    setIndex(index);
    for (Node* n : next) {
      if (n != nullptr) n->setIndexRecursively(index);
    }
  }
  ZavuvivivuObjectBase* copyShape(const CorrObjBaseConstructorArgs& args,
                                  vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) override {
    unsigned index = getIndex();
    if (index == kShared) return this;
    if (index != kReached) return copyAt(copies, index);
    checkWalkDepth();
    Node* copy = new (args) Node(this, args, copies);
    for (int i = 0; i < 2; ++i) {
      copy->next[i] = next[i] == nullptr ? nullptr : static_cast<Node*>(next[i]->copyShape(args, copies));
    }
    return copy;
  }
  // The baseline: the same depth-first copy, memoised in a hash map.
  Node* copyMemoised(const CorrObjBaseConstructorArgs& args, std::unordered_map<Node*, Node*>& done) {
    auto [it, fresh] = done.emplace(this, nullptr);
    if (!fresh) return it->second;
    Node* copy = new (args) Node(this, args);
    it->second = copy;
    for (int i = 0; i < 2; ++i) copy->next[i] = next[i] == nullptr ? nullptr : next[i]->copyMemoised(args, done);
    return copy;
  }
  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs& args) override { return new (args) Node(this, args); }
  ZavuvivivuObjectBase* copyForCC(GCState&) override { return nullptr; }
  void estimateSizeCount(memprofiler::ObjectCounter&) override {}

  int64_t payload = 0;
  Node* next[2] = {nullptr, nullptr};
};

struct Graph {
  Graph() {
    {
      NameStore::Locker lock;
      type = new ZavuvivivuDummyType("::bench::copygraph::node");
    }
    type->isPrimitive = false;
    type->hasReferences = true;
    type->isMutable = true;
    std::mt19937 random(7);
    for (int i = 0; i < kNodes; ++i) {
      nodes.push_back(new (ZavuvivivuObjectBase::nullArgs) Node(type, ZavuvivivuObjectBase::nullArgs));
      nodes.back()->payload = i;
    }
    // A chain through every node, plus one random edge each: shared nodes
    // and cycles.
    for (int i = 0; i < kNodes; ++i) {
      nodes[i]->next[0] = i + 1 < kNodes ? nodes[i + 1] : nullptr;
      nodes[i]->next[1] = nodes[random() % kNodes];
    }
  }
  ZavuvivivuType* type;
  std::vector<Node*> nodes;
};

Graph& graph() {
  static Graph g;
  return g;
}

template <typename Copy>
void runCopies(benchmark::State& state, Copy copy) {
  Graph& g = graph();
  MThread owner(nullptr, nullptr, false);
  for (auto _ : state) {
    CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&owner);
    benchmark::DoNotOptimize(copy(g.nodes[0], args));
    state.PauseTiming();
    owner.reallygc();  // no roots: the copies go with the old pile
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

void BM_CopyGraph_10000(benchmark::State& state) {
  runCopies(state, [](Node* root, const CorrObjBaseConstructorArgs& args) { return root->copyGraph(args); });
}
BENCHMARK(BM_CopyGraph_10000);

void BM_UnorderedMapCopy_10000(benchmark::State& state) {
  runCopies(state, [](Node* root, const CorrObjBaseConstructorArgs& args) {
    std::unordered_map<Node*, Node*> done;
    return static_cast<ZavuvivivuObjectBase*>(root->copyMemoised(args, done));
  });
}
BENCHMARK(BM_UnorderedMapCopy_10000);

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
