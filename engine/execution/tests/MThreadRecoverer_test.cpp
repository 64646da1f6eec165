/*
 * Checks the two things recovery asks of the recoverer: recording objects by id together with
 * their stored rows, and handing out recovered strings. Objects are recorded first and phase2
 * applies the rows afterwards, because a row may refer to an object that is recorded later, as a's
 * row does here with b. Strings reach the recoverer through a static hook, so the second test has
 * to install it and take it out again.
 */
#include "execution/MThreadRecoverer.h"

#include <gtest/gtest.h>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "runtime/TypedValues.h"
#include "testsupport/FakePersistentValue.h"
#include "testsupport/TemporaryPersistence.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using persistence::cellOf;
using persistence::UserValues;
using testsupport::FakePersistentValue;

const persistence::TypeDisc kKinds[] = {persistence::INTEGER, persistence::REFERENCE};

TEST(MThreadRecovererTest, FirstRecordedObjectWinsAndPhase2ResolvesReferences) {
  testsupport::TemporaryPersistence store;
  MThreadRecoverer recoverer;
  FakePersistentValue* a = new FakePersistentValue(1);
  FakePersistentValue* b = new FakePersistentValue(2);
  FakePersistentValue* late = new FakePersistentValue(1);

  UserValues row(kKinds);
  row.setValue(0, persistence::INTEGER, cellOf(5));
  row.setValue(1, persistence::REFERENCE, cellOf(2));
  recoverer.recoveredObject(1, a, std::move(row));
  EXPECT_EQ(row.size(), 2u);  // the caller keeps its row
  // Emptying the caller's row shows that the kept one is separate: findKept below still has to
  // return two cells.
  row.clear();
  recoverer.recoveredObject(2, b, UserValues(kKinds));
  recoverer.recoveredObject(1, late, UserValues(kKinds));

  EXPECT_EQ(recoverer.find(1), a);
  auto* kept = recoverer.findKept(1);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->first, a);
  ASSERT_EQ(kept->second.size(), 2u);

  // The reference in a's row resolves to b through the recoverer.
  ZavuvivivuValue ref =
      UserValues::getValue(kept->second[1], persistence::REFERENCE, ZavuvivivuObjectBase::nullArgs, &recoverer);
  EXPECT_EQ(ref.o, static_cast<ZavuvivivuObjectBase*>(b));

  recoverer.phase2();
  // Two cells came with a's row and none with b's. The second object for id 1 was not recorded, so
  // phase2 passes it by and its count reads -1.
  EXPECT_EQ(a->recoveredCells, 2);
  EXPECT_EQ(b->recoveredCells, 0);
  EXPECT_EQ(late->recoveredCells, -1);
  a->del(nullptr);
  b->del(nullptr);
  late->del(nullptr);
}

TEST(MThreadRecovererTest, StringRecovererSharesOneStringPerTextWithinAContext) {
  static const persistence::TypeDisc kinds[] = {persistence::STRING};
  char text[] = "same";
  Context one("strings-one");
  Context two("strings-two");
  // Owns the recovered strings, and frees them as it goes after the
  // recovery.
  MThread instance(nullptr, nullptr, true);
  // Both argument sets name the same owner and differ in the context alone, so a different string
  // must come from the context.
  CorrObjBaseConstructorArgs inOne = MThread::getCorrObjConsArgs(&instance);
  inOne.context = &one;
  CorrObjBaseConstructorArgs inTwo = inOne;
  inTwo.context = &two;
  MThreadRecoverer recoverer;
  persistence::RecoveredObjects::setStringRecoverer(&recoverer);
  auto recover = [&](const CorrObjBaseConstructorArgs& args) {
    return UserValues::getValue(persistence::cellOfText(text), kinds[0], args, nullptr).o;
  };
  ZavuvivivuObjectBase* first = recover(inOne);
  ZavuvivivuObjectBase* second = recover(inOne);
  ZavuvivivuObjectBase* other = recover(inTwo);
  EXPECT_EQ(first, second) << "one string per text in one context";
  EXPECT_NE(first, other) << "another context has its own";
  EXPECT_STREQ(static_cast<ZavuvivivuString*>(first)->v_getText(), "same");
  EXPECT_STREQ(static_cast<ZavuvivivuString*>(other)->v_getText(), "same");
  // Without an owner: a string of its own each time.
  ZavuvivivuObjectBase* unownedA = recover(ZavuvivivuObjectBase::nullArgs);
  ZavuvivivuObjectBase* unownedB = recover(ZavuvivivuObjectBase::nullArgs);
  EXPECT_NE(unownedA, unownedB);
  // A null text cell gives a null object, not an empty string.
  EXPECT_EQ(UserValues::getValue(persistence::cellOfText(nullptr), kinds[0], inOne, nullptr).o, nullptr);
  unownedA->del(nullptr);
  unownedB->del(nullptr);
  // The hook points at the local recoverer and would dangle once this test returns.
  persistence::RecoveredObjects::setStringRecoverer(nullptr);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
