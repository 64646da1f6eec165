// Expiry records of stream items. Making 1,000,000 records with three
// interests each and expiring them (every interested node told and
// activated), against a hand-written loop pushing the three node pointers
// into per-node std::vectors; both hand their lists over every 1000 items.
// A copying collection of 100,000 live records with one interest each into
// a fresh pile, against copying the same bytes with memcpy into a fresh
// arena.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/Pile.h"
#include "streams/network/Expiry.h"
#include "streams/network/Network.h"
#include "streams/network/NodeScaffold.h"
#include "testsupport/StreamNetworkHarness.h"
#include "execution/GCState.h"

namespace {

using com::veloq::Pile;
using com::veloq::zavuvivivu::GCState;
using com::veloq::zavuvivivu::MThread;
using com::veloq::zavuvivivu::Result;
using com::veloq::zavuvivivu::esq::Expiry;
using com::veloq::zavuvivivu::esq::Network;
using com::veloq::zavuvivivu::esq::Node;
using com::veloq::zavuvivivu::esq::NodeScaffold;
using com::veloq::zavuvivivu::esq::visitors::Mark;
using com::veloq::zavuvivivu::testsupport::StreamNetworkHarness;

// These sizes are shared by each benchmark and its baseline, so the items per second of a pair
// compare directly. kItems / kPerPass gives 1,000,000 / 1000 = 1000 passes; kItems has to stay a
// multiple of kPerPass, because the division drops a remainder that SetItemsProcessed would still
// count.
constexpr int kItems = 1000000;
constexpr int kPerPass = 1000;
constexpr int kLive = 100000;

// A node kind with plain interests, copied as they are.
class InterestedNode : public NodeScaffold<InterestedNode, Node, Expiry::Interest> {
 public:
  explicit InterestedNode(Network& network) : NodeScaffold(network.takeOrdinal()) {}
  unsigned getTypeDiscriminant() const override { return kRStream; }
  Result<void> run(MThread&, Network&) override { return {}; }
  template <class Visitor>
  void visitInterestImpl(Expiry::Interest*, Visitor&) {}
  // The copy goes into the pile being filled, and its node pointer stays valid because the nodes
  // live outside the piles. The copied next still points at an interest in the old pile, so it is
  // cleared before the copy is handed back.
  Expiry::Interest* copyAndMarkInterestImpl(Expiry::Interest* interest, Mark<>& mark) {
    auto* copy = new (mark.state.newPile->get(sizeof(Expiry::Interest))) Expiry::Interest(*interest);
    copy->next = nullptr;
    return copy;
  }
};

// The interest belongs to the pile: it is made by placement new, must not be deleted, and lasts
// only until that pile is reset or destroyed.
Expiry::Interest* interestOf(Pile& pile, Node* node) {
  auto* interest = new (pile.get(sizeof(Expiry::Interest))) Expiry::Interest();
  interest->node = node;
  return interest;
}

void BM_Expiry_MakeAndExpire(benchmark::State& state) {
  StreamNetworkHarness harness("benchExpiryM");
  MThread& instance = *harness.instance;
  Network& network = *harness.network;
  InterestedNode a(network), b(network), c(network);
  Node* nodes[] = {&a, &b, &c};
  Pile& pile = *instance.getPile();
  for (auto _ : state) {
    for (int pass = 0; pass < kItems / kPerPass; ++pass) {
      for (int i = 0; i < kPerPass; ++i) {
        Expiry* expiry = Expiry::make(instance, nullptr);
        for (Node* node : nodes) expiry->addInterest(interestOf(pile, node));
        expiry->reallyExpire(network, nullptr);
      }
      // Each node has been told of 1000 interests by now, one per record of the pass. Taking the
      // list here starts the next pass with an empty one, and the last pass does so before the
      // pile under the interests is reset.
      for (Node* node : nodes) benchmark::DoNotOptimize(node->takeExpired());
    }
    state.PauseTiming();
    // One iteration places 3,000,000 interests in this pile, so without the reset it would grow
    // with every iteration.
    pile.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_Expiry_MakeAndExpire)->Unit(benchmark::kMillisecond);

void BM_Vectors_MakeAndExpire(benchmark::State& state) {
  StreamNetworkHarness harness("benchExpiryVectorsM");
  InterestedNode a(*harness.network), b(*harness.network), c(*harness.network);
  Node* nodes[] = {&a, &b, &c};
  std::vector<Node*> told[3];
  for (auto _ : state) {
    for (int pass = 0; pass < kItems / kPerPass; ++pass) {
      for (int i = 0; i < kPerPass; ++i) {
        // Only the addresses are stored; the nodes are never called. clear() keeps a vector's
        // capacity, so after the first pass the pushes no longer allocate.
        for (int n = 0; n < 3; ++n) told[n].push_back(nodes[n]);
      }
      for (auto& list : told) {
        benchmark::DoNotOptimize(list.data());
        list.clear();
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_Vectors_MakeAndExpire)->Unit(benchmark::kMillisecond);

void BM_Expiry_CopyingCollection(benchmark::State& state) {
  StreamNetworkHarness harness("benchCollectM");
  MThread& instance = *harness.instance;
  InterestedNode node(*harness.network);
  auto pile = std::make_unique<Pile>(1 << 20, 1);
  std::vector<Expiry*> slots(kLive);
  for (Expiry*& slot : slots) {
    // The records are placed in the local pile, not the instance's own, because this function
    // replaces that pile after each collection.
    slot = new (pile->get(sizeof(Expiry))) Expiry();
    slot->addInterest(interestOf(*pile, &node));
  }
  unsigned long copied = 0;
  unsigned long promoted = 0;
  vqtl::Vector<GCState::PendingMark> pending;
  for (auto _ : state) {
    // Each pass copies the survivors of the last into a fresh pile.
    auto fresh = std::make_unique<Pile>(1 << 20, 1);
    GCState gc(&instance, fresh.get(), &copied, &promoted, &pending);
    Mark<> mark{gc};
    // The slot is passed by reference so that it can be pointed at the copy; the next iteration
    // then starts from the copies.
    for (Expiry*& slot : slots) Expiry::visit(slot, mark);
    benchmark::DoNotOptimize(slots.data());
    state.PauseTiming();
    // This frees the old pile, so it must follow the visit of every slot. Moving the unique_ptr
    // leaves the new pile at the same address, so the slots stay valid.
    pile = std::move(fresh);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLive);
}
BENCHMARK(BM_Expiry_CopyingCollection)->Unit(benchmark::kMicrosecond);

void BM_Memcpy_CopyingCollection(benchmark::State& state) {
  constexpr std::size_t kRecord = sizeof(Expiry) + sizeof(Expiry::Interest);
  std::vector<char> live(kLive * kRecord, 1);
  for (auto _ : state) {
    // new char[] leaves the bytes unset, so memcpy is the first to write them; std::make_unique
    // would add a zeroing pass to the timed work.
    std::unique_ptr<char[]> fresh(new char[kLive * kRecord]);
    // One call per record, not one for the whole block, keeps the loop at 100,000 steps like the
    // collection's.
    for (int i = 0; i < kLive; ++i) std::memcpy(fresh.get() + i * kRecord, live.data() + i * kRecord, kRecord);
    benchmark::DoNotOptimize(fresh.get());
  }
  state.SetItemsProcessed(state.iterations() * kLive);
}
BENCHMARK(BM_Memcpy_CopyingCollection)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
