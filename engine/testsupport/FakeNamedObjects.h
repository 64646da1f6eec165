// Test doubles for the name store's tests: a type object that can sit under
// any parent, a plug-in type registered as imports register theirs, and an
// object value that claims to reach one type through an `any`, so that a
// monitor instance holding it blocks that type's deletion.
//
// Thread safety: as the classes they stand in for.
#ifndef VQENGINE_TESTSUPPORT_FAKENAMEDOBJECTS_H
#define VQENGINE_TESTSUPPORT_FAKENAMEDOBJECTS_H

#include "plugins/ZavuvivivuPluginType.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::testsupport {

// A type whose value operations are never called by the name-store tests.
class FakeType : public ZavuvivivuType {
 public:
  FakeType(const char* name, NamedParent* parent) : ZavuvivivuType(name, parent, true) {}

  llvm::Type* getLLVMType() override { return nullptr; }
  void initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs&) override { out.i = 0; }
  bool equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) override { return a.i == b.i; }
  uint64_t hashImpl(ZavuvivivuValue v) override { return static_cast<uint64_t>(v.i); }
  int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) override { return a.i < b.i ? -1 : a.i > b.i ? 1 : 0; }
  void toString(ZavuvivivuValue, StringBuffer&, bool, unsigned*) override {}
  data_t toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) override;
  void parse(ZavuvivivuValue& out, StringParseArgs&) override { out.i = 0; }
  void parse(ZavuvivivuValue& out, DataParseArgs&) override { out.i = 0; }
};

// A plug-in type registered as ".plugins." + name, as a loaded plug-in is,
// without any library behind it; counts the checker's completion calls. The
// caller holds the name store's write lock.
class FakePluginType : public ZavuvivivuPluginType {
 public:
  explicit FakePluginType(const char* name, bool persistable = true) : ZavuvivivuPluginType(name, persistable) {}

  void lazyInitialization() override { ++lazyInitialisations; }

  int lazyInitialisations = 0;
};

// An unowned object value that reaches `held` through an `any`.
class FakeAnyHolder : public ZavuvivivuObjectBase {
 public:
  FakeAnyHolder(ZavuvivivuType* type, ZavuvivivuType* held)
      : ZavuvivivuObjectBase(type, ZavuvivivuObjectBase::nullArgs, false), held_(held) {}

  bool reachesViaAny(ZavuvivivuType* type) override { return type == held_; }
  ZavuvivivuObjectBase* mark(GCState&) override { return this; }
  void unmark() override {}
  bool isMarked() override { return true; }
  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs&) override { return this; }
  void del(MThread*) override {}
  void estimateSizeCount(memprofiler::ObjectCounter&) override {}

 private:
  ZavuvivivuType* held_;
};

// The mark function of a variable that holds a FakeAnyHolder.
ZavuvivivuObjectBase* markFakeAnyHolder(ZavuvivivuType* type, ZavuvivivuValue value, GCState& state);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
