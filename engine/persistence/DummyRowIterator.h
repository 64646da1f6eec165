// DummyRowIterator: the iterator over a table that cannot be read (not in
// the store yet, or not active): never valid.
//
// Thread safety: none needed; it keeps a reference to the table's schema,
// which must outlive it.
#ifndef VQENGINE_PERSISTENCE_DUMMYROWITERATOR_H
#define VQENGINE_PERSISTENCE_DUMMYROWITERATOR_H

#include "runtime/RowIterator.h"
#include "runtime/Schema.h"

namespace com::veloq::zavuvivivu::persistence {

class DummyRowIterator : public RowIterator {
 public:
  explicit DummyRowIterator(const Schema& schema) : schema_(schema) {}
  ~DummyRowIterator() override;

  bool valid() const override { return false; }
  RowIterator& operator++() override { return *this; }
  // An empty row of the table's kinds, sized for all its columns.
  TypedValuesImpl<8, 3> values() const override;

 private:
  const Schema& schema_;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
