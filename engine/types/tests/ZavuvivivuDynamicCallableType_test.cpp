#include "types/ZavuvivivuDynamicCallableType.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "connectivity/data_t.h"
#include "engineclient/StringBuffer.h"
#include "persistence/PersistInterface.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/TemporaryPersistence.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"
#include "vqtl/HashTypeUtil.h"

namespace com::veloq::zavuvivivu {
namespace {

using Sig = ZavuvivivuDynamicCallableType::Sig;
using testsupport::rootType;

Sig sig(ZavuvivivuType* returnType, std::vector<ZavuvivivuType*> params) {
  Sig s;
  s.returnType = returnType;
  s.paramTypes = std::move(params);
  return s;
}

std::string text(ZavuvivivuType* type, ZavuvivivuValue v) {
  StringBuffer out;
  type->toString(v, out, false, nullptr);
  out.terminate();
  return out.data;
}

template <typename Body>
std::string messageOf(Body body, std::string* type = nullptr) {
  try {
    body();
  } catch (const ZavuvivivuException& e) {
    if (type != nullptr) *type = e.getType();
    return e.what();
  }
  return "<nothing thrown>";
}

class ZavuvivivuDynamicCallableTypeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    integer = rootType("integer");
    string = rootType("string");
    flt = rootType("float");
    boolean = rootType("boolean");
    seqInt = rootType("sequence<integer>");
  }

  ZavuvivivuDynamicCallableType* typeOf(const Sig& s) {
    NameStore::Locker locked;
    return ZavuvivivuDynamicCallableType::getType(s, nullptr);
  }

  ZavuvivivuType* integer = nullptr;
  ZavuvivivuType* string = nullptr;
  ZavuvivivuType* flt = nullptr;
  ZavuvivivuType* boolean = nullptr;
  ZavuvivivuType* seqInt = nullptr;
};

TEST_F(ZavuvivivuDynamicCallableTypeTest, NamesOfSignatures) {
  struct Case {
    ZavuvivivuType* returnType;
    std::vector<ZavuvivivuType*> params;
    const char* name;
  };
  const Case cases[] = {
      {nullptr, {}, "action<>"},
      {flt, {integer, string}, "action<integer,string> returns float"},
      {boolean, {seqInt}, "action<sequence<integer> > returns boolean"},
      {nullptr, {integer, seqInt}, "action<integer,sequence<integer> >"},
      {seqInt, {}, "action<> returns sequence<integer>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sig s = sig(c.returnType, c.params);
    EXPECT_EQ(c.name, s.makeName());
    EXPECT_EQ(c.name, typeOf(s)->getFullName());
  }
}

TEST_F(ZavuvivivuDynamicCallableTypeTest, OneTypePerSignatureByTypeIdentity) {
  ZavuvivivuDynamicCallableType* a = typeOf(sig(boolean, {integer, string}));
  EXPECT_EQ(a, typeOf(sig(boolean, {integer, string})));
  EXPECT_EQ(a, ZavuvivivuDynamicCallableType::findType(sig(boolean, {integer, string})));
  EXPECT_NE(a, typeOf(sig(boolean, {string, integer})));
  EXPECT_NE(a, typeOf(sig(nullptr, {integer, string})));
  EXPECT_EQ(boolean, a->getReturnType());
  ASSERT_EQ(2u, a->getParamCount());
  EXPECT_EQ(string, a->getParamType(1));
  EXPECT_TRUE(a->hasReferences);
  EXPECT_TRUE(a->mayContainAny);
  EXPECT_FALSE(a->isMutable);
  EXPECT_FALSE(a->perContextConstants);
  EXPECT_FALSE(a->hasIndependentLifetime());
  EXPECT_TRUE(a->supportsGetEntries());
}

TEST_F(ZavuvivivuDynamicCallableTypeTest, HashRotatesAndXorsParameterHashes) {
  auto h = [](const ZavuvivivuType* t) { return vqtl::TypeUtil<const ZavuvivivuType*>::hash(t); };
  uint64_t expected = h(flt);
  expected = ((expected << 13) | (expected >> 19)) ^ h(integer);
  expected = ((expected << 13) | (expected >> 19)) ^ h(string);
  EXPECT_EQ(expected, sig(flt, {integer, string}).hash());
  EXPECT_EQ(h(nullptr), sig(nullptr, {}).hash());
}

TEST_F(ZavuvivivuDynamicCallableTypeTest, ClosedDropsTheFirstParameter) {
  Sig closed = sig(string, {boolean, integer}).closed();
  EXPECT_EQ(string, closed.returnType);
  ASSERT_EQ(1u, closed.paramTypes.size());
  EXPECT_EQ(integer, closed.paramTypes[0]);
  EXPECT_EQ("action<integer> returns string", closed.makeName());
  EXPECT_TRUE(sig(nullptr, {}).closed().paramTypes.empty());
}

TEST_F(ZavuvivivuDynamicCallableTypeTest, SplitFullNames) {
  struct Case {
    const char* full;
    const char* name;
    const char* owner;
  };
  const Case cases[] = {
      {"a.b.C.m(integer)", "m", "a.b.C"},
      {"m", "m", "m"},
      {"m(a.b)", "m", "m"},
      {"C.go() returns integer", "go", "C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full);
    std::string name;
    std::string owner;
    Sig::splitFQName(c.full, name, owner);
    EXPECT_EQ(c.name, name);
    EXPECT_EQ(c.owner, owner);
  }
}

TEST_F(ZavuvivivuDynamicCallableTypeTest, TextsAndRefusals) {
  ZavuvivivuDynamicCallableType* type = typeOf(sig(nullptr, {}));
  ZavuvivivuValue empty;
  type->initialise(empty, ZavuvivivuObjectBase::nullArgs);
  EXPECT_EQ(nullptr, empty.o);
  EXPECT_EQ("new action<>", text(type, empty));
  EXPECT_EQ("new action<sequence<integer> > returns boolean", text(typeOf(sig(boolean, {seqInt})), empty));

  ZavuvivivuType::data_t data = type->toData(empty, nullptr, ZavuvivivuType::DataSerialiseArgs());
  EXPECT_EQ(ZavuvivivuType::data_t("This was an action"), data);

  std::string kind;
  ZavuvivivuValue out = ZavuvivivuValue::fromInt(7);
  ZavuvivivuType::DataParseArgs args(data, ZavuvivivuObjectBase::nullArgs, false);
  EXPECT_EQ("Illegal to try to send an action into a zavuvivivu", messageOf([&] { type->parse(out, args); }, &kind));
  EXPECT_EQ("IllegalArgumentException", kind);
  EXPECT_EQ(0, out.i);
  EXPECT_EQ("Illegal to compare actions for equality", messageOf([&] { type->equalImpl(empty, empty); }, &kind));
  EXPECT_EQ("IllegalArgumentException", kind);
  EXPECT_EQ("Cannot set entries of this type via setEntry or setField method",
            messageOf([&] { type->setEntry(empty, empty, empty, ZavuvivivuObjectBase::nullArgs); }));
  EXPECT_EQ("Cannot set entries of this type via setEntry or setField method",
            messageOf([&] { type->setField(empty, empty, empty, ZavuvivivuObjectBase::nullArgs); }));
}

TEST_F(ZavuvivivuDynamicCallableTypeTest, StaticInitOpensBothTablesOnlyWithPersistence) {
  {
    testsupport::TemporaryPersistence store;
    store.setEnabled(false);
    ZavuvivivuDynamicCallableType::staticInit();
    EXPECT_EQ(nullptr, ZavuvivivuDynamicCallableType::tableRoutines);
    store.setEnabled(true);
    ZavuvivivuDynamicCallableType::staticInit();
    ASSERT_NE(nullptr, ZavuvivivuDynamicCallableType::tableRoutines);
    ASSERT_NE(nullptr, ZavuvivivuDynamicCallableType::tableClosures);
    const auto& routines = ZavuvivivuDynamicCallableType::tableRoutines->getSchema();
    EXPECT_EQ(":routines", routines.getName());
    EXPECT_EQ(4, routines.findColumn("+type"));
    EXPECT_EQ(persistence::STRING, routines.getTypes()[4]);
    const auto& closures = ZavuvivivuDynamicCallableType::tableClosures->getSchema();
    EXPECT_EQ(":closures", closures.getName());
    EXPECT_EQ(persistence::REFERENCE, closures.getTypes()[closures.findColumn("+actionId")]);
    EXPECT_EQ(persistence::TYPE, closures.getTypes()[closures.findColumn("+bindType")]);
    EXPECT_EQ(persistence::ANY, closures.getTypes()[closures.findColumn("+bindValue")]);
    ZavuvivivuDynamicCallableType::staticRelease();
  }
  EXPECT_EQ(nullptr, ZavuvivivuDynamicCallableType::tableClosures);
}

// Readers look types up while a compiling thread adds new ones; the map's
// lock keeps them apart.
TEST_F(ZavuvivivuDynamicCallableTypeTest, LookupsRunWhileTypesAreAdded) {
  ZavuvivivuDynamicCallableType* known = typeOf(sig(integer, {integer}));
  std::vector<ZavuvivivuType*> params;
  for (int i = 0; i < 40; ++i) params.push_back(i % 2 == 0 ? integer : string);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        if (ZavuvivivuDynamicCallableType::findType(sig(integer, {integer})) != known) wrong.fetch_add(1);
      }
    });
  }
  std::vector<ZavuvivivuDynamicCallableType*> added;
  for (size_t n = 1; n <= params.size(); ++n) {
    added.push_back(typeOf(sig(flt, std::vector<ZavuvivivuType*>(params.begin(), params.begin() + n))));
  }
  done.store(true);
  for (auto& t : readers) t.join();
  EXPECT_EQ(0, wrong.load());
  NameStore::Locker locked;
  for (ZavuvivivuDynamicCallableType* t : added) delete t;
  EXPECT_EQ(nullptr, ZavuvivivuDynamicCallableType::findType(sig(flt, {integer})));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
