/*
 * Exercises listener values, the objects through which a script holds a running event expression
 * or a stream element, and their persistent forms. A value is linked to its listener with attach
 * or setElement; quitting the value ends the listener, and a listener that ends first empties its
 * values. For persistence, the tables are opened, persistImpl writes an instance's values and
 * snapshotAndCommit makes the rows readable. Recovery then runs recoverObjectsImpl followed by
 * phase2Objects, after the surviving instances and listeners have been given to the recoverer. The
 * fixture's owner type is shared by its tests, while the context and leaf board are new for each.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "types/CodeSource.h"
#include "engineclient/StringBuffer.h"
#include "events/ZavuvivivuEventExpression.h"
#include "execution/Context.h"
#include "streams/network/MScriptElement.h"
#include "definitions/StreamListenerDefinition.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "runtime/Schema.h"
#include "streams/network/Flow.h"
#include "streams/network/Network.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ScriptedLeaf.h"
#include "testsupport/StreamTestNode.h"
#include "testsupport/TemporaryPersistence.h"
#include "types/EventExpressionInfo.h"
#include "types/ListenerForEventExpression.h"
#include "types/ListenerForStreaming.h"
#include "types/NameStore.h"
#include "types/Persistent.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuListenerType.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuStream.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeType;
using testsupport::LeafBoard;
using testsupport::ScriptedLeaf;
using EventListener = ZavuvivivuListener::ForEventExpression;
using StreamListener = ZavuvivivuListener::ForStreaming;

ZavuvivivuListenerType* listenerType() { return static_cast<ZavuvivivuListenerType*>(ZavuvivivuType::listenerType); }

std::string text(ZavuvivivuListener* l, bool full) {
  StringBuffer out;
  ZavuvivivuType::listenerType->toString(ZavuvivivuValue::fromObject(l), out, full, nullptr);
  // A buffer may have a null data pointer, from which a std::string cannot be built, so the empty
  // literal takes its place.
  return std::string(out.data == nullptr ? "" : out.data, out.size);
}

// The cast is unchecked: v must hold a string object and not null.
std::string stringOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuString*>(v.o)->getText(); }

// The listener type's tables opened in a store of the test's own, and
// closed again (the type keeps them for the engine's lifetime otherwise).
class ListenerTables {
 public:
  // The store is not used, but asking for it makes callers create one first. Declared after the
  // store, this object is also destroyed before it, so the tables close while the store still
  // exists.
  explicit ListenerTables(testsupport::TemporaryPersistence&) { listenerType()->initPersistenceSchema(); }
  ~ListenerTables() {
    listenerType()->eventExpressionTable.reset();
    listenerType()->streamTable.reset();
    listenerType()->table.reset();
  }
};

// Listener values over real listener instances of a fake owner type whose
// one event expression is a single scripted leaf.
class ListenerKindsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    NameStore::Locker locked;
    owner = new FakeType("ListenerKindsOwner", NameStore::root);
    owner->setSource(new CodeSource(CodeSource::VUZEZEZOVUVER, "kinds.roz", "hash"));
    // The listener type is shared by the whole process, so its methods are added only if nothing
    // has added them yet; a second round would break the count and indexes that the tests rely on.
    if (ZavuvivivuType::listenerType->numMethods() == 0) listenerType()->initialiseMethods();
  }

  // Adds one more event expression to the shared owner and returns its index. The info takes raw
  // pointers, so the fixture's vectors own the root and the action. Names come from the current
  // count, as in ":kinds0" then ":kinds1", and stay distinct across tests.
  unsigned define() {
    roots.emplace_back(new ScriptedLeaf(board, "a"));
    actions.emplace_back(new ZavuvivivuAction(owner, "onKinds"));
    EventExpressionInfo info;
    info.name = ":kinds" + std::to_string(owner->numEventExpressions());
    info.root = roots.back().get();
    info.line = 7;
    info.target.action = actions.back().get();
    return owner->addEventExpression(info);
  }

  // A started listener instance of instance.
  ZavuvivivuEventExpression* start(MThread& instance) {
    auto handle = ZavuvivivuEventExpression::factory(owner, &instance, static_cast<unsigned short>(define()),
                                                     &context, true);
    // The listener is initialised before it is evaluated, and only then does the handle give it
    // up. From there on the caller holds a plain pointer, and the listener lasts until it is quit
    // or deleted.
    handle->initialise(nullptr, nullptr);
    handle->evaluate();
    return handle.release();
  }

  EventListener* valueFor(MThread& instance, ZavuvivivuEventExpression* expression) {
    // The constructor arguments make the instance the owner of the value, which need not be the
    // instance that runs the listener. One expression can have several values attached.
    auto* value = MakeInstance<EventListener>(ZavuvivivuType::listenerType,
                                              visitors::Initialise(MThread::getCorrObjConsArgs(&instance)));
    value->attach(expression);
    return value;
  }

  // Runs before the fixture's members are destroyed, so the pass ends while the leaves, actions
  // and board still exist.
  void TearDown() override { context.endOfPass(); }

  static FakeType* owner;
  Context context{"kinds"};
  // The leaves are built over this board, so it is declared before roots and destroyed after it.
  LeafBoard board;
  std::vector<std::unique_ptr<ZavuvivivuAction>> actions;
  std::vector<std::unique_ptr<EventExpressionNode>> roots;
};

FakeType* ListenerKindsTest::owner = nullptr;

TEST_F(ListenerKindsTest, MethodsAreRegisteredInOrder) {
  // The order matters beyond this test: others fetch "quit" as method 1 and "empty" as method 3.
  const std::vector<std::string> names = {"toString", "quit", "serialise", "empty"};
  ASSERT_EQ(names.size(), ZavuvivivuType::listenerType->numMethods());
  for (unsigned i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i], ZavuvivivuType::listenerType->getMethod(i)->getName()) << i;
  }
}

TEST_F(ListenerKindsTest, QuitEndsTheListenerAndEmptiesTheValueOnce) {
  MThread instance(nullptr, &context, false);
  ZavuvivivuEventExpression* expression = start(instance);
  EventListener* value = valueFor(instance, expression);
  // The value itself is the first argument, as the receiver of the method.
  ZavuvivivuValue args[] = {ZavuvivivuValue::fromObject(value)};

  EXPECT_TRUE(value->isSet());
  // Only the low byte of the boolean result is compared, so whatever the other bytes hold cannot
  // affect the check.
  EXPECT_EQ(0u, ZavuvivivuType::listenerType->getMethod(3)->methodImplementation(&instance, args).second.u & 0xff);
  EXPECT_EQ("listener (event-expression " + std::to_string(expression->getId()) + ")", text(value, true));
  EXPECT_EQ("listener", text(value, false));
  // A value serialises to exactly the text that its listener writes for itself, so the expected
  // string is taken from the expression while it still runs.
  StringBuffer serialised;
  expression->toStringSerialise(serialised);
  EXPECT_EQ(std::string(serialised.data, serialised.size), stringOf(value->serialise(&instance)));

  ZavuvivivuType::listenerType->getMethod(1)->methodImplementation(&instance, args);  // "quit"
  EXPECT_FALSE(instance.hasListener(expression)) << "the listener instance ended";
  // Ending the listener must also withdraw its leaf from the board, or the leaf would go on
  // waiting for events.
  EXPECT_EQ(0, board.registeredCount("a"));
  EXPECT_FALSE(value->isSet());
  EXPECT_EQ(1u, ZavuvivivuType::listenerType->getMethod(3)->methodImplementation(&instance, args).second.u & 0xff);
  EXPECT_EQ("listener (event-expression null)", text(value, true));
  EXPECT_EQ("", stringOf(value->serialise(&instance)));
  value->quit(&instance);  // a second quit does nothing
  EXPECT_FALSE(value->isSet());
}

TEST_F(ListenerKindsTest, ValueAndListenerForgetEachOtherWhicheverEndsFirst) {
  MThread instance(nullptr, &context, false);
  ZavuvivivuEventExpression* expression = start(instance);
  EventListener* first = valueFor(instance, expression);
  // A second value on the same listener shows that the listener keeps track of all its values and
  // not just of the latest one.
  EventListener* second = valueFor(instance, expression);
  // The listener ends on its own (its instance quits it): both values
  // empty.
  EXPECT_TRUE(expression->del().isDone());
  EXPECT_FALSE(first->isSet());
  EXPECT_FALSE(second->isSet());

  ZavuvivivuEventExpression* other = start(instance);
  // A value of no owner (on no owner's list) can die at once: it detaches.
  auto* dying = MakeInstance<EventListener>(ZavuvivivuType::listenerType,
                                            visitors::Initialise(MThread::getCorrObjConsArgs(nullptr)));
  // Deleting an attached value has to remove it from the listener's record; otherwise ending the
  // listener below would write to freed memory.
  dying->attach(other);
  delete dying;
  EXPECT_TRUE(other->del().isDone()) << "the ending listener touches no dead value";
}

// A listener of no block over one input.
esq::StreamListenerDefinition oneInputListener() {
  // Elements are given the address of the definition, so the caller must keep the returned copy
  // alive for as long as they exist.
  esq::StreamListenerDefinition definition;
  definition.coassignments.add(esq::StreamListenerDefinition::CoassignmentTo{});
  return definition;
}

TEST_F(ListenerKindsTest, StreamValuesAreEmptyAndTheirTextHasTwoBlanks) {
  MThread instance(nullptr, &context, false);
  esq::Network* network = esq::Network::from(instance.createEsqNetwork());
  const esq::StreamListenerDefinition definition = oneInputListener();
  // Each element is its flow's only reader: the flow goes with it.
  auto* element = new esq::MScriptElement::PerItem(*network->ordinalCounter(), &definition, new esq::Flow, nullptr);
  auto* value = MakeInstance<StreamListener>(ZavuvivivuType::listenerType,
                                             visitors::Initialise(MThread::getCorrObjConsArgs(&instance)));
  EXPECT_EQ("listener (stream  null)", text(value, true));
  // The link works both ways: the value now returns the element, and the element reports a
  // listener.
  value->setElement(element);
  EXPECT_TRUE(element->hasListener());
  EXPECT_FALSE(value->isSet()) << "a stream listener is empty even while it runs";
  EXPECT_EQ("", stringOf(value->serialise(&instance)));
  // The number in the text is the element's address in decimal, so it differs from run to run and
  // is computed here.
  EXPECT_EQ("listener (stream  " + std::to_string(reinterpret_cast<uintptr_t>(element)) + ")", text(value, true));

  // Quit during a pass: the element goes at the end of the pass.
  bool elementLeftDuringThePass = false;
  // The node calls quit from inside the running network. The state is captured in a flag at that
  // moment because the element is gone once run returns: it must already be queued for deletion
  // and cut off from the value, yet still be readable.
  testsupport::StreamTestNode quitter(*network, [&](testsupport::StreamTestNode&, MThread& mt, esq::Network&) {
    value->quit(&mt);
    elementLeftDuringThePass = element->queuedForDeletion() && !element->hasListener();
    return Result<void>();
  });
  quitter.activateImpl(*network);
  EXPECT_TRUE(network->run(instance, std::nan("")).isDone());
  EXPECT_TRUE(elementLeftDuringThePass);
  // The value has dropped its pointer, so it can take another element below.
  EXPECT_EQ(nullptr, value->getElement());

  // Quit of an idle network deletes at once; the value is left without.
  auto* next = new esq::MScriptElement::PerItem(*network->ordinalCounter(), &definition, new esq::Flow, nullptr);
  value->setElement(next);
  // No pass is running now, so next must not be used after this call.
  value->quit(&instance);
  EXPECT_EQ(nullptr, value->getElement());
  value->quit(&instance);  // nothing left to quit
}

TEST_F(ListenerKindsTest, AnElementThatGoesFirstLeavesTheValueEmpty) {
  MThread instance(nullptr, &context, false);
  esq::Network* network = esq::Network::from(instance.createEsqNetwork());
  const esq::StreamListenerDefinition definition = oneInputListener();
  auto* element = new esq::MScriptElement::PerItem(*network->ordinalCounter(), &definition, new esq::Flow, nullptr);
  auto* value = MakeInstance<StreamListener>(ZavuvivivuType::listenerType,
                                             visitors::Initialise(MThread::getCorrObjConsArgs(&instance)));
  value->setElement(element);
  // Here the network removes the element without the value being asked, so the element has to
  // clear the value's pointer as it goes.
  network->deleteNode(element);
  EXPECT_EQ(nullptr, value->getElement());
}

// Persistent values: one row per kind in the kind's table, recorded with
// the owner, and values that find their listener again after a restart.
TEST_F(ListenerKindsTest, PersistentKindsWriteTheirRowsAndRecoverTheirLinks) {
  testsupport::TemporaryPersistence store;
  ListenerTables tables(store);
  ASSERT_NE(nullptr, listenerType()->eventExpressionTable);
  ASSERT_NE(nullptr, listenerType()->streamTable);
  ASSERT_NE(nullptr, listenerType()->table);

  // Passing true makes the instance persistent, and the values made for it are then of the
  // persistent classes, which the casts below check.
  MThread instance(nullptr, &context, true);
  instance.setObjId(41);
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&instance);
  // The listener instance belongs to an instance that is never written, so
  // that only the values' rows are (its trees are scripted leaves).
  MThread listening(nullptr, &context, true);
  ZavuvivivuEventExpression* expression = start(listening);
  // The row refers to the listener by its persistent object id, so that is the number to look for,
  // not the one from getId.
  const uint64_t expressionId = dynamic_cast<persistence::PersistentObject*>(expression)->getObjId();
  auto* live = dynamic_cast<PersistentEventExpressionListener*>(valueFor(instance, expression));
  ASSERT_NE(nullptr, live);
  EXPECT_NE(0u, live->getObjId());
  EXPECT_TRUE(live->isDirty()) << "recorded as new with its owner";
  ZavuvivivuValue dummyValue;
  // Initialising through the type, with no kind named, gives the dummy kind, which is linked to no
  // listener.
  ZavuvivivuType::listenerType->initialise(dummyValue, args);
  auto* dummy = dynamic_cast<PersistentDummyListener*>(dummyValue.o);
  ASSERT_NE(nullptr, dummy);
  auto* stream = dynamic_cast<PersistentStreamListener*>(
      MakeInstance<StreamListener>(ZavuvivivuType::listenerType, visitors::Initialise(args)));
  ASSERT_NE(nullptr, stream);

  // Writes the dirty values of this instance only. The rows are read after the commit.
  instance.persistImpl();
  store.snapshotAndCommit();
  auto rows = store.rows("+listener_eventexpression");
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(static_cast<int64_t>(expressionId), rows[0][2].i) << "header, then \"+eventId\"";
  EXPECT_EQ(1u, store.rows("+listener_dummy").size());
  EXPECT_EQ(1u, store.rows("+listener_stream").size());

  // Quitting records the changed row.
  EXPECT_FALSE(live->isDirty());
  // Writing has cleared the dirty mark, and quit must set it again, or the stored row would keep
  // pointing at a listener that has ended. The second write replaces the id with 0.
  live->quit(&instance);
  EXPECT_TRUE(live->isDirty());
  instance.persistImpl();
  store.snapshotAndCommit();
  EXPECT_EQ(0, store.rows("+listener_eventexpression")[0][2].i);
}

TEST_F(ListenerKindsTest, RecoveredValuesAttachToRecoveredListenersOrStayEmpty) {
  testsupport::TemporaryPersistence store;
  ListenerTables tables(store);
  MThread instance(nullptr, &context, true);
  instance.setObjId(42);
  MThread listening(nullptr, &context, true);
  ZavuvivivuEventExpression* kept = start(listening);
  ZavuvivivuEventExpression* lost = start(listening);
  auto* keptValue = dynamic_cast<persistence::PersistentObject*>(valueFor(instance, kept));
  auto* lostValue = dynamic_cast<persistence::PersistentObject*>(valueFor(instance, lost));
  // This instance gets a stored value but is never given to the recoverer, so its row must yield
  // no object.
  MThread other(nullptr, &context, true);
  other.setObjId(43);
  ZavuvivivuValue ignored;
  ZavuvivivuType::listenerType->initialise(ignored, MThread::getCorrObjConsArgs(&other));
  instance.persistImpl();
  other.persistImpl();
  store.snapshotAndCommit();

  MThread restarted(nullptr, &context, true);
  // Takes the old id 42, under which the stored rows name their owner, so the recovered values are
  // handed to this new instance.
  restarted.setObjId(42);
  MThreadRecoverer recoverer;
  recoverer.addInstance(42, &restarted);
  // Only the first listener instance was recovered.
  const uint64_t keptId = dynamic_cast<persistence::PersistentObject*>(kept)->getObjId();
  MThread restartedListening(nullptr, &context, true);
  ZavuvivivuEventExpression* recoveredListener = start(restartedListening);
  // The new listener is entered under the old one's id, which is how the stored link finds it. The
  // id of lost is left out, so that link leads nowhere.
  recoverer.add(keptId, dynamic_cast<persistence::PersistentObject*>(recoveredListener));

  // Set up before recovery starts so that warnings logged during it are caught.
  testsupport::LogLineRecorder log(logging::LoggingService::WARN);
  // The rows are handled first and phase2Objects follows; links are checked only after both steps.
  listenerType()->recoverObjectsImpl(recoverer);
  recoverer.phase2Objects();
  // Values keep their object ids across the restart, so the old ids find the new objects.
  auto* keptEntry = recoverer.findKept(keptValue->getObjId());
  auto* lostEntry = recoverer.findKept(lostValue->getObjId());
  ASSERT_NE(nullptr, keptEntry);
  ASSERT_NE(nullptr, lostEntry);
  auto* recoveredKept = dynamic_cast<EventListener*>(keptEntry->first);
  auto* recoveredLost = dynamic_cast<EventListener*>(lostEntry->first);
  ASSERT_NE(nullptr, recoveredKept);
  ASSERT_NE(nullptr, recoveredLost);
  EXPECT_EQ(&restarted, recoveredKept->getOwner());
  EXPECT_EQ(recoveredListener, recoveredKept->getExpression());
  EXPECT_FALSE(recoveredLost->isSet());
  // One warning is expected for the whole recovery, although both a listener and an instance are
  // absent.
  EXPECT_EQ(1u, log.linesAt(logging::LoggingService::WARN).size());
  // Three objects are expected: the two values and the listener added by hand, which is the one
  // subtracted.
  EXPECT_EQ(2u, recoverer.objects.size() - 1) << "no value for the instance that was not recovered";

  recoveredKept->quit(&restarted);  // quit works after the restart
  EXPECT_FALSE(restartedListening.hasListener(recoveredListener));
  EXPECT_FALSE(recoveredKept->isSet());
}

TEST(ListenerStreamTable, AnOldStreamIdColumnIsRenamed) {
  testsupport::TemporaryPersistence store;
  {
    // Builds the table with the former column name and one row. The block drops this handle on the
    // table before ListenerTables opens the same table below.
    persistence::Schema old("+listener_stream", persistence::OBJECT_HEADER);
    old.addUserColumn("+streamId", persistence::REFERENCE);
    auto table = store->openTable<persistence::ObjectHeader>(old, {}, false);
    persistence::TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
    row.setValue(0, persistence::REFERENCE, persistence::cellOf(int64_t{9}));
    persistence::ObjectHeader header(uint64_t{5}, uint64_t{6});
    table->updateRow(header, std::move(row));
    store.snapshotAndCommit();
  }
  ListenerTables tables(store);
  ASSERT_NE(nullptr, listenerType()->streamTable);
  // Two header columns come first, so the only user column has index 2, the position it held under
  // its old name.
  EXPECT_EQ(2, listenerType()->streamTable->getSchema().findColumn("+streamListener"));
  auto rows = store.rows("+listener_stream");
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(9u, rows[0][2].u) << "the cell is kept under its new name";
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
