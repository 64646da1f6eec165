#include "testsupport/RozRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <sstream>
#include <thread>

#include "aggregates/AggregateFamily.h"
#include "execution/ChannelConfiguration.h"
#include "execution/ExternalEvent.h"
#include "engineclient/StringBuffer.h"
#include "events/SendToHelper.h"
#include "aggregates/AggregateType.h"
#include "execution/ClockTick.h"
#include "events/EventParser.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "execution/MThread.h"
#include "interpreter/Interpreter.h"
#include "logging/LoggingService.h"
#include "logging/MultiReaderSingleWriter.h"
#include "logging/TreeLoggingService.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/CodeListing.h"
#include "testsupport/FakeQueue.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/LogLineRecorder.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

// The engine's logger from the first run on, for the rest of the process:
// engine threads that outlive a run (the finalizer of dead queues, a
// context released by its last worker) may still log through it. Only the
// program's own lines and the engine's WARN lines reach it.
LogLineRecorder& runRecorder() {
  static LogLineRecorder* recorder = new LogLineRecorder(logging::LoggingService::WARN);
  return *recorder;
}

using logging::TreeLoggingService;

// Runs body with the ROZ logger tree's write side held.
template <typename Body>
void underWriteLock(TreeLoggingService* node, Body body) {
  AutoReaderWriter guard(node->lock());
  node->lock().writeLock(0);
  guard.setSide(AutoReaderWriter::kWrite);
  body();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Waits until context is idle, or has left the engine (a context the
// program made goes once it has no instances left).
void waitUntilIdleOrGone(Context& context) {
  for (;;) {
    if (context.getRunningState() == BaseContinuation::IDLE) {
      com::veloq::AutoMutex held(&context.getQueue());
      if (context.qSize() == 0) return;
    }
    if (!Context::getContextById(context.getContextId(), "RozRunner")) return;
    std::this_thread::yield();
  }
}

}  // namespace

// A channel's receiver: takes what is emitted and sent to it as text.
class RozRunner::Receiver : public FakeQueue {
 public:
  explicit Receiver(const std::string& channel)
      : FakeQueue("roz receiver " + channel, nextId()++, 0),
        channel_(channel),
        subscription_(std::make_unique<ChannelConfiguration::Subscription>(
            channel, this, ChannelConfiguration::INPUT_AND_SEND)) {}
  ~Receiver() override {
    // The subscription's reference goes first, then the caches'.
    subscription_.reset();
    releaseReferences();
    while (Executor* e = take()) e->decrExecRefCount();
  }
  int desiredExecutor() override {
    return ZavuvivivuEvent::SendToHelper::kWantsExternal | ZavuvivivuEvent::SendToHelper::kWantsText;
  }
  bool isExternal() override { return true; }

  // Appends what arrived as "<channel>: <text>", the text a receiver is
  // delivered, and releases it.
  void drainInto(std::vector<std::string>& out) {
    while (Executor* e = take()) {
      if (auto* external = dynamic_cast<ExternalEvent*>(e)) {
        out.push_back(channel_ + ": " + external->line);
      } else {
        StringBuffer text;
        e->toString(text);
        out.push_back(channel_ + ": " + std::string(text.data, text.size));
      }
      e->decrExecRefCount();
    }
  }

 private:
  // Queue ids of receivers, clear of the contexts' own.
  static uint64_t& nextId() {
    static uint64_t id = uint64_t{1} << 40;
    return id;
  }

  std::string channel_;
  std::unique_ptr<ChannelConfiguration::Subscription> subscription_;
};

RozRunner::RozRunner() : context_(std::make_unique<Context>("roz")), savedRunner_(MThread::getActionRunner()) {
  initialiseTypesOnce();
  MThread::setActionRunner(&Interpreter::runAction);
}

RozRunner::~RozRunner() {
  receivers_.clear();
  for (Context::ContextRef& context : contexts()) {
    runOn(*context, [](Context* c) {
      for (MThread* instance : c->copyMThreads()) instance->cleanShutdown(nullptr, false);
    });
    waitUntilIdleOrGone(*context);
  }
  made_.clear();
  context_.reset();
  // What the contexts' queues still held goes to the dead-queue thread,
  // whose releases read the unit's types: they end before the unit does.
  Context::flushDeadQueue();
  MThread::setActionRunner(savedRunner_);
}

void RozRunner::send(const std::string& line) {
  static const std::string kClock = "&TIME(";
  if (line.compare(0, kClock.size(), kClock) == 0) {
    const double time = std::strtod(line.c_str() + kClock.size(), nullptr);
    // A tick is held as the context's pending time until the next job,
    // which the empty job below is.
    context_->inject(new ClockTick(time), false);
  } else {
    const std::string qualified = unit_.package().empty() ? line : unit_.package() + "." + line;
    Executor* event = nullptr;
    try {
      // The parse leaves the name store's read side held until here.
      NameStoreReadLock lock(false, false);
      event = EventParser::parse(0, "", qualified.c_str(), lock, false, false, false, nullptr, nullptr, nullptr);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "input " << line << ": " << e.what();
    }
    if (event == nullptr) return;
    context_->inject(event, false);
  }
  runOn(*context_, [](Context*) {});
  waitUntilIdle(*context_);
}

RozRunner::Outcome RozRunner::run(const std::string& text, const std::vector<std::string>& inputs, int logLevel) {
  Outcome out;
  std::vector<Executor*> executors;
  out.errors = unit_.compile(text, executors);
  if (!out.errors.empty()) {
    for (Executor* executor : executors) executor->decrExecRefCount();
    return out;
  }
  LogLineRecorder& recorder = runRecorder();
  recorder.clear();
  TreeLoggingService* node = ZavuvivivuTypeDependent::codeLoggerTop().findLogger(unit_.package());
  underWriteLock(node, [&] {
    node->setNodeLoggerLocked(&recorder, false);
    node->setThresholdLocked(logLevel);
  });
  ::testing::internal::CaptureStdout();
  for (Executor* executor : executors) context_->inject(executor, false);
  runOn(*context_, [](Context*) {});
  waitUntilIdle(*context_);
  for (const std::string& line : inputs) send(line);
  settle();
  out.printed = lines(::testing::internal::GetCapturedStdout());
  underWriteLock(node, [&] {
    node->unsetNodeLoggerLocked();
    node->unsetThresholdLocked();
  });
  out.logged = recorder.lines();
  return out;
}

size_t RozRunner::instances() {
  size_t count = 0;
  runOn(*context_, [&count](Context* context) { count = context->copyMThreads().size(); });
  return count;
}

ZavuvivivuAction* RozRunner::action(const std::string& type, const std::string& name) const {
  NamedObject* named = unit_.find(type);
  auto* owner = dynamic_cast<ZavuvivivuTypeDependent*>(named);
  // An aggregate is found as its family: its first type.
  if (auto* family = dynamic_cast<esq::AggregateFamily*>(named)) owner = family->getFirst();
  if (owner == nullptr) return nullptr;
  // By name among every action, internal ones (the initialisation action,
  // the generic variants) included.
  for (unsigned i = 0; i < owner->numActions(); ++i) {
    if (owner->getActionInOrder(i)->getName() == name) return owner->getActionInOrder(i);
  }
  return nullptr;
}

std::vector<uint8_t> RozRunner::code(const std::string& type, const std::string& name) const {
  std::vector<uint8_t> out;
  if (ZavuvivivuAction* found = action(type, name)) {
    for (unsigned long i = 0; i < found->code.count(); ++i) out.push_back(found->code[i]);
  }
  return out;
}

std::vector<Context::ContextRef> RozRunner::contexts() const {
  std::vector<Context::ContextRef> all, ours;
  Context::getContexts(all, "RozRunner");
  for (Context::ContextRef& context : all) {
    if (context->getContextId() >= context_->getContextId()) ours.push_back(context);
  }
  return ours;
}

void RozRunner::settle() {
  // A context the program made is registered before its maker goes idle;
  // one that made more is waited for in the next pass.
  for (size_t seen = 0;;) {
    std::vector<Context::ContextRef> now = contexts();
    for (Context::ContextRef& context : now) waitUntilIdleOrGone(*context);
    // A context that has gone may still be released by the worker that ran
    // it last; held here, it is freed with the runner instead.
    made_.insert(made_.end(), now.begin(), now.end());
    if (now.size() == seen) return;
    seen = now.size();
  }
}

void RozRunner::receive(const std::string& channel) { receivers_.push_back(std::make_unique<Receiver>(channel)); }

std::vector<std::string> RozRunner::received() {
  std::vector<std::string> out;
  for (auto& receiver : receivers_) receiver->drainInto(out);
  return out;
}

}  // namespace com::veloq::zavuvivivu::testsupport
