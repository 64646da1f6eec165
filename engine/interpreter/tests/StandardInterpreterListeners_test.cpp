// ON, NAMEDON, LNAMEDON, FROM, NAMEDFROM, LNAMEDFROM, STREAMON and QUERY in
// the standard interpreter: listeners started for the running instance,
// listener values pushed and stored (before the capture for LNAMEDON),
// persistent values in persistent instances, stream listener elements and
// dummies, streams fed by event expressions, and stream queries over their
// inputs. The stream-query runtime is stood in for by the element and
// network of streams/network/MScriptElement.h and a query builder of the test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "events/ZavuvivivuEventExpression.h"
#include "execution/Context.h"
#include "streams/network/MScriptElement.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "execution/InterpreterRuntimeException.h"
#include "streams/definitions/FactoryImpl.h"
#include "streams/network/Flow.h"
#include "streams/network/Network.h"
#include "streams/network/NodeSpec.h"
#include "streams/persistence/PersistentStreamEventExpression.h"
#include "definitions/StreamDefinitionTable.h"
#include "definitions/StreamListenerDefinition.h"
#include "definitions/StreamQueryDefinition.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ScriptedLeaf.h"
#include "types/EventExpressionInfo.h"
#include "types/ListenerForEventExpression.h"
#include "types/ListenerForStreaming.h"
#include "types/NameStore.h"
#include "types/Persistent.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuListenerType.h"
#include "types/ZavuvivivuStream.h"
#include "types/ZavuvivivuStreamType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::InterpreterHarness;
using testsupport::LeafBoard;
using testsupport::LogLineRecorder;
using testsupport::ScriptedLeaf;

// Wraps a raw object pointer in a value so the helpers below can return streams as they would sit
// on the interpreter stack.
ZavuvivivuValue O(ZavuvivivuObjectBase* o) { return ZavuvivivuValue::fromObject(o); }

// What the test's query builder saw.
struct QueryCall {
  int calls = 0;
  std::vector<ZavuvivivuValue> inputs;
  esq::Flow* result = nullptr;
};
// Kept at namespace scope because recordingBuilder is installed as a plain function and gets
// nothing from the fixture. SetUp clears it for each test, and the query test clears it again for
// each round of its loop.
QueryCall queryCall;

// Takes the place of a real query network: it notes the call, copies the inputs and hands back a
// new flow on the query's thread. query.inputs is a bare pointer, so its length comes from the
// definition; with one declared input and 10 on the stack, the copy holds just 10. The returned
// flow is remembered so the test can compare it by identity.
esq::Flow* recordingBuilder(const esq::create::spec::Query& query) {
  ++queryCall.calls;
  queryCall.inputs.assign(query.inputs, query.inputs + query.definition->inputs.count());
  queryCall.result = esq::Flow::make(*query.thread, nullptr);
  return queryCall.result;
}

// Runs each test twice, the bool parameter choosing a plain (false) or persistent (true) instance
// in the harness. Tests therefore compare GetParam() with the outcome of a dynamic_cast to the
// persistent class, which checks both that the kind appears when expected and that it is absent
// otherwise.
class ListenerInstructionTest : public ::testing::TestWithParam<bool> {
 protected:
  ListenerInstructionTest() : h(GetParam()) {}

  void SetUp() override { queryCall = QueryCall(); }
  // Ends the pass while the harness, leaves and actions all still exist, since TearDown runs
  // before the fixture's members are destroyed.
  void TearDown() override { h.context->endOfPass(); }

  Monitor* owner() { return h.monitor->monitor; }

  // An event expression of the monitor: one scripted leaf, whose action
  // takes one parameter (a listener) that it uses when usesLocal is set.
  uint16_t expression(bool usesLocal) {
    // The fixture keeps ownership; the info below is given raw pointers to this leaf and to the
    // action.
    roots.emplace_back(new ScriptedLeaf(board, "a"));
    vqtl::Vector<ZavuvivivuType*> types;
    types.add(ZavuvivivuType::listenerType);
    vqtl::Vector<std::string> names;
    names.add("l");
    auto* listenerAction = new ZavuvivivuAction(owner(), "onL", nullptr, types, names, true, true);
    vqtl::BitSet used(1);
    // Bit 0 stands for local slot 0 of the starting action, the one LNAMEDON writes in its test.
    // Setting it marks that local as needed by the listener's action, so it is captured.
    used.set(0, usesLocal);
    listenerAction->usedLocals = used;
    actions.emplace_back(listenerAction);
    EventExpressionInfo info;
    // The running count keeps names distinct when a test registers several expressions: the first
    // on an empty monitor is ":listen0", the next ":listen1".
    info.name = ":listen" + std::to_string(owner()->numEventExpressions());
    info.root = roots.back().get();
    info.line = 3;
    info.target.action = listenerAction;
    // Stays in scope until the return value has been computed, so the whole registration runs
    // under the lock.
    NameStore::Locker locked;
    return static_cast<uint16_t>(owner()->addEventExpression(info));
  }

  uint16_t streamListener() {
    esq::StreamListenerDefinition definition;
    // One input, its items into the block's slot 0.
    definition.coassignments.add(esq::StreamListenerDefinition::CoassignmentTo{});
    NameStore::Locker locked;
    return esq::addStreamListenerDefinition(*owner(), definition);
  }

  ZavuvivivuType* streamType() { return ZavuvivivuStreamType::getStreamType(ZavuvivivuType::integerType, nullptr); }

  // The flow a stream value is bound to (null: none).
  static esq::Flow* flowOf(ZavuvivivuValue stream) {
    // Both casts are unchecked: the caller must pass a value that really holds a stream, and a
    // null object would be dereferenced.
    return static_cast<esq::Flow*>(static_cast<ZavuvivivuStream*>(stream.o)->flow);
  }
  // A stream of the instance, bound to a new flow or to none.
  ZavuvivivuValue stream(bool bound) {
    CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(h.instance.get());
    // The overload without a flow argument binds the stream to a new flow, while an explicit
    // nullptr leaves it without one. Tests use the second form to reach the paths where there is
    // nothing to listen to.
    return O(bound ? ZavuvivivuStream::make(streamType(), args) : ZavuvivivuStream::make(streamType(), nullptr, args));
  }

  // The instance (and its listeners) goes before what the listeners use.
  LeafBoard board;
  std::vector<std::unique_ptr<ZavuvivivuAction>> actions;
  std::vector<std::unique_ptr<EventExpressionNode>> roots;
  // Must stay the last member. Members are destroyed in reverse order, so h goes first, then
  // roots, actions and board; declared earlier, the instance would outlive leaves and actions that
  // its listeners still point to.
  InterpreterHarness h;
};

TEST_P(ListenerInstructionTest, OnStartsAListenerAndKeepsNothingOfIt) {
  const uint16_t index = expression(false);
  LogLineRecorder log(logging::LoggingService::DEBUG);
  // The 5 is pushed before ON and returned after it, so it comes back only if ON leaves the top of
  // the stack as it was.
  ZavuvivivuAction* a = h.action("LLOAD 0; ON " + std::to_string(index) + "; RETURN", 1, 0, 4);
  EXPECT_EQ(5, h.run(a, {ZavuvivivuValue::fromInt(5)}).i) << "ON took no values from the stack";
  EXPECT_EQ(1u, h.instance->listenerCount());
  EXPECT_EQ(1, board.registeredCount("a")) << "the listener was evaluated";
  bool logged = false;
  // Other debug lines may be recorded as well, so one match anywhere is enough.
  for (const std::string& line : log.lines()) logged |= line.find(" started listener 0x") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_P(ListenerInstructionTest, NamedOnPushesAValueThatQuitsTheListener) {
  const uint16_t index = expression(false);
  ZavuvivivuAction* a = h.action("NAMEDON " + std::to_string(index) + "; RETURN", 0, 0, 4);
  auto* value = dynamic_cast<ZavuvivivuListener::ForEventExpression*>(h.run(a).o);
  ASSERT_NE(nullptr, value);
  ASSERT_TRUE(value->isSet());
  // Checks the link from both ends: the value knows its expression, and the instance lists that
  // same expression among its listeners.
  EXPECT_TRUE(h.instance->hasListener(value->getExpression()));
  EXPECT_EQ(h.instance.get(), value->getOwner());
  auto* persistent = dynamic_cast<PersistentEventExpressionListener*>(value);
  EXPECT_EQ(GetParam(), persistent != nullptr) << "the persistent kind exactly in a persistent instance";
  if (persistent != nullptr) {
    EXPECT_NE(0u, persistent->getObjId());
    EXPECT_TRUE(persistent->isDirty()) << "its row is recorded with the instance";
  }
  // Quitting through the value has to undo both ends, so the instance's count falls to 0 and the
  // value itself becomes unset.
  value->quit(h.instance.get());
  EXPECT_EQ(0u, h.instance->listenerCount());
  EXPECT_FALSE(value->isSet());
}

TEST_P(ListenerInstructionTest, LNamedOnStoresTheValueBeforeTheCapture) {
  const uint16_t index = expression(true);
  // Local 0 holds an earlier value; the listener's action uses it.
  ZavuvivivuAction* a = h.action("LNAMEDON " + std::to_string(index) + " 0; RETURN", 1, 0, 4);
  ZavuvivivuValue earlier;
  // Gives the local a proper starting content of the listener type, which the instruction then
  // overwrites.
  ZavuvivivuType::listenerType->initialise(earlier, MThread::getCorrObjConsArgs(h.instance.get()));
  auto* value = dynamic_cast<ZavuvivivuListener::ForEventExpression*>(h.run(a, {earlier}).o);
  ASSERT_NE(nullptr, value);
  ZavuvivivuEventExpression* listener = value->getExpression();
  ASSERT_NE(nullptr, listener);
  ASSERT_NE(nullptr, listener->getCapturedLocals());
  // LNAMEDON both stores the value in local 0 and leaves it on the stack, where RETURN picks it
  // up. Captured slot 0 must be that same object; if the capture came before the store, the
  // listener's action would see the earlier content instead of its own listener.
  EXPECT_EQ(value, listener->getCapturedLocals()[0].o) << "the new value, not the local's earlier content";
}

TEST_P(ListenerInstructionTest, FromBuildsElementsOnOneNetwork) {
  const uint16_t index = streamListener();
  ZavuvivivuAction* from = h.action("LLOAD 0; FROM " + std::to_string(index) + "; LLOAD 1; RETURN", 2, 0, 4);
  const ZavuvivivuValue first = stream(true);
  EXPECT_EQ(9, h.run(from, {first, ZavuvivivuValue::fromInt(9)}).i) << "FROM popped its input";
  // Remembered so that the later NAMEDFROM can be shown to attach to the same network and not make
  // another.
  esq::Network* network = esq::Network::from(h.instance->getEsqNetwork());
  ASSERT_NE(nullptr, network) << "made by the first stream instruction";
  EXPECT_TRUE(flowOf(first)->hasReaders()) << "the element reads the stream's flow";

  ZavuvivivuAction* named = h.action("LLOAD 0; NAMEDFROM " + std::to_string(index) + "; RETURN", 1, 0, 4);
  const ZavuvivivuValue second = stream(true);
  auto* value = dynamic_cast<ZavuvivivuListener::ForStreaming*>(h.run(named, {second}).o);
  ASSERT_NE(nullptr, value);
  EXPECT_EQ(network, h.instance->getEsqNetwork()) << "reused";
  ASSERT_NE(nullptr, value->getElement());
  EXPECT_TRUE(flowOf(second)->hasReaders());
  EXPECT_TRUE(value->getElement()->hasListener());
  EXPECT_EQ(GetParam(), dynamic_cast<PersistentStreamListener*>(value) != nullptr);
  // Only the second listener quits. Its stream loses its flow along with its last reader, while
  // the first stream, on the same network, must keep its own.
  value->quit(h.instance.get());
  EXPECT_EQ(nullptr, flowOf(second)) << "its only reader gone, the flow went too";
  EXPECT_TRUE(flowOf(first)->hasReaders());

  // Without flow: NAMEDFROM gives a dummy.
  ZavuvivivuValue unbound = h.run(named, {stream(false)});
  EXPECT_NE(nullptr, dynamic_cast<ZavuvivivuListener::Dummy*>(unbound.o));
  EXPECT_EQ(GetParam(), dynamic_cast<PersistentDummyListener*>(unbound.o) != nullptr);
}

TEST_P(ListenerInstructionTest, LNamedFromLeavesAStreamValueEvenWithoutElement) {
  const uint16_t index = streamListener();
  // Local 1 receives the value; the stream is parameter 0.
  ZavuvivivuAction* a = h.action("LLOAD 0; LNAMEDFROM " + std::to_string(index) + " 1; RETURN", 1, 1, 4);
  for (bool bound : {false, true}) {
    // Where NAMEDFROM gives a dummy for a stream without flow, LNAMEDFROM still gives a streaming
    // value, with a null element. isSet() is false in both rounds, so getElement() is what tells
    // them apart.
    auto* value = dynamic_cast<ZavuvivivuListener::ForStreaming*>(h.run(a, {stream(bound)}).o);
    ASSERT_NE(nullptr, value) << bound;
    EXPECT_EQ(bound, value->getElement() != nullptr);
    EXPECT_FALSE(value->isSet());
  }
}

TEST_P(ListenerInstructionTest, StreamOnFeedsANewStreamFromAListener) {
  const uint16_t index = expression(false);
  uint16_t type;
  {
    NameStore::Locker locked;
    // The returned index becomes the second operand of STREAMON, naming the type of the stream to
    // create.
    type = static_cast<uint16_t>(owner()->addPeerType(streamType()));
  }
  LogLineRecorder log(logging::LoggingService::DEBUG);
  ZavuvivivuAction* a =
      h.action("STREAMON " + std::to_string(index) + " " + std::to_string(type) + "; RETURN", 0, 0, 4);
  auto* result = dynamic_cast<ZavuvivivuStream*>(h.run(a).o);
  ASSERT_NE(nullptr, result);
  EXPECT_TRUE(result->isSet());
  // Compared by pointer, so this also relies on getStreamType giving the same type object for the
  // same element type.
  EXPECT_EQ(streamType(), result->getType());
  EXPECT_EQ(1u, h.instance->getStreamEventListenerCount());
  EXPECT_EQ(1, board.registeredCount("a"));
  // The line names the listener that feeds the stream.
  const std::string marker = " started listener-to-stream ";
  esq::StreamEventExpression* input = nullptr;
  for (const std::string& line : log.lines()) {
    const std::size_t at = line.find(marker);
    if (at != std::string::npos) {
      // Recovers the listener from the hexadecimal address in the log line. stoull accepts a 0x
      // prefix and stops at the first character that is not a hex digit, so text after the address
      // does no harm. The pointer is usable only while the instance still holds the listener, and
      // a change to the log wording leaves input null for the assertion below.
      input = reinterpret_cast<esq::StreamEventExpression*>(std::stoull(line.substr(at + marker.size()), nullptr, 16));
    }
  }
  ASSERT_NE(nullptr, input);
  EXPECT_EQ(result->flow, input->getFlow());
  auto* persistent = dynamic_cast<PersistentEventExpression<esq::StreamEventExpression>*>(input);
  EXPECT_EQ(GetParam(), persistent != nullptr) << "a persistent instance gets the persistent kind";
  if (persistent != nullptr) {
    EXPECT_NE(0u, persistent->getObjId());
  }
}

TEST_P(ListenerInstructionTest, QueryReplacesItsInputsByTheQueryStream) {
  for (unsigned inputs : {1u, 2u}) {
    esq::StreamQueryDefinition definition;
    definition.inputs.setCount(inputs);
    definition.streamType = streamType();
    uint16_t index;
    {
      NameStore::Locker locked;
      index = esq::addStreamQueryDefinition(*owner(), definition);
    }
    // The registered copy calls a recording create function in place of
    // the network its registration built.
    esq::getStreamQueryDefinition(*owner(), index).createFactory =
        esq::StreamQueryDefinition::CreateFactory::of(&recordingBuilder);
    // Below the inputs lies a marker that must stay.
    std::string code = "LLOAD 0;";
    for (unsigned i = 0; i < inputs; ++i) code += " LLOAD " + std::to_string(i + 1) + ";";
    // With two inputs the stack goes from -1, 10, 11 to -1, stream after QUERY; SWAP and POP then
    // drop the marker and leave the stream for RETURN.
    code += " QUERY " + std::to_string(index) + "; SWAP; POP; RETURN";
    ZavuvivivuAction* a = h.action(code, 4, 0, 8);
    queryCall = QueryCall();
    const ZavuvivivuValue result =
        h.run(a, {ZavuvivivuValue::fromInt(-1), ZavuvivivuValue::fromInt(10), ZavuvivivuValue::fromInt(11),
                  ZavuvivivuValue::fromInt(12)});
    ASSERT_EQ(1, queryCall.calls);
    ASSERT_EQ(inputs, queryCall.inputs.size());
    EXPECT_EQ(10, queryCall.inputs[0].i) << "the builder gets the first input";
    auto* out = dynamic_cast<ZavuvivivuStream*>(result.o);
    ASSERT_NE(nullptr, out);
    // Identity with the builder's flow shows that the pushed stream wraps what the create function
    // returned.
    EXPECT_EQ(queryCall.result, out->flow);
  }
}

TEST_P(ListenerInstructionTest, AFailingListenerRaisesAtTheInstructionAndLeavesNothing) {
  roots.emplace_back(new ScriptedLeaf(board, "a"));
  auto* construct = new ZavuvivivuAction(owner(), "::listen::construct");
  for (uint8_t b : {1, 0}) construct->code.add(b);  // minutes: one value (60, out of range)
  actions.emplace_back(construct);
  EventExpressionInfo info;
  info.name = ":listenBad";
  info.root = roots.back().get();
  info.expressionAction = construct;
  info.timePatternCount = 1;
  info.valueCount = 1;
  uint16_t index;
  {
    NameStore::Locker locked;
    index = static_cast<uint16_t>(owner()->addEventExpression(info));
  }
  // Both instructions run on the same instance, so a listener left behind by ON would also show up
  // in the count after NAMEDON.
  for (const char* op : {"ON", "NAMEDON"}) {
    ZavuvivivuAction* a = h.action(std::string("LLOAD 0; ") + op + " " + std::to_string(index) + "; RETURNVOID", 1, 0, 4);
    try {
      // Minutes end at 59, so 60 is the first value past the range. The error arises while the
      // listener is being constructed, before RETURNVOID is reached.
      h.run(a, {ZavuvivivuValue::fromInt(60)});
      ADD_FAILURE() << op << ": no error";
    } catch (const InterpreterRuntimeException& e) {
      EXPECT_STREQ("Invalid minutes value specified in at operator: 60", e.what()) << op;
    }
    EXPECT_EQ(0u, h.instance->listenerCount()) << op;
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndPersistent, ListenerInstructionTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Becomes the last part of the test name, as in
                           // PlainAndPersistent/ListenerInstructionTest.OnStartsAListenerAndKeepsNothingOfIt/Plain.
                           // The names must be unique and free of spaces.
                           return std::string(info.param ? "Persistent" : "Plain");
                         });

}  // namespace
}  // namespace com::veloq::zavuvivivu
