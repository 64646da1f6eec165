/*
 * Tests whether a type may persist: makePersistable follows the dependencies of a type and returns
 * nothing when all of them can, or an error with the chain that leads to a refusing type. The
 * tests join fake types into a graph with make and uses, run check under the name store's lock and
 * compare the message. The fixture deletes what make returned, so a test must not delete those
 * types itself.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "execution/MThreadRecoverer.h"
#include "testsupport/FakeNamedObjects.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {
namespace {

using Error = ZavuvivivuTypeDependent::makePersistableError;

// A type that can never persist, as a plug-in type without persistence.
class RefusingType : public testsupport::FakeType {
 public:
  using FakeType::FakeType;
  // Starts the error that the checks of the users extend: here the chain holds this type alone and
  // count is 1, and for PM -> PE -> PP two more levels bring the count to 3.
  std::optional<Error> makePersistable() override {
    Error error;
    error.chain.addToEnd(this);
    error.count = 1;
    return error;
  }
};

class TypeDependentPersistenceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    NameStore::Locker lock;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) delete *it;
  }
  template <class T = testsupport::FakeType>
  ZavuvivivuType* make(const char* name) {
    NameStore::Locker lock;
    ZavuvivivuType* type = new T(name, NameStore::root);
    made_.push_back(type);
    return type;
  }
  static void uses(ZavuvivivuType* user, ZavuvivivuType* used) { user->dependencies().add(used); }
  static std::optional<Error> check(ZavuvivivuTypeDependent* d) {
    NameStore::Locker lock;
    return d->makePersistable();
  }

  std::vector<ZavuvivivuType*> made_;
};

TEST_F(TypeDependentPersistenceTest, PersistableDependenciesGiveNoError) {
  ZavuvivivuType* m = make("PmOk");
  ZavuvivivuType* e = make("PeOk");
  uses(m, e);
  EXPECT_FALSE(check(m).has_value());
}

TEST_F(TypeDependentPersistenceTest, TheMessageNamesTheWholeChain) {
  ZavuvivivuType* m = make("PM");
  ZavuvivivuType* e = make("PE");
  ZavuvivivuType* p = make<RefusingType>("PP");
  uses(m, e);
  uses(e, p);
  std::optional<Error> error = check(m);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(3u, error->count);
  EXPECT_EQ("Illegal to persist PM as it uses PE -> PP", error->toString());
  // The marks must be cleared on the failing path too, or a later walk would take these types for
  // visited ones.
  EXPECT_FALSE(m->getVisitMark());
  EXPECT_FALSE(e->getVisitMark());
}

TEST_F(TypeDependentPersistenceTest, TheShorterChainThenTheShorterNameThenTheFirstMetWins) {
  // m uses a (which uses refusing r1) and refusing r2 directly: the shorter
  // chain, through r2, is reported.
  ZavuvivivuType* m = make("Qm");
  ZavuvivivuType* a = make("Qa");
  ZavuvivivuType* r1 = make<RefusingType>("Qr1");
  ZavuvivivuType* r2 = make<RefusingType>("Qr2long");
  uses(m, a);
  uses(a, r1);
  uses(m, r2);
  EXPECT_EQ("Illegal to persist Qm as it uses Qr2long", check(m)->toString());

  // Equal lengths: the strictly shorter full name wins, whatever the order.
  ZavuvivivuType* n = make("Qn");
  // Qlonger has the higher id and is met first, yet Qs, with 2 characters against 7, replaces it.
  ZavuvivivuType* shortName = make<RefusingType>("Qs");
  ZavuvivivuType* longName = make<RefusingType>("Qlonger");
  uses(n, shortName);
  uses(n, longName);
  EXPECT_EQ("Illegal to persist Qn as it uses Qs", check(n)->toString());

  // Equal names' lengths: the one met first, the highest id, stays.
  ZavuvivivuType* k = make("Qk");
  ZavuvivivuType* low = make<RefusingType>("Qx1");
  ZavuvivivuType* high = make<RefusingType>("Qx2");
  // The expectation below rests on ids rising in order of creation, so this is checked before it.
  ASSERT_LT(low->getId(), high->getId());
  uses(k, low);
  uses(k, high);
  EXPECT_EQ("Illegal to persist Qk as it uses Qx2", check(k)->toString());
}

TEST_F(TypeDependentPersistenceTest, CyclesEndAndLeaveNoMarks) {
  ZavuvivivuType* a = make("Ca");
  ZavuvivivuType* b = make("Cb");
  ZavuvivivuType* r = make<RefusingType>("Cr");
  uses(a, b);
  uses(b, a);
  EXPECT_FALSE(check(a).has_value());
  // The second check passes through the same two types, so it finds Cr only if the first one
  // cleared its marks.
  uses(b, r);
  EXPECT_EQ("Illegal to persist Ca as it uses Cb -> Cr", check(a)->toString());
  EXPECT_FALSE(a->getVisitMark());
  EXPECT_FALSE(b->getVisitMark());
}

TEST_F(TypeDependentPersistenceTest, RecoveryPhaseOneEntersPersistentDependants) {
  ZavuvivivuType* t = make("Rd");
  MThreadRecoverer recoverer;
  t->recoverObjectsImpl(recoverer);
  t->recoverPhase2(recoverer);
  // Both phases have run by now, and a single entry means that phase two did not enter the type
  // again.
  ASSERT_EQ(1u, recoverer.recoveredDependants().size());
  EXPECT_EQ(t, recoverer.recoveredDependants()[0]);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
