// Listener registration and the three dispatch passes of ZavuvivivuEventType,
// driven through real template leaves and listener instances whose actions
// record the order in which they ran.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "java/applications/ZIvo.h"
#include "events/EventExpression.h"
#include "events/EventTemplateBaseNode.h"
#include "events/HyperTree.h"
#include "events/HyperVolume.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventContinuation.h"
#include "events/ZavuvivivuEventType.h"
#include "runtime/EngineState.h"
#include "events/ZavuvivivuMatch.h"
#include "execution/Context.h"
#include "logging/AbstractLoggingService.h"
#include "runtime/EngineLogger.h"
#include "testsupport/LogLineRecorder.h"
#include "platform/Decimal64.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

// Resumes to a completed action.
class ResumesDone : public Continuation<bool> {
 public:
  // The bool converts to a finished Result, so one resume call completes the action and it cannot
  // suspend a second time.
  Result resume(Context*) override { return true; }
};

// A listener instance whose action logs its name; it may suspend once. Its
// one template slot reads the fields whose routing indices are constrained.
class Recorder : public EventExpression {
 public:
  // Keeps log by reference, so the vector must outlive the listener. A null volume is allowed:
  // makeRecorder passes one and the test fills slot 0 later through setTemplate.
  Recorder(Context& context, std::vector<std::string>& log, std::string name, ZavuvivivuEventType* type,
           HyperVolume* volume, std::set<unsigned> constrained)
      : EventExpression(&context, nullptr), log_(log), name_(std::move(name)), constrained_(std::move(constrained)) {
    setTemplateCount(1);
    setTemplate(0, type, volume);
  }

  // Logs first, then runs the hook, then decides whether to suspend. A suspended action has
  // therefore already left its name in the log, and resuming it adds no second entry.
  Result<bool> trigger(vqtl::Vector<ZavuvivivuEvent*>&) override {
    log_.push_back(name_);
    if (onTrigger) onTrigger();
    if (suspendNext) {
      // Cleared before the suspension is handed out, so the next trigger of the same listener
      // completes normally.
      suspendNext = false;
      return static_cast<Continuation<bool>*>(new ResumesDone());
    }
    return true;
  }
  unsigned getNumberCoassignments() override { return 0; }
  using EventExpression::setTemplate;
  // A field counts as open unless its routing index was passed in constrained. With {dim("k")}
  // only k is closed; with the empty default even a listener whose volume bounds k reports every
  // field as open, which is why the NaN tests pass the set explicitly.
  bool fieldIsWildcard(unsigned, unsigned field) override { return constrained_.count(field) == 0; }

  bool suspendNext = false;
  // Run by the action after it logged.
  std::function<void()> onTrigger;

 private:
  // Refers to the vector shared by the fixture's listeners, which is what makes the order between
  // different listeners visible.
  std::vector<std::string>& log_;
  std::string name_;
  std::set<unsigned> constrained_;
};

// A repeating template leaf of slot 0 of its listener that is its own tree
// (or shares another leaf's tree), registered with one pass's table.
class Leaf : public EventTemplateBaseNode {
 public:
  // The leaf starts as the root of its own tree, so two leaves of one listener count as two trees
  // unless shareTreeOf joins them. It keeps only a raw pointer to the listener, which must live
  // longer than the leaf.
  Leaf(Recorder* listener, NodeType table, bool anyType = false) : EventTemplateBaseNode(0, -1, table, false, anyType) {
    listener_ = listener;
    root_ = this;
    setId(EventExpressionNode::nextId());
  }
  EventExpressionNode* copy(EventExpression*) override { return nullptr; }
  bool isRepeating() override { return true; }
  // Only redirects the root pointer and takes no ownership, so other must stay alive. The test
  // calls it before evaluate, so the leaf is registered with the shared root already in place.
  void shareTreeOf(Leaf* other) { root_ = other; }
  // Records this leaf's identity whenever it is evaluated (as a root).
  uint8_t evaluate(bool recovering) override {
    // The id is stored before the base class does its work. Registering a leaf also goes through
    // evaluate, so a test that wants only the evaluations made by a dispatch sets evaluations
    // after registration.
    if (evaluations != nullptr) evaluations->push_back(getId());
    return EventTemplateBaseNode::evaluate(recovering);
  }

  std::vector<int64_t>* evaluations = nullptr;

 protected:
  const char* evaluateName() const override { return "TestLeaf"; }
  const char* triggerName() const override { return "TestLeaf"; }
};

// Keeps every line logged while it is the engine's logger (at DEBUG).
class LineRecorder : public logging::AbstractLoggingService {
 public:
  // The initialiser saves the current logger before the body replaces it. Recorders that overlap
  // must be destroyed in reverse order, or the wrong logger is put back.
  LineRecorder() : AbstractLoggingService(DEBUG), saved_(logger) { logger = this; }
  ~LineRecorder() override { logger = saved_; }

  // Formats at once, because the argument list is only valid during the call. The buffer holds 511
  // characters and a terminator, so longer lines are stored cut off and an exact comparison with
  // the full text would fail.
  bool logItemArgs(const char*, int, const char* fmt, va_list args, const char*) override {
    char text[512];
    vsnprintf(text, sizeof text, fmt, args);
    lines.push_back(text);
    return true;
  }
  bool logItemArgsLocked(const char* category, int level, const char* fmt, va_list args, const char* name) override {
    return logItemArgs(category, level, fmt, args, name);
  }
  // The null category and name are harmless here because logItemArgs ignores both. A message with
  // several lines is stored as one entry, not split.
  bool logMultilineItemArgs(int level, const char* fmt, va_list args) override {
    return logItemArgs(nullptr, level, fmt, args, nullptr);
  }
  void setThreshold(LogLevel level) override { storeThreshold(level); }
  std::string getFilename() override { return ""; }
  int getFD() override { return 0; }
  bool setFilename(const logging::LogfileName&, bool) override { return false; }
  bool reopen() override { return false; }

  // Compares whole lines, so the expected text must match to the last character, pointers
  // included.
  bool has(const std::string& line) const {
    for (const std::string& l : lines) {
      if (l == line) return true;
    }
    return false;
  }

  // A line shorter than the prefix compares unequal and does not count. Used where the tail of a
  // line, such as the remaining field values of an event, is not worth spelling out.
  bool hasPrefix(const std::string& prefix) const {
    for (const std::string& l : lines) {
      if (l.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }

  std::vector<std::string> lines;

 private:
  logging::LoggingService* saved_;
};

// Hands all four pointers to snprintf whatever fmt uses, since surplus arguments are ignored; fmt
// may therefore hold at most four %p. Printing pointers with the same conversion as the expected
// trace lines keeps the comparison independent of how the platform writes them.
std::string format(const char* fmt, const void* a, const void* b = nullptr, const void* c = nullptr,
                   const void* d = nullptr) {
  char text[512];
  snprintf(text, sizeof text, fmt, a, b, c, d);
  return text;
}

// Distinguishes the event types of the tests.
int serial_ = 0;

// Each test gets a fresh context and a fresh event type with the fields k, f and d. The fixture
// owns the listeners, leaves and types, and tests work with raw pointers into those vectors.
class DispatchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    NameStore::makingBuiltins = false;
    static bool initialised = false;
    // The static flag limits type initialisation to once per process, even when the suite is set
    // up again, as happens when gtest repeats the tests.
    if (!initialised) {
      initialised = true;
      ZavuvivivuType::initialiseTypes();
    }
  }

  void SetUp() override {
    context_ = std::make_unique<Context>("dispatch");
    // The serial number keeps type names distinct within one process. It is shared with the types
    // that tests make themselves, so a test whose own type got Tick0 makes its next one with the
    // suffix 1.
    type_ = makeType("dispatchtest.Tick" + std::to_string(serial_++),
                     {{"k", ZavuvivivuType::integerType}, {"f", ZavuvivivuType::floatType},
                      {"d", ZavuvivivuType::decimalType}});
  }

  void TearDown() override {
    // Leaves go before listeners because each leaf points at its listener, and both go before the
    // event types they were registered on.
    leaves_.clear();
    listeners_.clear();
    {
      // The name store is locked for the deletions, as it is in makeType for the creation. The
      // inner block releases the lock before the queues are flushed.
      NameStore::Locker locked;
      for (ZavuvivivuEventType* type : types_) delete type;
    }
    types_.clear();
    // The queues are drained while the context still exists; the context is destroyed only
    // afterwards.
    Context::flushAllQueues();
    context_.reset();
  }

  // The new type is recorded in types_, so TearDown deletes it even when a test points type_
  // somewhere else.
  ZavuvivivuEventType* makeType(const std::string& name,
                                const std::vector<std::pair<const char*, ZavuvivivuType*>>& fields) {
    NameStore::Locker locked;
    auto* type = new ZavuvivivuEventType(name, NameStore::root);
    // Members are added before activate(), so the type is activated with its complete list of
    // fields.
    for (const auto& field : fields) type->addMember(new ZavuvivivuMember(field.first, field.second));
    type->activate();
    types_.push_back(type);
    return type;
  }

  // Gives the field's dimension in the index, which is what volumes and constrained sets are
  // addressed by. It is not the slot number: event() fills slots through the member's index
  // instead, and the two must not be mixed.
  unsigned dim(const char* field) { return type_->getMember(field)->routingIndex(); }

  // A listener named name on the test's type, with no leaf yet; the fixture
  // owns it.
  Recorder* makeRecorder(const char* name) {
    // The null volume and empty set are a starting point; tests that need bounds call setTemplate
    // before they evaluate a leaf. Creating listeners first lets a test fix their order apart from
    // the order of registration.
    listeners_.push_back(std::make_unique<Recorder>(*context_, log_, name, type_, nullptr, std::set<unsigned>{}));
    return listeners_.back().get();
  }

  // A volume of the type's index: k == key when key is given, f in
  // [low, high] when low is given.
  HyperVolume* volume(std::optional<int64_t> key, std::optional<double> low = {}, double high = 0) {
    // For example, volume(5, 0.0, 1.5) bounds k to 5..5 and f to 0.0..1.5, while volume(5) sets no
    // bound on f. A high without a low is ignored, and a low alone gets the upper bound 0.
    auto* v = new HyperVolume(type_->getIndexPrototype(), false);
    if (key) {
      v->setMin(*key, dim("k"));
      v->setMax(*key, dim("k"));
    }
    if (low) {
      v->setMin(*low, dim("f"));
      v->setMax(high, dim("f"));
    }
    return v;
  }

  // A listener named name whose leaf registers with table through volume
  // (null: the wildcard set); the leaf is evaluated (registered).
  Leaf* listen(const std::string& name, NodeType table, HyperVolume* v, std::set<unsigned> constrained = {},
               bool anyType = false) {
    // The listener is stored first because the leaf is built from its raw pointer. Holding both
    // through unique_ptr keeps the returned pointers valid when the vectors grow.
    listeners_.push_back(std::make_unique<Recorder>(*context_, log_, name, type_, v, std::move(constrained)));
    leaves_.push_back(std::make_unique<Leaf>(listeners_.back().get(), table, anyType));
    Leaf* leaf = leaves_.back().get();
    leaf->evaluate(false);
    return leaf;
  }
  // The cast holds because a Leaf can only be constructed with a Recorder.
  Recorder* listenerOf(Leaf* leaf) { return static_cast<Recorder*>(leaf->getListener()); }

  ZavuvivivuEvent* event(int64_t k, double f = 0, decimal64 d = decimal64::fromBits(0)) {
    ZavuvivivuEvent* e = ZavuvivivuEvent::factory(type_, ZavuvivivuObjectBase::nullArgs);
    e->slot(type_->getMember("k")->index) = ZavuvivivuValue::fromInt(k);
    e->slot(type_->getMember("f")->index) = ZavuvivivuValue::fromFloat(f);
    ZavuvivivuValue dv;
    // The raw bits are copied into the slot instead of converting the number, so a decimal NaN
    // reaches the dispatch with its bit pattern intact.
    dv.u = d.bits();
    e->slot(type_->getMember("d")->index) = dv;
    return e;
  }

  // Runs the matched pass with logging on (the event comes back for its
  // postexecute step) and frees the event.
  void dispatch(ZavuvivivuEvent* e) {
    // The true argument makes the pass hand the event back instead of dropping its reference, so
    // this helper still owns the event and has to free it.
    Result<Executor*> r = type_->processEvent(e, *context_, true);
    ASSERT_TRUE(r.isDone());
    EXPECT_EQ(static_cast<Executor*>(e), r.value());
    e->deepDelete();
  }

  HyperTree otherTree_{0, 0, 1, 0};  // outlives the volumes made for it
  std::unique_ptr<Context> context_;
  ZavuvivivuEventType* type_ = nullptr;
  // Holds every type made through makeType, including those type_ no longer points to.
  std::vector<ZavuvivivuEventType*> types_;
  std::vector<std::unique_ptr<Recorder>> listeners_;
  std::vector<std::unique_ptr<Leaf>> leaves_;
  std::vector<std::string> log_;
};

TEST_F(DispatchTest, RegistrationFillsThePassTablesAndCountsListeners) {
  // Counts are compared with this starting value, so the test does not depend on the type
  // beginning with no listeners.
  int32_t before = type_->getListenerCount();
  Leaf* matched = listen("m", MATCHED, volume(5));
  Leaf* wildcard = listen("w", MATCHED, nullptr);
  Leaf* unmatched = listen("u", UNMATCHED, volume(5));
  Leaf* unmatchedWildcard = listen("uw", UNMATCHED, nullptr);
  Leaf* completed = listen("c", COMPLETED, volume(5));
  Leaf* completedWildcard = listen("cw", COMPLETED, nullptr);
  EXPECT_EQ(before + 6, type_->getListenerCount());

  ZavuvivivuMatch* m = context_->getMatcher(type_->getTypeId());
  ASSERT_NE(nullptr, m);
  // The matcher counts three volume registrations and three wildcard ones. Each tree below reports
  // 1, which shows that wildcard leaves are kept outside the trees.
  EXPECT_EQ(6u, m->size());
  EXPECT_EQ(1u, type_->getRoutingTable(*context_)->size());
  EXPECT_EQ(1u, type_->getUnmatchedTable(*context_)->size());
  EXPECT_EQ(1u, type_->getCompletedTable(*context_)->size());
  EXPECT_TRUE(type_->getWildcardListeners(*context_).contains(wildcard));
  EXPECT_TRUE(type_->getUnmatchedWildcardListeners(*context_).contains(unmatchedWildcard));
  EXPECT_TRUE(type_->getCompletedWildcardListeners(*context_).contains(completedWildcard));
  // The wildcard handle is the leaf itself.
  EXPECT_EQ(static_cast<void*>(wildcard), wildcard->getRegistration());

  // Removals answer the count before the decrement.
  EXPECT_EQ(before + 6, type_->removeListener(listenerOf(matched)->getVolume(0), matched->getRegistration(),
                                               *context_));
  EXPECT_EQ(before + 5, type_->removeWildcardListener(wildcard, *context_));
  EXPECT_EQ(before + 4, type_->removeUnmatchedListener(listenerOf(unmatched)->getVolume(0),
                                                        unmatched->getRegistration(), *context_));
  EXPECT_EQ(before + 3, type_->removeUnmatchedWildcardListener(unmatchedWildcard, *context_));
  EXPECT_EQ(before + 2, type_->removeCompletedListener(listenerOf(completed)->getVolume(0),
                                                        completed->getRegistration(), *context_));
  EXPECT_EQ(before + 1, type_->removeCompletedWildcardListener(completedWildcard, *context_));
  EXPECT_EQ(before, type_->getListenerCount());
  EXPECT_EQ(0u, m->size());
  leaves_.clear();  // already unregistered by hand: the leaves must not do it again
}

TEST_F(DispatchTest, RegistrationAndPassesWriteTheirTraceLines) {
  // Installed before any leaf is made, because the first expected lines are written during
  // registration.
  LineRecorder log;
  Leaf* tree = listen("t", UNMATCHED, volume(5));
  Leaf* wildcard = listen("w", COMPLETED, nullptr);
  HyperVolume* v = listenerOf(tree)->getVolume(0);
  EXPECT_TRUE(log.has(format("ZavuvivivuType::addUnmatchedListener(%p,%p):%p returning %p", tree, v, type_,
                             tree->getRegistration())));
  EXPECT_TRUE(
      log.has(format("ZavuvivivuType::addCompletedWildcardListener(%p):%p returning %p", wildcard, type_, wildcard)));
  // No leaf is registered for the matched pass, so that pass finds 0 and the unmatched pass runs
  // and finds the one volume holding k = 5.
  dispatch(event(5));
  EXPECT_TRUE(log.has("ZavuvivivuType::processUnmatchedEvent 1 results from a HyperTree with size 1"));
  // The application log (absent here, so written to the engine's log).
  std::string context =
      testsupport::kApplicationEventsLead + ("context (" + std::to_string(context_->getId()) + " - dispatch) - ");
  EXPECT_TRUE(log.hasPrefix(context + "Found 0 matches for " + type_->getFullName() + "(5,"));
  EXPECT_TRUE(log.hasPrefix(context + "Found 1 unmatches for " + type_->getFullName() + "(5,"));
  // Read before stopEvaluation, since the expected line names the handle under which the leaf was
  // registered.
  void* handle = wildcard->getRegistration();
  wildcard->stopEvaluation();
  EXPECT_TRUE(log.has(format("ZavuvivivuType::removeCompletedWildcardListener(%p):%p", handle, type_)));
}

TEST_F(DispatchTest, ATypeWithoutIndexKeepsVolumeListenersInItsSets) {
  // Replaces the fixture's type for this test. Its only field is a sequence, and the assertion
  // below confirms that such a type gets no index.
  type_ = makeType("dispatchtest.Plain" + std::to_string(serial_++), {{"s", ZavuvivivuType::seqIntegerType}});
  ASSERT_EQ(nullptr, type_->getIndexPrototype());
  // A volume laid out for some other index: the type has none to put it in.
  Leaf* leaf = listen("p", MATCHED, new HyperVolume(&otherTree_, false));
  EXPECT_EQ(nullptr, type_->getRoutingTable(*context_));
  EXPECT_TRUE(type_->getWildcardListeners(*context_).contains(leaf));
  ZavuvivivuEvent* e = ZavuvivivuEvent::factory(type_, ZavuvivivuObjectBase::nullArgs);
  Result<Executor*> r = type_->processEvent(e, *context_, true);
  ASSERT_TRUE(r.isDone());
  e->deepDelete();
  EXPECT_EQ(std::vector<std::string>{"p"}, log_);
}

TEST_F(DispatchTest, UnmatchedRunsOnlyWhenNothingMatched) {
  listen("key5", MATCHED, volume(5));
  listen("unmatched", UNMATCHED, nullptr);
  listen("unmatched7", UNMATCHED, volume(7));
  struct Case {
    int64_t key;
    std::vector<std::string> ran;
  };
  // Key 5 hits the matched tree, so neither unmatched leaf runs. Key 6 matches nothing and lies
  // outside the volume for 7, which leaves only the unmatched wildcard.
  for (const Case& c : std::vector<Case>{{5, {"key5"}}, {6, {"unmatched"}}}) {
    log_.clear();
    dispatch(event(c.key));
    EXPECT_EQ(c.ran, log_) << c.key;
  }
  log_.clear();
  dispatch(event(7));
  // The size is checked before the set comparison, because a set would hide a listener that ran
  // twice. The order of the two is deliberately left open.
  EXPECT_EQ(2u, log_.size());
  EXPECT_EQ(std::set<std::string>({"unmatched", "unmatched7"}), std::set<std::string>(log_.begin(), log_.end()));
  // Each event counts once, whichever pass ran.
  EXPECT_EQ(3u, context_->getUnpublishedProcessed());
}

TEST_F(DispatchTest, CompletedPassRunsItsOwnTablesAndNeverCounts) {
  listen("matched", MATCHED, volume(5));
  listen("completed", COMPLETED, volume(5));
  listen("completedAll", COMPLETED, nullptr);
  ZavuvivivuEvent* e = event(5);
  Result<Executor*> r = type_->processEvent(e, *context_, true);
  ASSERT_TRUE(r.isDone());
  // The completed listeners have not run yet: processEvent does not start the completed pass,
  // which is called separately below.
  EXPECT_EQ(std::vector<std::string>{"matched"}, log_);
  e->incrExecRefCount(1);  // kept past the completed pass for the check below
  Result<Executor*> done = type_->processCompletedEvent(e, *context_);
  ASSERT_TRUE(done.isDone());
  EXPECT_EQ(nullptr, done.value());
  EXPECT_EQ(3u, log_.size());
  // Either order of the last two entries is accepted. The smaller of them must be "completed",
  // which sorts before "completedAll" as its prefix.
  EXPECT_EQ("completed", std::min(log_[1], log_[2]));
  // Still 1 after the second pass, so the count comes from processEvent alone.
  EXPECT_EQ(1u, context_->getUnpublishedProcessed());
  e->deepDelete();
}

TEST_F(DispatchTest, FloatNaNFiresOnlyTemplatesThatLeaveTheFieldOpen) {
  double nan = std::numeric_limits<double>::quiet_NaN();
  // Every pass: the range on f never fires for NaN, whatever the range.
  struct Case {
    NodeType table;
    const char* open;
    const char* ranged;
  };
  for (const Case& c : std::vector<Case>{{MATCHED, "open", "ranged"},
                                         {UNMATCHED, "uopen", "uranged"},
                                         {COMPLETED, "copen", "cranged"}}) {
    listen(c.open, c.table, volume(5), {dim("k")});
    // f is listed as constrained here, so the template closes the field that holds NaN. The open
    // variant lists only k and may fire.
    listen(c.ranged, c.table, volume(5, -1e300, 1e300), {dim("k"), dim("f")});
  }
  // Uses another key, to show that a NaN in f does not loosen the match on k.
  listen("other", MATCHED, volume(6), {dim("k")});
  dispatch(event(5, nan));  // matched pass
  EXPECT_EQ(std::vector<std::string>{"open"}, log_);
  log_.clear();
  ZavuvivivuEvent* e = event(5, nan);
  // Called directly because processEvent would find the matched listener "open" and never reach
  // the unmatched pass. The true argument keeps the event alive for the completed pass.
  Result<Executor*> r = type_->processUnmatchedEvent(e, *context_, true);
  ASSERT_TRUE(r.isDone());
  EXPECT_EQ(std::vector<std::string>{"uopen"}, log_);
  log_.clear();
  r = type_->processCompletedEvent(e, *context_);  // drops the last reference
  EXPECT_EQ(std::vector<std::string>{"copen"}, log_);
}

TEST_F(DispatchTest, DecimalNaNIsNaNOnlyInTheMatchedPass) {
  listen("open", MATCHED, volume(5), {dim("k")});
  auto* ranged = new HyperVolume(type_->getIndexPrototype(), false);
  ranged->setMin(int64_t{5}, dim("k"));
  ranged->setMax(int64_t{5}, dim("k"));
  // Bounds d to the single value 0, which becomes important below when a NaN is looked up.
  ZavuvivivuType::decimalType->singleValueEventExpImpl(*ranged, dim("d"), ZavuvivivuValue());
  listen("decimal", MATCHED, ranged, {dim("k"), dim("d")});
  // A separate copy gives the second listener its own volume with the same bounds, so the
  // difference in outcome comes from the pass and not from the template.
  auto* uranged = new HyperVolume(*ranged);
  listen("unmatchedDecimal", UNMATCHED, uranged, {dim("k"), dim("d")});

  dispatch(event(5, 0, decimal64::DECIMAL64_NAN));
  EXPECT_EQ(std::vector<std::string>{"open"}, log_);
  log_.clear();
  // Unmatched: the NaN is probed as 0, which the template at 0 accepts.
  ZavuvivivuEvent* e = event(5, 0, decimal64::DECIMAL64_NAN);
  Result<Executor*> r = type_->processUnmatchedEvent(e, *context_, true);
  ASSERT_TRUE(r.isDone());
  e->deepDelete();
  EXPECT_EQ(std::vector<std::string>{"unmatchedDecimal"}, log_);
}

TEST_F(DispatchTest, OneTreeFoundTwiceIsEvaluatedOnce) {
  Leaf* first = listen("tree", MATCHED, volume(5));
  // A second leaf of the same listener and tree, found in the tree as well.
  leaves_.push_back(std::make_unique<Leaf>(listenerOf(first), MATCHED));
  leaves_.back()->shareTreeOf(first);
  leaves_.back()->evaluate(false);
  // Both leaves are found for k = 5, but they share one root, so the action runs once.
  dispatch(event(5));
  EXPECT_EQ(std::vector<std::string>{"tree"}, log_);
}

TEST_F(DispatchTest, EarlierListenersRunFirstWhateverTheRegistrationOrder) {
  // Listeners made in the order a, b, c; their leaves register c, a, b
  // through different tables (tree, wildcard set, any-type set).
  Recorder* a = makeRecorder("a");
  Recorder* b = makeRecorder("b");
  Recorder* c = makeRecorder("c");
  // Only c receives a volume and so goes into the tree. b keeps its null volume and joins the
  // wildcard set, and a registers as an any-type leaf.
  c->setTemplate(0, type_, volume(5));
  leaves_.push_back(std::make_unique<Leaf>(c, MATCHED));
  leaves_.back()->evaluate(false);
  leaves_.push_back(std::make_unique<Leaf>(a, MATCHED, true));
  leaves_.back()->evaluate(false);
  leaves_.push_back(std::make_unique<Leaf>(b, MATCHED));
  leaves_.back()->evaluate(false);
  dispatch(event(5));
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), log_);
}

TEST_F(DispatchTest, WithinOneListenerTheSmallerRootRunsFirst) {
  Leaf* later = listen("x", MATCHED, volume(5));
  leaves_.push_back(std::make_unique<Leaf>(listenerOf(later), MATCHED));
  Leaf* earlier = leaves_.back().get();
  // The id is lowered before the leaf registers. This leaf is thus the second to register but has
  // the smaller id, so registration order and id order disagree.
  earlier->setId(later->getId() - 1000);
  earlier->evaluate(false);
  std::vector<int64_t> evaluated;
  // Set only now, so the evaluations that registered the two leaves are not recorded.
  later->evaluations = &evaluated;
  earlier->evaluations = &evaluated;
  dispatch(event(5));
  EXPECT_EQ((std::vector<int64_t>{earlier->getId(), later->getId()}), evaluated);
  // Each leaf is its own root, so the one listener runs twice for a single event.
  EXPECT_EQ(2u, log_.size());
}

TEST_F(DispatchTest, SuspensionInTheSecondOfThreeResumesTheThirdAndCountsOnce) {
  listen("first", MATCHED, volume(5));
  Leaf* second = listen("second", MATCHED, nullptr);
  listen("third", MATCHED, volume(5));
  listenerOf(second)->suspendNext = true;
  ZavuvivivuEvent* e = event(5);
  Result<Executor*> r = type_->processEvent(e, *context_, true);
  ASSERT_FALSE(r.isDone());
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), log_);
  // The event is counted when its pass finishes, not when it starts, so a suspended pass has added
  // nothing yet.
  EXPECT_EQ(0u, context_->getUnpublishedProcessed());
  auto* pending = static_cast<ZavuvivivuEventContinuation*>(r.continuation());
  EXPECT_EQ(ZavuvivivuEventType::MATCHED_PASS, pending->getPass());
  // The position is zero-based and names the suspended activation itself: 1 is "second". The
  // continuation holds all three activations, not just the one still to run.
  EXPECT_EQ(1u, pending->getPosition());
  EXPECT_EQ(3u, pending->activationCount());
  Result<Executor*> resumed = pending->resume(context_.get());
  // The caller owns the continuation and deletes it once resume has returned.
  delete pending;
  ASSERT_TRUE(resumed.isDone());
  // The request to hand the event back survives the suspension, so the event still belongs to the
  // test.
  EXPECT_EQ(static_cast<Executor*>(e), resumed.value());
  EXPECT_EQ((std::vector<std::string>{"first", "second", "third"}), log_);
  EXPECT_EQ(1u, context_->getUnpublishedProcessed());
  e->deepDelete();
}

TEST_F(DispatchTest, ASingleSuspendedActivationCarriesNoCopy) {
  Leaf* only = listen("only", UNMATCHED, nullptr);
  listenerOf(only)->suspendNext = true;
  ZavuvivivuEvent* e = event(1);
  Result<Executor*> r = type_->processEvent(e, *context_, true);
  ASSERT_FALSE(r.isDone());
  auto* pending = static_cast<ZavuvivivuEventContinuation*>(r.continuation());
  EXPECT_EQ(ZavuvivivuEventType::UNMATCHED_PASS, pending->getPass());
  // With a single activation nothing remains to be run after the resume, so the continuation holds
  // no list and reports 0.
  EXPECT_EQ(0u, pending->activationCount());
  Result<Executor*> resumed = pending->resume(context_.get());
  delete pending;
  ASSERT_TRUE(resumed.isDone());
  EXPECT_EQ(static_cast<Executor*>(e), resumed.value());
  EXPECT_EQ(1u, context_->getUnpublishedProcessed());
  e->deepDelete();
}

TEST_F(DispatchTest, AnEventQueuedOnItsContextRunsBothStepsOnTheContextThread) {
  listen("matched", MATCHED, volume(5));
  listen("completed", COMPLETED, volume(5));
  // The counter is process-wide and other tests add to it, so only the difference is checked.
  uint64_t before = EngineState::numProcessed.load();
  // The queue takes over the event's reference, so the test must not touch or free the event
  // afterwards.
  context_->enqueue(event(5));
  Context::flushAllQueues();
  // Without an application-events log the matched step asks for the
  // completed step, which drops the queue's reference.
  EXPECT_EQ((std::vector<std::string>{"matched", "completed"}), log_);
  // One event is counted once although two steps ran for it.
  EXPECT_EQ(before + 1, EngineState::numProcessed.load());
}

TEST_F(DispatchTest, PostStepIsAskedForOnlyWhenSomethingWaitsForIt) {
  EXPECT_FALSE(type_->postStepNeeded(false));
  EXPECT_TRUE(type_->postStepNeeded(true));
  // Each condition that calls for a post step is raised alone and then undone, so each check
  // depends on just one cause.
  type_->addPotentialCompletedEventTemplate();
  EXPECT_TRUE(type_->postStepNeeded(false));
  type_->removePotentialCompletedEventTemplate();
  int application;
  auto* stand_in = reinterpret_cast<ZIvoApplication*>(&application);
  ZIvo::applications.addApplication(stand_in, "App");
  EXPECT_TRUE(type_->postStepNeeded(false));
  // The application registry and the any-listener total below are shared by the whole process.
  // Without these reversals later tests would see a post step as needed.
  ZIvo::applications.removeApplication(stand_in);
  ZavuvivivuType::totalCompletedAnyListeners.fetch_add(1);
  EXPECT_TRUE(type_->postStepNeeded(false));
  ZavuvivivuType::totalCompletedAnyListeners.fetch_sub(1);
  EXPECT_FALSE(type_->postStepNeeded(false));

  // Without a post step the pass drops the event's reference itself.
  listen("m", MATCHED, volume(5));
  ZavuvivivuEvent* e = event(5);
  // Adds a reference for the pass to drop, so that one is left and the event can still be
  // inspected and freed here.
  e->incrExecRefCount(1);
  Result<Executor*> r = type_->processEvent(e, *context_, false);
  ASSERT_TRUE(r.isDone());
  EXPECT_EQ(nullptr, r.value());
  EXPECT_EQ(1u, e->getExecRefCount());
  e->deepDelete();
  // Likewise for an event nothing matches (its last reference goes).
  r = type_->processEvent(event(6), *context_, false);
  ASSERT_TRUE(r.isDone());
  EXPECT_EQ(nullptr, r.value());
  // Both the matched event and the one nothing matched are counted.
  EXPECT_EQ(2u, context_->getUnpublishedProcessed());
}

// Listeners of one key that bound another field too fire in the order the
// listeners were made, whatever their registration order, and only when
// the event lies inside their other bounds.
TEST_F(DispatchTest, ListenersOfOneKeyFireInListenerOrder) {
  Recorder* a = makeRecorder("a");
  Recorder* b = makeRecorder("b");
  Recorder* c = makeRecorder("c");
  Recorder* d = makeRecorder("d");
  Recorder* other = makeRecorder("other");
  // Registers in the order d, b, other, c, a, which differs from the order of creation a, b, c, d.
  const std::pair<Recorder*, HyperVolume*> registrations[] = {
      {d, volume(5, 0.0, 10.0)}, {b, volume(5, 1.0, 2.0)}, {other, volume(6, 0.0, 10.0)},
      {c, volume(5)},            {a, volume(5, 0.0, 1.5)},
  };
  for (const auto& [listener, v] : registrations) {
    listener->setTemplate(0, type_, v);
    leaves_.push_back(std::make_unique<Leaf>(listener, MATCHED));
    leaves_.back()->evaluate(false);
  }
  // f = 1.0 lies in all the ranges for key 5: 0..1.5 for a, 1..2 for b with the lower bound
  // included, and 0..10 for d. c sets no range.
  dispatch(event(5, 1.0));
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d"}), log_);
  log_.clear();
  // 3.0 is above the upper bounds of a (1.5) and b (2.0), which leaves c and d.
  dispatch(event(5, 3.0));
  EXPECT_EQ((std::vector<std::string>{"c", "d"}), log_);
  log_.clear();
  // Key 6 finds only "other", whose range ends at 10, so 11.0 fires nothing.
  dispatch(event(6, 11.0));
  EXPECT_TRUE(log_.empty());
}

// Listeners whose actions stop their own leaf, or another listener's that
// the same event found, leave the index during the dispatch: the next event
// finds only the rest.
TEST_F(DispatchTest, ListenersLeavingDuringDispatchAreGoneForTheNextEvent) {
  Leaf* once = listen("once", MATCHED, volume(5, 0.0, 10.0));
  Leaf* onceExact = listen("onceExact", MATCHED, volume(5));
  Leaf* stopped = listen("stopped", MATCHED, volume(5, 0.0, 10.0));
  listen("stays", MATCHED, volume(5, 0.0, 10.0));
  // Runs inside the action of "once". The leaf "stopped" still fires for the current event,
  // because the matches were collected before the actions began.
  listenerOf(once)->onTrigger = [once, stopped] {
    once->stopEvaluation();
    stopped->stopEvaluation();
  };
  listenerOf(onceExact)->onTrigger = [onceExact] { onceExact->stopEvaluation(); };
  HyperTree* tree = type_->getRoutingTable(*context_);
  EXPECT_EQ(4u, tree->size());
  dispatch(event(5, 1.0));
  EXPECT_EQ((std::vector<std::string>{"once", "onceExact", "stopped", "stays"}), log_);
  // Of the four entries, "once" and "stopped" were removed by one action and "onceExact" by its
  // own, which leaves 1.
  EXPECT_EQ(1u, tree->size());
  log_.clear();
  dispatch(event(5, 1.0));
  EXPECT_EQ(std::vector<std::string>{"stays"}, log_);
}

// A string key matches by its text whether the template's value and the
// event's are interned or not, short or long.
TEST_F(DispatchTest, StringKeysMatchInternedAndPlainTexts) {
  ZavuvivivuEventType* quote = makeType("dispatchtest.Quote" + std::to_string(serial_++),
                                        {{"sym", ZavuvivivuType::stringType}, {"qty", ZavuvivivuType::integerType}});
  // dim(), listen() and dispatch() all work on type_, so the new type is swapped in. The original
  // is kept in quote until the end.
  std::swap(type_, quote);
  const char* const texts[] = {"A", "ABCDEFGH", "a symbol longer than two units"};
  for (const char* text : texts) {
    for (bool internedTemplate : {false, true}) {
      ZavuvivivuString* value = ZavuvivivuString::create(text, ZavuvivivuObjectBase::nullArgs, internedTemplate);
      auto* v = new HyperVolume(type_->getIndexPrototype(), false);
      unsigned sym = dim("sym");
      unsigned qty = dim("qty");
      ZavuvivivuType::stringType->singleValueEventExpImpl(*v, sym, ZavuvivivuValue::fromObject(value));
      // The volume keeps the text in its own form.
      if (!value->isStaticallyAllocated()) value->deepDelete();
      v->setMin(int64_t{10}, qty);
      // Makes the lower bound strict: qty 10 is rejected and 11 is accepted, which proves that the
      // second field is still checked after the key matched.
      v->setMinBoundaryExclusive(qty);
      listen(std::string(text) + (internedTemplate ? "/interned" : "/plain"), MATCHED, v);
      EXPECT_TRUE(v->isKeyed());
    }
  }
  for (const char* text : texts) {
    for (bool internedEvent : {false, true}) {
      for (int64_t q : {10, 11}) {
        log_.clear();
        ZavuvivivuEvent* e = ZavuvivivuEvent::factory(type_, ZavuvivivuObjectBase::nullArgs);
        e->slot(type_->getMember("sym")->index) =
            ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, ZavuvivivuObjectBase::nullArgs, internedEvent));
        e->slot(type_->getMember("qty")->index) = ZavuvivivuValue::fromInt(q);
        dispatch(e);
        std::vector<std::string> expected;
        // Both templates of the same text must fire, plain before interned, because the loop above
        // made the listeners in that order. For qty 10 the list stays empty.
        if (q == 11) expected = {std::string(text) + "/plain", std::string(text) + "/interned"};
        EXPECT_EQ(expected, log_) << text << " interned event " << internedEvent << " qty " << q;
      }
    }
  }
  std::swap(type_, quote);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
