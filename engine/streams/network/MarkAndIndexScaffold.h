// esq::MarkAndIndexScaffold: the mark word that the network's walks keep on
// every node, flow and owner they pass, so that one walk visits each once.
//
//   class Flow : public MarkAndIndexScaffold, public Link { ... };
//   if (flow.markWord() != 0) return;  // this walk has been here
//   flow.setMarkWord(1);
//
// The word is 0 at rest and 1 once a one-pass walk has visited; a
// SetIndexRecursively walk stores its index instead.
//
// Thread safety: none; used by the thread that runs its monitor instance.
#ifndef VQENGINE_STREAMS_MARKANDINDEXSCAFFOLD_H
#define VQENGINE_STREAMS_MARKANDINDEXSCAFFOLD_H

#include <cstdint>

namespace com::veloq::zavuvivivu::esq {

class MarkAndIndexScaffold {
 public:
  uint64_t markWord() const { return mark_; }
  void setMarkWord(uint64_t mark) { mark_ = mark; }

 protected:
  MarkAndIndexScaffold() = default;
  ~MarkAndIndexScaffold() = default;

  uint64_t mark_ = 0;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
