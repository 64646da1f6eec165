// The listener and stream helpers of native code, called on a real runner as
// compiled code calls them, with their values and locals copy laid out as
// the emitters lay them out: values first, the locals copy after them.
// Listeners are started for the running instance (the persistent kinds in a
// persistent one), the local forms store their value into the locals copy
// before the capture, stream listeners make elements on the instance's one
// network (a dummy value without flow), streams are fed by a listener and
// queries run their builder over the inputs. A failure undoes what was made
// and reaches native code as an ROZ exception.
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
#include "native/RuntimeSupport.h"
#include "streams/definitions/FactoryImpl.h"
#include "streams/network/Flow.h"
#include "streams/network/Network.h"
#include "streams/network/NodeSpec.h"
#include "definitions/StreamDefinitionTable.h"
#include "definitions/StreamListenerDefinition.h"
#include "definitions/StreamQueryDefinition.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/NativeRun.h"
#include "testsupport/ScriptedLeaf.h"
#include "testsupport/TestMonitor.h"
#include "types/EventExpressionInfo.h"
#include "types/ListenerForEventExpression.h"
#include "types/ListenerForStreaming.h"
#include "types/NameStore.h"
#include "types/Persistent.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuListenerType.h"
#include "types/ZavuvivivuStream.h"
#include "types/ZavuvivivuStreamType.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq {
namespace {

using namespace zavuvivivu;
using testsupport::LeafBoard;
using testsupport::LogLineRecorder;
using testsupport::NativeRun;
using testsupport::ScriptedLeaf;

// What the test's query builder saw.
struct QueryCall {
  int calls = 0;
  // Copied out of the caller's array, so the values can be checked after the run.
  std::vector<ZavuvivivuValue> inputs;
  // Kept only to compare the address with the one the test passed in.
  ZavuvivivuValue* locals = nullptr;
  esq::Flow* result = nullptr;
};
// Global because the create function is registered as a plain function pointer and can carry no
// state of its own. SetUp resets it, and so does each round of a test that loops.
QueryCall queryCall;

// Stands in for a query's network: it notes what it was given and returns a new flow, which the
// test then expects to find in the resulting stream. The number of inputs comes from the
// definition, not from the array.
esq::Flow* recordingBuilder(const esq::create::spec::Query& query) {
  ++queryCall.calls;
  queryCall.inputs.assign(query.inputs, query.inputs + query.definition->inputs.count());
  queryCall.locals = query.locals;
  queryCall.result = esq::Flow::make(*query.thread, nullptr);
  return queryCall.result;
}

class RuntimeSupportListenersTest : public ::testing::TestWithParam<bool> {
 protected:
  // GoogleTest sets the parameter before it constructs the fixture, so it can already choose a
  // plain or a persistent instance here.
  RuntimeSupportListenersTest() : native(GetParam()) {}

  void SetUp() override { queryCall = QueryCall(); }
  void TearDown() override { native.harness.context->endOfPass(); }

  Monitor* owner() { return native.harness.monitor->monitor; }
  MThread* instance() { return native.instance(); }

  // An event expression of the monitor: one scripted leaf, whose action
  // takes one parameter (a listener) that it uses when usesLocal is set.
  unsigned expression(bool usesLocal) {
    // The leaf and the action are owned by the fixture's vectors, while the expression information
    // holds only raw pointers to them. They must therefore outlive the listeners made from the
    // expression.
    roots.emplace_back(new ScriptedLeaf(board, "a"));
    vqtl::Vector<ZavuvivivuType*> types;
    types.add(ZavuvivivuType::listenerType);
    vqtl::Vector<std::string> names;
    names.add("l");
    auto* listenerAction = new ZavuvivivuAction(owner(), "onL", nullptr, types, names, true, true);
    vqtl::BitSet used(1);
    // Marks local 0 as used by the action or not, which decides whether a test can look for it
    // among the captured locals.
    used.set(0, usesLocal);
    listenerAction->usedLocals = used;
    actions.emplace_back(listenerAction);
    EventExpressionInfo info;
    // The count before adding makes the name unique within the monitor: the first expression gets
    // ":listen0", the next ends in 1.
    info.name = ":listen" + std::to_string(owner()->numEventExpressions());
    info.root = roots.back().get();
    info.line = 3;
    info.target.action = listenerAction;
    NameStore::Locker locked;
    return owner()->addEventExpression(info);
  }

  // An event expression with one `at` value (minutes) that fails for 60.
  unsigned failingExpression() {
    roots.emplace_back(new ScriptedLeaf(board, "a"));
    auto* construct = new ZavuvivivuAction(owner(), "::listen::construct");
    for (uint8_t b : {1, 0}) construct->code.add(b);  // minutes: one value
    actions.emplace_back(construct);
    EventExpressionInfo info;
    info.name = ":listenBad" + std::to_string(owner()->numEventExpressions());
    info.root = roots.back().get();
    info.expressionAction = construct;
    // One time pattern that takes one value, so the caller's array must hold that value in front
    // of the locals copy.
    info.timePatternCount = 1;
    info.valueCount = 1;
    NameStore::Locker locked;
    return owner()->addEventExpression(info);
  }

  unsigned streamListener() {
    esq::StreamListenerDefinition definition;
    // One input, its items into the block's slot 0.
    definition.coassignments.add(esq::StreamListenerDefinition::CoassignmentTo{});
    NameStore::Locker locked;
    return esq::addStreamListenerDefinition(*owner(), definition);
  }

  ZavuvivivuStreamType* streamType() { return ZavuvivivuStreamType::getStreamType(ZavuvivivuType::integerType, nullptr); }

  // A stream of the instance, bound to a new flow or to none.
  ZavuvivivuStream* stream(bool bound) {
    CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(instance());
    return bound ? ZavuvivivuStream::make(streamType(), args) : ZavuvivivuStream::make(streamType(), nullptr, args);
  }

  // Runs body as native code; the message of the ROZ exception it raised,
  // or "" when none.
  std::string raised(const std::function<void(MThread*)>& body) {
    // Only ROZ exceptions are turned into their message. Any other exception leaves the helper and
    // fails the test, so an empty result does mean that the body ran to its end.
    try {
      native.run([&](MThread* thread) {
        body(thread);
        return ZavuvivivuValue();
      });
    } catch (const InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>& e) {
      return e.what();
    }
    return "";
  }

  // The instance (and its listeners) goes before what the listeners use.
  LeafBoard board;
  std::vector<std::unique_ptr<ZavuvivivuAction>> actions;
  std::vector<std::unique_ptr<EventExpressionNode>> roots;
  // Members are destroyed in reverse order of declaration, so being last makes the instance go
  // first. Declared above roots or actions, it would still have listeners pointing at deleted
  // leaves and actions.
  NativeRun native;
};

TEST_P(RuntimeSupportListenersTest, AnAnonymousListenerIsStartedAndLogged) {
  const unsigned index = expression(false);
  LogLineRecorder log(logging::LoggingService::DEBUG);
  // The expression takes no values, so the values and the locals copy start at the same address
  // and the array can be passed for both.
  ZavuvivivuValue locals[1] = {ZavuvivivuValue::fromInt(5)};
  EXPECT_EQ("", raised([&](MThread* t) { anonymousEventExpressionImpl(t, owner(), index, locals, locals); }));
  EXPECT_EQ(1u, instance()->listenerCount());
  EXPECT_EQ(1, board.registeredCount("a")) << "the listener was evaluated";
  bool logged = false;
  // The text ends at "0x" because the address after it changes from run to run.
  for (const std::string& line : log.lines()) logged |= line.find(" started listener 0x") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_P(RuntimeSupportListenersTest, ANamedListenerGivesItsValueOfTheInstancesKind) {
  const unsigned index = expression(false);
  ZavuvivivuListener* made = nullptr;
  ZavuvivivuValue locals[1];
  EXPECT_EQ("", raised([&](MThread* t) { made = namedEventExpressionImpl(t, owner(), index, locals, locals); }));
  auto* value = dynamic_cast<ZavuvivivuListener::ForEventExpression*>(made);
  ASSERT_NE(nullptr, value);
  ASSERT_TRUE(value->isSet());
  EXPECT_TRUE(instance()->hasListener(value->getExpression()));
  // Compares two booleans, so it fails both when a persistent instance gets a plain listener value
  // and when a plain instance gets a persistent one.
  EXPECT_EQ(GetParam(), dynamic_cast<PersistentEventExpressionListener*>(value) != nullptr)
      << "the persistent kind exactly in a persistent instance";
  // Quitting through the value must also take the listener off the instance, which the count
  // confirms.
  value->quit(instance());
  EXPECT_EQ(0u, instance()->listenerCount());
}

TEST_P(RuntimeSupportListenersTest, ALocalNamedListenerIsInTheLocalsCopyBeforeTheCapture) {
  const unsigned index = expression(true);
  // Local 0 holds an earlier value; the listener's action uses it.
  ZavuvivivuValue locals[1];
  // Gives the local a listener value of its own first, so that a capture made too early would hold
  // that older object and not simply an empty slot.
  ZavuvivivuType::listenerType->initialise(locals[0], MThread::getCorrObjConsArgs(instance()));
  ZavuvivivuListener* made = nullptr;
  // The final 0 is the slot of the local. The helper has to store the new value there before it
  // captures the locals, or the listener's action would see the older one.
  EXPECT_EQ("", raised([&](MThread* t) { made = localNamedEventExpressionImpl(t, owner(), index, locals, locals, 0); }));
  auto* value = dynamic_cast<ZavuvivivuListener::ForEventExpression*>(made);
  ASSERT_NE(nullptr, value);
  EXPECT_EQ(value, locals[0].o) << "stored where the local's copy is";
  ZavuvivivuEventExpression* listener = value->getExpression();
  ASSERT_NE(nullptr, listener);
  ASSERT_NE(nullptr, listener->getCapturedLocals());
  // Compared by address: the captured slot, the locals copy and the returned value must be the
  // same object.
  EXPECT_EQ(value, listener->getCapturedLocals()[0].o) << "the new value, not the local's earlier content";
}

TEST_P(RuntimeSupportListenersTest, AListenerReadsItsValuesFromTheArrayNotTheLocalsCopy) {
  const unsigned index = failingExpression();
  // The array: the one value, then the locals copy (holding 7).
  ZavuvivivuValue array[2] = {ZavuvivivuValue::fromInt(60), ZavuvivivuValue::fromInt(7)};
  // The four ways to start a listener from an event expression, each given the same array. Slot 0
  // holds 60 and the locals copy starts at slot 1 with 7, so an error that names 60 shows that the
  // value was read from the array; a helper reading the locals copy would have used 7.
  const std::vector<std::function<void(MThread*)>> forms = {
      [&](MThread* t) { anonymousEventExpressionImpl(t, owner(), index, array, array + 1); },
      [&](MThread* t) { namedEventExpressionImpl(t, owner(), index, array, array + 1); },
      [&](MThread* t) { localNamedEventExpressionImpl(t, owner(), index, array, array + 1, 0); },
      [&](MThread* t) { createStreamImpl(t, owner(), index, streamType(), array, array + 1); }};
  for (std::size_t i = 0; i < forms.size(); ++i) {
    EXPECT_EQ("Invalid minutes value specified in at operator: 60", raised(forms[i])) << i;
    // Both counts must be back at zero after each form, so a listener left by one form cannot hide
    // what the next one does.
    EXPECT_EQ(0u, instance()->listenerCount()) << i << ": the failed listener was undone";
    EXPECT_EQ(0u, instance()->getStreamEventListenerCount()) << i;
  }
}

TEST_P(RuntimeSupportListenersTest, StreamListenersMakeElementsOnTheInstancesOneNetwork) {
  const unsigned index = streamListener();
  ZavuvivivuValue locals[1];
  ZavuvivivuStream* first = stream(true);
  EXPECT_EQ("", raised([&](MThread* t) { anonymousFromImpl(t, owner(), index, first, locals); }));
  // Kept to compare with the network after the second listener, which must join this one and not
  // make its own.
  esq::Network* network = esq::Network::from(instance()->getEsqNetwork());
  ASSERT_NE(nullptr, network) << "made by the first stream listener";
  EXPECT_TRUE(static_cast<esq::Flow*>(first->flow)->hasReaders()) << "the element reads the stream's flow";

  ZavuvivivuListener* made = nullptr;
  // A second stream with its own flow, so that quitting its listener can be told apart from any
  // effect on the first.
  ZavuvivivuStream* second = stream(true);
  EXPECT_EQ("", raised([&](MThread* t) { made = namedFromImpl(t, owner(), index, second, locals); }));
  auto* value = dynamic_cast<ZavuvivivuListener::ForStreaming*>(made);
  ASSERT_NE(nullptr, value);
  EXPECT_EQ(network, instance()->getEsqNetwork()) << "reused";
  ASSERT_NE(nullptr, value->getElement());
  EXPECT_TRUE(static_cast<esq::Flow*>(second->flow)->hasReaders());
  EXPECT_TRUE(value->getElement()->hasListener());
  EXPECT_EQ(GetParam(), dynamic_cast<PersistentStreamListener*>(value) != nullptr);
  // Removes the only reader of the second flow. The stream's flow pointer becomes null, while the
  // first flow keeps its reader.
  value->quit(instance());
  EXPECT_EQ(nullptr, second->flow) << "its only reader gone, the flow went too";
  EXPECT_TRUE(static_cast<esq::Flow*>(first->flow)->hasReaders());

  // A stream without flow gives a dummy value.
  EXPECT_EQ("", raised([&](MThread* t) { made = namedFromImpl(t, owner(), index, stream(false), locals); }));
  // The caller still gets an object it can use as a listener, though no element was made, and its
  // kind follows the instance here too.
  EXPECT_NE(nullptr, dynamic_cast<ZavuvivivuListener::Dummy*>(made));
  EXPECT_EQ(GetParam(), dynamic_cast<PersistentDummyListener*>(made) != nullptr);
}

TEST_P(RuntimeSupportListenersTest, ALocalNamedStreamListenerLeavesAStreamValueInTheLocalsCopy) {
  const unsigned index = streamListener();
  // Covers both outcomes, with new locals in each round. Slot 1 of the two is used, so a helper
  // that ignored the slot number and wrote to slot 0 would fail.
  for (bool bound : {false, true}) {
    ZavuvivivuValue locals[2];
    ZavuvivivuListener* made = nullptr;
    EXPECT_EQ("", raised([&](MThread* t) { made = localNamedFromImpl(t, owner(), index, stream(bound), locals, 1); }));
    auto* value = dynamic_cast<ZavuvivivuListener::ForStreaming*>(made);
    ASSERT_NE(nullptr, value) << bound;
    EXPECT_EQ(value, locals[1].o) << bound;
    // Without a flow the value has no element, but it is still a stream listener value; the named
    // form, which stores into no local, gives a dummy value in that case.
    EXPECT_EQ(bound, value->getElement() != nullptr);
  }
}

TEST_P(RuntimeSupportListenersTest, AStreamIsFedByANewListener) {
  const unsigned index = expression(false);
  ZavuvivivuValue locals[1];
  ZavuvivivuStream* made = nullptr;
  // No values are needed, so the one array again serves as both the values and the locals copy.
  EXPECT_EQ("", raised([&](MThread* t) { made = createStreamImpl(t, owner(), index, streamType(), locals, locals); }));
  ASSERT_NE(nullptr, made);
  EXPECT_TRUE(made->isSet());
  // The cast to the base type lets both sides be compared as the same kind of pointer.
  EXPECT_EQ(static_cast<ZavuvivivuType*>(streamType()), made->getType());
  // Counted apart from ordinary listeners, since what it matches goes into the stream.
  EXPECT_EQ(1u, instance()->getStreamEventListenerCount());
  EXPECT_EQ(1, board.registeredCount("a"));
}

TEST_P(RuntimeSupportListenersTest, AQueryRunsItsBuilderOverTheInputsAndTheLocalsCopy) {
  for (unsigned inputs : {1u, 2u}) {
    esq::StreamQueryDefinition definition;
    definition.inputs.setCount(inputs);
    definition.streamType = streamType();
    unsigned index;
    {
      // The inner block releases the name store lock before the query is run.
      NameStore::Locker locked;
      index = esq::addStreamQueryDefinition(*owner(), definition);
    }
    // The registered copy calls a recording create function in place of
    // the network its registration built.
    esq::getStreamQueryDefinition(*owner(), index).createFactory =
        esq::StreamQueryDefinition::CreateFactory::of(&recordingBuilder);
    // The inputs come first and the locals copy follows directly. With one input the builder gets
    // 10 and the locals start at the 11; with two it gets 10 and 11 and the locals start at the
    // 12. The -1 in slot 3 is never an input, so it shows a write that goes too far.
    ZavuvivivuValue array[4] = {ZavuvivivuValue::fromInt(10), ZavuvivivuValue::fromInt(11),
                                ZavuvivivuValue::fromInt(12), ZavuvivivuValue::fromInt(-1)};
    // Reset in each round, so the call count is 1 for the second round as well.
    queryCall = QueryCall();
    ZavuvivivuStream* made = nullptr;
    EXPECT_EQ("", raised([&](MThread* t) {
      made = createStreamQueryImpl(t, owner(), index, array, array + inputs);
    }));
    ASSERT_EQ(1, queryCall.calls) << inputs;
    ASSERT_EQ(inputs, queryCall.inputs.size());
    EXPECT_EQ(10, queryCall.inputs[0].i) << "the builder gets the first input first";
    EXPECT_EQ(array + inputs, queryCall.locals);
    ASSERT_NE(nullptr, made);
    // The stream must carry the very flow that the builder returned, not a copy or another one.
    EXPECT_EQ(queryCall.result, made->flow);
    EXPECT_EQ(-1, array[3].i) << "nothing written past the inputs";
  }
}

TEST_P(RuntimeSupportListenersTest, AQueryOverAnEndedStreamGivesAStreamWithoutFlowAsTheInterpreterDoes) {
  esq::StreamQueryDefinition definition;
  definition.inputs.setCount(1);
  definition.streamType = streamType();
  unsigned index;
  {
    NameStore::Locker locked;
    // The create function is left as the registration made it, so the query's own handling of an
    // input without flow is what runs.
    index = esq::addStreamQueryDefinition(*owner(), definition);
  }
  // Made without constructor arguments from the instance, so the test deletes it itself at the
  // end, after the run that reads it.
  ZavuvivivuStream* ended = ZavuvivivuStream::make(streamType(), nullptr, ZavuvivivuObjectBase::nullArgs);
  ZavuvivivuValue array[1] = {ZavuvivivuValue::fromObject(ended)};
  ZavuvivivuStream* made = nullptr;
  EXPECT_EQ("", raised([&](MThread* t) { made = createStreamQueryImpl(t, owner(), index, array, array + 1); }));
  ASSERT_NE(nullptr, made);
  // The result is a real stream object that merely has no flow; neither a null pointer nor an
  // exception is expected.
  EXPECT_EQ(nullptr, made->flow);
  ended->deepDelete();
}

// Runs every test of the fixture twice, once with a plain and once with a persistent instance, and
// puts the kind into the test's name.
INSTANTIATE_TEST_SUITE_P(PlainAndPersistent, RuntimeSupportListenersTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Persistent" : "Plain");
                         });

}  // namespace
}  // namespace com::veloq
