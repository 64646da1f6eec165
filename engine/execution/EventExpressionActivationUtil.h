// EventExpressionActivationUtil: the key utility (vqtl::TypeUtil form) with
// which event dispatch makes a pass's activations unique and orders them.
//
//   equal: same root and same listener (the identities are not compared);
//   less:  ascending listener identity, then ascending root identity, both
//          signed, so that listeners and then their trees run in creation
//          order;
//   hash:  of the root and listener pointers, mixed with MurmurHash64A's
//          multiply-and-shift steps.
//
// Thread safety: pure functions.
#ifndef VQENGINE_EVENTS_EVENTEXPRESSIONACTIVATIONUTIL_H
#define VQENGINE_EVENTS_EVENTEXPRESSIONACTIVATIONUTIL_H

#include <cstdint>

#include "execution/EventExpressionActivation.h"

namespace com::veloq::zavuvivivu {

struct EventExpressionActivationUtil {
  static uint64_t hash(const EventExpressionActivation& a) {
    constexpr uint64_t m = 0xc6a4a7935bd1e995ULL;
    constexpr int r = 47;
    uint64_t h = 16 * m;
    for (uint64_t k : {reinterpret_cast<uintptr_t>(a.root), reinterpret_cast<uintptr_t>(a.listener)}) {
      k *= m;
      k ^= k >> r;
      k *= m;
      h ^= k;
      h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
  }
  static bool equal(const EventExpressionActivation& a, const EventExpressionActivation& b) {
    return a.root == b.root && a.listener == b.listener;
  }
  static bool less(const EventExpressionActivation& a, const EventExpressionActivation& b) {
    if (a.listenerId != b.listenerId) return a.listenerId < b.listenerId;
    return a.rootId < b.rootId;
  }
};

}  // namespace com::veloq::zavuvivivu

#endif
