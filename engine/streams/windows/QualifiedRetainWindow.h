// esq::QualifiedRetainWindow: the retain clause of an input that also has
// a within clause. It sits behind the time window and makes no expiries of
// its own: it passes each item on with the time window's expiry, hangs a
// ValueInterest holding the item's window ordinal on it, lets an item go
// from its ring when the time window expires it, and expires the item
// early itself when N newer items have arrived, telling only the nodes
// behind it (the time window then finds the item without interests).
//
//   auto* window = new QualifiedRetainWindow(record);   // spec::Input
//
// Sizes, their texts and the growing ring are those of RetainWindow. In a
// partition the window goes with its sub-network once a run leaves it
// empty. The item rows are the time window's, with this node's ordinal in
// them; the node's own cells are "+start" and "+end". The first run after
// a recovery lets go of what the time window expired with the recovered
// count as the window's length.
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_QUALIFIEDRETAINWINDOW_H
#define VQENGINE_STREAMS_QUALIFIEDRETAINWINDOW_H

#include "streams/windows/RetainWindow.h"

namespace com::veloq::zavuvivivu::esq {

class QualifiedRetainWindow : public RetainWindow {
 public:
  explicit QualifiedRetainWindow(const create::spec::Input& record);

  unsigned getTypeDiscriminant() const override { return kQualifiedRetainWindow; }
  void run(MThread& instance, Network& network, int64_t size) override;

 private:
  void copyToBuffer(MThread& instance, const Lot::Item* items, uint64_t n, Flow::NodeToFlow::Writer& out) override;
  // A recovered item's interest hangs on its expiry again.
  void recoveredItem(MThread& instance, Expiry& expiry, int64_t order) override;

  bool deleteWhenEmpty_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
