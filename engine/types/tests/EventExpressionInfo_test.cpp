#include "types/EventExpressionInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "events/EventExpressionNode.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "persistence/PersistInterface.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Schema.h"
#include "runtime/ZavuvivivuException.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/TemporaryPersistence.h"
#include "types/CompilerException.h"
#include "types/MarkObjectValue.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {
namespace {

using persistence::PersistInterface;
using persistence::Schema;
using persistence::TypeDisc;
using testsupport::FakeType;
using testsupport::TemporaryPersistence;

// A field type that event templates can index.
class IndexedType : public FakeType {
 public:
  IndexedType(const char* name, bool primitive) : FakeType(name, NameStore::root) {
    isPrimitive = primitive;
    indexDimensions = 1;
  }
  bool allowExactMatch() override { return true; }
};

// A type dependent whose persistence the test chooses.
class Owner : public FakeType {
 public:
  Owner(const char* name, bool persistent) : FakeType(name, NameStore::root), persistent_(persistent) {}
  bool isPersistent() const override { return persistent_; }

 private:
  bool persistent_;
};

// A root node whose sub-listener rows have one column of their own.
class CountingNode : public eventexpression::LeafNode {
 public:
  uint8_t evaluate(bool) override { return kWaiting; }
  void stopEvaluation() override {}
  void coassign(vqtl::Vector<ZavuvivivuEvent*>&) override {}
  void persistValues(persistence::TypedValuesIterator&) override {}
  EventExpressionNode* copy(EventExpression*) override { return nullptr; }
  void populateSubListenerSchema(Schema& schema, EventExpressionInfo&) override {
    schema.addUserColumn("node.count", persistence::INTEGER);
  }
  void recoverRefValues(persistence::TypedValuesIterator&) override {}
  void rebuildReferences(persistence::RecoveredObjects*) override {}
};

// What the test runner saw of the last run.
struct RunRecord {
  int runs = 0;
  ZavuvivivuAction* action = nullptr;
  std::vector<ZavuvivivuValue> arguments;
  bool option = true;
};
RunRecord lastRun;
unsigned runArgumentCount = 0;

MThread::RunResult recordingRunner(MThread&, ZavuvivivuAction* action, ZavuvivivuValue* arguments, bool option) {
  ++lastRun.runs;
  lastRun.action = action;
  lastRun.arguments.assign(arguments, arguments + runArgumentCount);
  lastRun.option = option;
  return {nullptr, ZavuvivivuValue::fromInt(99)};
}

MThread::RunResult throwingRunner(MThread&, ZavuvivivuAction*, ZavuvivivuValue*, bool) {
  throw std::runtime_error("runner failed");
}

MThread::RunResult strangeRunner(MThread&, ZavuvivivuAction*, ZavuvivivuValue*, bool) { throw 42; }

enum FieldKind { kInt, kString, kLocation, kObject };

struct Field {
  const char* name;
  FieldKind kind;
};

struct Column {
  std::string name;
  TypeDisc kind;
};

class EventExpressionInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    saved_ = {ZavuvivivuType::integerType, ZavuvivivuType::stringType};
    NameStore::Locker locked;
    intType = new IndexedType("evx.integer", true);
    stringType = new IndexedType("evx.string", false);
    objectType = new IndexedType("evx.Object", false);
    ZavuvivivuType::integerType = intType;
    ZavuvivivuType::stringType = stringType;
    owner = new Owner("evx.Owner", true);
    plainOwner = new Owner("evx.Plain", false);
    MThread::setActionRunner(&recordingRunner);
    lastRun = RunRecord();
  }

  void TearDown() override {
    MThread::setActionRunner(nullptr);
    actions.clear();
    NameStore::Locker locked;
    delete eventType;
    delete owner;
    delete plainOwner;
    ZavuvivivuType::integerType = saved_.first;
    ZavuvivivuType::stringType = saved_.second;
    delete objectType;
    delete stringType;
    delete intType;
  }

  ZavuvivivuType* typeOf(FieldKind kind) const {
    switch (kind) {
      case kInt: return intType;
      case kString: return stringType;
      case kLocation: return ZavuvivivuType::locationType;  // the built-in one
      default: return objectType;
    }
  }

  // The event type evx.E with these fields.
  ZavuvivivuEventType* makeEventType(const std::vector<Field>& fields) {
    NameStore::Locker locked;
    delete eventType;
    eventType = new ZavuvivivuEventType("evx.E", NameStore::root);
    for (const Field& f : fields) eventType->addMember(new ZavuvivivuMember(f.name, typeOf(f.kind)));
    eventType->activate();
    return eventType;
  }

  // Expression construction code whose layout is these bytes.
  ZavuvivivuAction* expressionCode(const std::vector<uint8_t>& layout) {
    auto* code = new ZavuvivivuAction(owner, "::evx::construct");
    for (uint8_t b : layout) code->code.add(b);
    actions.emplace_back(code);
    return code;
  }

  // A listener action with parameters of these types (named p0, p1, ...).
  ZavuvivivuAction* listenerAction(const std::vector<ZavuvivivuType*>& types) {
    vqtl::Vector<ZavuvivivuType*> paramTypes;
    vqtl::Vector<std::string> paramNames;
    for (size_t i = 0; i < types.size(); ++i) {
      paramTypes.add(types[i]);
      paramNames.add("p" + std::to_string(i));
    }
    auto* action = new ZavuvivivuAction(owner, "onE", nullptr, paramTypes, paramNames, true, false);
    actions.emplace_back(action);
    return action;
  }

  // The user columns after "+expressionId" of the listeners table.
  static std::vector<Column> valueColumns(const EventExpressionInfo& info, unsigned skip) {
    const Schema& schema = info.listenersTable->getSchema();
    std::vector<Column> columns;
    for (unsigned i = schema.headerCount() + 1 + skip; i < schema.columnCount(); ++i) {
      columns.push_back({schema.getNames()[i], schema.getTypes()[i]});
    }
    return columns;
  }

  static std::vector<unsigned> positions(const vqtl::Vector<unsigned>& v) {
    return std::vector<unsigned>(v.items(), v.items() + v.count());
  }

  std::pair<ZavuvivivuType*, ZavuvivivuType*> saved_;
  IndexedType* intType = nullptr;
  IndexedType* stringType = nullptr;
  IndexedType* objectType = nullptr;
  Owner* owner = nullptr;
  Owner* plainOwner = nullptr;
  ZavuvivivuEventType* eventType = nullptr;
  std::vector<std::unique_ptr<ZavuvivivuAction>> actions;
};

bool operator==(const Column& a, const Column& b) { return a.name == b.name && a.kind == b.kind; }
void PrintTo(const Column& c, std::ostream* out) { *out << c.name << ":" << Schema::typeDiscToString(c.kind); }

TEST_F(EventExpressionInfoTest, InitDerivesParametersMarksAndCoassignedParameters) {
  EventExpressionInfo info;
  info.target.action = listenerAction({intType, objectType, objectType});
  vqtl::BitSet used(3);
  used.set(0, true);
  used.set(1, true);
  info.target.action->usedLocals = used;
  // Position 0 writes parameter 2 (coassigned), position 1 has no
  // coassignment, position 2 writes monitor variable 0.
  const uint16_t slots[] = {2, ActionTarget::kNoSlot, 0};
  const bool toParam[] = {true, true, false};
  for (unsigned i = 0; i < 3; ++i) {
    info.target.coassignSlots.add(slots[i]);
    info.target.coassignToParam.add(toParam[i]);
    info.target.coassignCaptured.add(true);
  }
  info.init();

  ASSERT_EQ(info.target.params.count(), 3u);
  EXPECT_STREQ(info.target.params[1]->name, "p1");
  // Only the used object parameter is marked; the unused one and the
  // primitive one are not.
  ASSERT_EQ(info.target.markedParams.count(), 1u);
  EXPECT_EQ(info.target.markedParams[0], 1u);
  EXPECT_EQ(info.target.markFunctions[0], &markObjectValue);
  ASSERT_EQ(info.target.coassignedParams.count(), 3u);
  EXPECT_FALSE(info.target.coassignedParams[0]);
  EXPECT_FALSE(info.target.coassignedParams[1]);
  EXPECT_TRUE(info.target.coassignedParams[2]);
}

TEST_F(EventExpressionInfoTest, CopiesAreDeepAndShareTheTables) {
  TemporaryPersistence store;
  EventExpressionInfo info;
  info.name = ":on1";
  info.stringColumns.add(3);
  info.target.coassignSlots.add(1);
  info.bitSets.add(vqtl::BitSet(5));
  info.listenersTable = store->openTable<persistence::ObjectHeader>(Schema("evx.t", persistence::OBJECT_HEADER), {},
                                                                    false);
  EventExpressionInfo copy(info);
  info.stringColumns[0] = 7;
  info.target.coassignSlots[0] = 9;
  EXPECT_EQ(copy.name, ":on1");
  EXPECT_EQ(copy.stringColumns[0], 3u);
  EXPECT_EQ(copy.target.coassignSlots[0], 1u);
  EXPECT_EQ(copy.bitSets[0].size(), 5u);
  EXPECT_EQ(copy.listenersTable, info.listenersTable);
  EXPECT_TRUE(copy.valid());
}

TEST_F(EventExpressionInfoTest, NonPersistentOwnerGetsNoTablesAndTheNextIndex) {
  TemporaryPersistence store;
  EventExpressionInfo info;
  info.name = ":on";
  EXPECT_EQ(plainOwner->addEventExpression(info), 0u);
  EXPECT_EQ(plainOwner->addEventExpression(info), 1u);
  EXPECT_EQ(plainOwner->numEventExpressions(), 2u);
  EXPECT_EQ(plainOwner->getEventExpressionInfo(1).listenersTable, nullptr);
  EXPECT_EQ(plainOwner->getEventExpressionInfo(1).subListenersTable, nullptr);
}

TEST_F(EventExpressionInfoTest, PersistenceDisabledGetsNoTables) {
  TemporaryPersistence store;
  store.setEnabled(false);
  EventExpressionInfo info;
  info.name = ":on";
  EXPECT_EQ(owner->addEventExpression(info), 0u);
  EXPECT_EQ(owner->getEventExpressionInfo(0).listenersTable, nullptr);
}

struct TemplateCase {
  const char* what;
  std::vector<Field> fields;
  std::vector<uint8_t> layout;
  std::vector<Column> columns;
  std::vector<unsigned> stringColumns;
  std::vector<unsigned> locationColumns;
};

TEST_F(EventExpressionInfoTest, TemplateFieldColumnsFollowTheKindBytes) {
  const TemplateCase cases[] = {
      {"equality on an integer field", {{"i", kInt}}, {1}, {{"0:evx.E.i", persistence::INTEGER}}, {}, {}},
      {"range on a string field",
       {{"s", kString}},
       {6},
       {{"0:evx.E.s", persistence::STRING}, {"1:evx.E.s", persistence::STRING}},
       {0, 1},
       {}},
      {"range on an integer field",
       {{"i", kInt}},
       {9},
       {{"0:evx.E.i", persistence::INTEGER}, {"1:evx.E.i", persistence::INTEGER}},
       {},
       {}},
      {"location field",
       {{"l", kLocation}},
       {2},
       {{"0:evx.E.l.x1", persistence::FLOAT},
        {"0:evx.E.l.y1", persistence::FLOAT},
        {"0:evx.E.l.x2", persistence::FLOAT},
        {"0:evx.E.l.y2", persistence::FLOAT}},
       {},
       {0}},
      {"object field kept as text", {{"o", kObject}}, {3}, {{"0:evx.E.o", persistence::STRING}}, {0}, {}},
      {"kinds 0 and 10 give no column", {{"a", kInt}, {"b", kInt}}, {0, 10}, {}, {}, {}},
      {"location then string share the counter",
       {{"i", kInt}, {"l", kLocation}, {"s", kString}},
       {1, 1, 5},
       {{"0:evx.E.i", persistence::INTEGER},
        {"1:evx.E.l.x1", persistence::FLOAT},
        {"1:evx.E.l.y1", persistence::FLOAT},
        {"1:evx.E.l.x2", persistence::FLOAT},
        {"1:evx.E.l.y2", persistence::FLOAT},
        {"2:evx.E.s", persistence::STRING}},
       {2},
       {1}},
  };
  for (const TemplateCase& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryPersistence store;
    EventExpressionInfo info;
    info.name = ":on";
    info.templateTypes.add(makeEventType(c.fields));
    info.expressionAction = expressionCode(c.layout);
    const unsigned index = owner->addEventExpression(info);
    const EventExpressionInfo& stored = owner->getEventExpressionInfo(index);
    ASSERT_NE(stored.listenersTable, nullptr);
    EXPECT_EQ(stored.listenersTable->getSchema().getName(), "evx.Owner:on:Listeners");
    EXPECT_EQ(stored.listenersTable->getSchema().getNames()[2], "+expressionId");
    EXPECT_EQ(valueColumns(stored, 0), c.columns);
    EXPECT_EQ(positions(stored.stringColumns), c.stringColumns);
    EXPECT_EQ(positions(stored.locationColumns), c.locationColumns);
    EXPECT_EQ(stored.stringColumnTypes.count(), stored.stringColumns.count());
  }
}

TEST_F(EventExpressionInfoTest, TimersAndTimePatternColumns) {
  TemporaryPersistence store;
  EventExpressionInfo info;
  info.name = ":at";
  info.timerCount = 2;
  info.timePatternCount = 1;
  // Six elements: (1: 0) (1: 1) (1: 4) (1: 5) (0) (2: 3 2).
  info.expressionAction = expressionCode({1, 0, 1, 1, 1, 4, 1, 5, 0, 2, 3, 2});
  owner->addEventExpression(info);
  const EventExpressionInfo& stored = owner->getEventExpressionInfo(0);
  const std::vector<Column> want = {
      {"0:timer", persistence::FLOAT},           {"1:timer", persistence::FLOAT},
      {"2:timePatternDivisor", persistence::INTEGER}, {"3:timePatternRange", persistence::INTEGER},
      {"4:timePatternDivisor", persistence::INTEGER}, {"5:timePattern", persistence::STRING},
      {"6:timePatternString", persistence::STRING},   {"7:timePatternDivisor", persistence::INTEGER},
  };
  EXPECT_EQ(valueColumns(stored, 0), want);
  EXPECT_EQ(positions(stored.stringColumns), (std::vector<unsigned>{5, 6}));
  EXPECT_EQ(positions(stored.timePatternColumns), (std::vector<unsigned>{5}));
}

TEST_F(EventExpressionInfoTest, UsedParametersStreamFlowAndSubListenerColumns) {
  TemporaryPersistence store;
  CountingNode root;
  EventExpressionInfo info;
  info.name = ":on";
  info.root = &root;
  info.target.action = listenerAction({intType, objectType});
  vqtl::BitSet used(2);
  used.set(1, true);
  info.target.action->usedLocals = used;
  owner->addEventExpression(info);
  const EventExpressionInfo& stored = owner->getEventExpressionInfo(0);
  EXPECT_EQ(valueColumns(stored, 0), (std::vector<Column>{{"p1", persistence::REFERENCE}}));
  const Schema& sub = stored.subListenersTable->getSchema();
  EXPECT_EQ(sub.getName(), "evx.Owner:on:SubListeners");
  ASSERT_EQ(sub.userColumnCount(), 2u);
  EXPECT_EQ(sub.getNames()[2], "+Listener");
  EXPECT_EQ(sub.getTypes()[2], persistence::REFERENCE);
  EXPECT_EQ(sub.getNames()[3], "node.count");

  EventExpressionInfo stream;
  stream.name = ":stream";
  stream.isStreamListener = true;
  owner->addEventExpression(stream);
  EXPECT_EQ(valueColumns(owner->getEventExpressionInfo(1), 0),
            (std::vector<Column>{{"+flowId", persistence::INTEGER}}));
}

// Queues a row of object id 1, its user cells empty: the store keeps a
// table once it has a row.
void queueRow(persistence::Table<persistence::ObjectHeader>& table) {
  TemporaryPersistence::queueRow(table, persistence::ObjectHeader(nullptr, 1));
}

TEST_F(EventExpressionInfoTest, OldListenerColumnsAreRenamedOnOpen) {
  // The renamed column stays Reference while the table asks for an Integer
  // "+expressionId": compatible kinds, so the renamed table is accepted.
  TemporaryPersistence store;
  Schema old("evx.Owner:on:Listeners", persistence::OBJECT_HEADER);
  old.addUserColumn("expressionId", persistence::REFERENCE);
  queueRow(*store->openTable<persistence::ObjectHeader>(old, {}, false));
  store.snapshotAndCommit();  // the old table is in the store
  store->setState(PersistInterface::RECOVERING);
  EventExpressionInfo info;
  info.name = ":on";
  owner->addEventExpression(info);
  auto stored = store.storedSchema("evx.Owner:on:Listeners");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->getNames()[2], "+expressionId");
}

TEST_F(EventExpressionInfoTest, DestroyingTheOwnerDeletesItsListenerTables) {
  TemporaryPersistence store;
  auto* gone = [] {
    NameStore::Locker locked;
    return new Owner("evx.Gone", true);
  }();
  EventExpressionInfo info;
  info.name = ":on";
  gone->addEventExpression(info);
  const char* const tables[] = {"evx.Gone:on:Listeners", "evx.Gone:on:SubListeners"};
  queueRow(*info.listenersTable);
  queueRow(*info.subListenersTable);
  store.snapshotAndCommit();  // the tables' creation with their rows
  for (const char* name : tables) EXPECT_TRUE(store.storedSchema(name).has_value()) << name;
  {
    NameStore::Locker locked;
    delete gone;
  }
  store.snapshotAndCommit();
  for (const char* name : tables) EXPECT_FALSE(store.storedSchema(name).has_value()) << name;
}

TEST_F(EventExpressionInfoTest, ALayoutShorterThanTheTemplatesIsRefusedAndNothingRegistered) {
  TemporaryPersistence store;
  EventExpressionInfo info;
  info.name = ":on";
  info.line = 12;
  info.templateTypes.add(makeEventType({{"a", kInt}, {"b", kInt}}));
  info.expressionAction = expressionCode({1});
  try {
    owner->addEventExpression(info);
    FAIL() << "short layout accepted";
  } catch (const CompilerException& e) {
    EXPECT_STREQ(e.getType(), "OtherInternalException");
  }
  EXPECT_EQ(owner->numEventExpressions(), 0u);
}

// --- trigger ---

class TriggerTest : public EventExpressionInfoTest {
 protected:
  void SetUp() override {
    EventExpressionInfoTest::SetUp();
    // The instance's monitor variables are the fields of its top-level
    // object: one variable, 0.
    makeEventType({{"v", kObject}});
    instance = std::make_unique<MThread>(nullptr, nullptr, false);
    globals = ZavuvivivuEvent::factory(eventType, ZavuvivivuObjectBase::nullArgs);
    instance->setTopLevelObject(globals);
    for (int i = 0; i < 3; ++i) {
      events.push_back(ZavuvivivuEvent::factory(eventType, ZavuvivivuObjectBase::nullArgs));
    }
  }
  void TearDown() override {
    // Events handed to a target are no longer the test's; the others are.
    for (ZavuvivivuEvent* event : events) {
      if (event != nullptr) event->deepDelete();
    }
    instance.reset();
    globals->slot(0) = ZavuvivivuValue();
    globals->deepDelete();
    EventExpressionInfoTest::TearDown();
  }

  // Definition 0 of a plain owner: two parameters; position 0 goes to
  // parameter 1, position 1 nowhere, position 2 to monitor variable 0.
  unsigned addDefinition() {
    EventExpressionInfo info;
    info.name = ":on";
    info.target.action = listenerAction({objectType, objectType});
    const uint16_t slots[] = {1, ActionTarget::kNoSlot, 0};
    const bool toParam[] = {true, false, false};
    for (unsigned i = 0; i < 3; ++i) {
      info.target.coassignSlots.add(slots[i]);
      info.target.coassignToParam.add(toParam[i]);
      info.target.coassignCaptured.add(false);
    }
    runArgumentCount = 2;
    return plainOwner->addEventExpression(info);
  }

  Context context{"evx"};
  std::unique_ptr<MThread> instance;
  ZavuvivivuEvent* globals = nullptr;
  std::vector<ZavuvivivuEvent*> events;
};

TEST_F(TriggerTest, CoassignsEventsAndRunsTheActionWithTheCapturedArguments) {
  const unsigned index = addDefinition();
  vqtl::Vector<ZavuvivivuEvent*> fired;
  for (ZavuvivivuEvent* event : events) fired.add(event);
  ZavuvivivuValue captured[2] = {ZavuvivivuValue::fromInt(5), ZavuvivivuValue::fromInt(6)};

  auto result = plainOwner->trigger(index, instance.get(), fired, captured, context);

  EXPECT_EQ(result.first, nullptr);
  EXPECT_FALSE(result.second) << "an instance without listeners ends after the action";
  EXPECT_TRUE(instance->isShuttingDown());
  EXPECT_EQ(lastRun.runs, 1);
  EXPECT_EQ(lastRun.action, plainOwner->getEventExpressionInfo(index).target.action);
  EXPECT_FALSE(lastRun.option);
  ASSERT_EQ(lastRun.arguments.size(), 2u);
  EXPECT_EQ(lastRun.arguments[0].i, 5);
  EXPECT_EQ(lastRun.arguments[1].o, static_cast<ZavuvivivuObjectBase*>(events[0]));
  EXPECT_EQ(globals->slot(0).o, static_cast<ZavuvivivuObjectBase*>(events[2]));
  // The captured array is the listener's: trigger works on its own copy.
  EXPECT_EQ(captured[1].i, 6);
  // Coassigned events belong to their targets now.
  EXPECT_EQ(fired[0], nullptr);
  EXPECT_EQ(fired[2], nullptr);
  // The position without coassignment keeps its event, and nothing went to
  // a variable numbered 0xFFFF.
  EXPECT_EQ(fired[1], events[1]);
  EXPECT_EQ(globals->numFields(), 1u);
  events[0] = nullptr;  // held by the run's argument only: freed here
  ZavuvivivuEvent* inVariable = events[2];
  events[2] = nullptr;
  globals->slot(0) = ZavuvivivuValue();
  inVariable->deepDelete();
  ZavuvivivuValue fromArgument = lastRun.arguments[1];
  fromArgument.o->deepDelete();
}

TEST_F(TriggerTest, AllNullEventsRunWithTheCapturedArgumentsUnchanged) {
  const unsigned index = addDefinition();
  vqtl::Vector<ZavuvivivuEvent*> fired;
  for (int i = 0; i < 3; ++i) fired.add(nullptr);
  ZavuvivivuValue captured[2] = {ZavuvivivuValue::fromInt(1), ZavuvivivuValue::fromInt(2)};
  plainOwner->trigger(index, instance.get(), fired, captured, context);
  ASSERT_EQ(lastRun.arguments.size(), 2u);
  EXPECT_EQ(lastRun.arguments[0].i, 1);
  EXPECT_EQ(lastRun.arguments[1].i, 2);
  EXPECT_EQ(globals->slot(0).o, nullptr);
}

TEST_F(TriggerTest, AFailingActionEndsTheInstanceNotTheProcess) {
  const unsigned index = addDefinition();
  vqtl::Vector<ZavuvivivuEvent*> fired;
  for (int i = 0; i < 3; ++i) fired.add(nullptr);
  ZavuvivivuValue captured[2];
  // An exception from the action, something that is not an exception, and
  // no runner at all.
  const MThread::ActionRunner runners[] = {&throwingRunner, &strangeRunner, nullptr};
  for (MThread::ActionRunner runner : runners) {
    instance = std::make_unique<MThread>(nullptr, nullptr, false);
    MThread::setActionRunner(runner);
    auto result = plainOwner->trigger(index, instance.get(), fired, captured, context);
    EXPECT_TRUE(result.isDone());
    EXPECT_FALSE(result.value());
    EXPECT_TRUE(instance->isShuttingDown());
  }
  MThread::setActionRunner(nullptr);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
