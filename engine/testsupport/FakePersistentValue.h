// FakePersistentValue: an unowned object value that is also a persistent
// object with a given id, for tests of references between persisted rows.
// persistImpl counts its calls.
//
// Thread safety: as any object value.
#ifndef VQENGINE_TESTSUPPORT_FAKEPERSISTENTVALUE_H
#define VQENGINE_TESTSUPPORT_FAKEPERSISTENTVALUE_H

#include <cstdint>

#include "runtime/DirtyableObject.h"
#include "types/ZavuvivivuObjectBaseGS.h"

namespace com::veloq::zavuvivivu::testsupport {

class FakePersistentValue : public ZavuvivivuObjectBaseGS, public persistence::DirtyableObject {
 public:
  explicit FakePersistentValue(uint64_t id);

  void persistImpl() override { ++persisted; }
  void recoverValues(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects*) override;

  ZavuvivivuObjectBase* copyForEnqueue(const CorrObjBaseConstructorArgs&) override;
  unsigned long allocatedSize() override { return sizeof(*this); }
  long gcWeight() override { return 0; }
  void estimateSizeCount(memprofiler::ObjectCounter&) override {}

  int persisted = 0;
  // The size of the row recoverValues was last given, -1 before.
  int64_t recoveredCells = -1;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
