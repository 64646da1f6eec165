#include "testsupport/RozRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <sstream>

#include "aggregates/AggregateFamily.h"
#include "aggregates/AggregateType.h"
#include "events/ClockTick.h"
#include "events/EventParser.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "execution/MThread.h"
#include "interpreter/Interpreter.h"
#include "logging/LoggingService.h"
#include "logging/MultiReaderSingleWriter.h"
#include "logging/TreeLoggingService.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/LogLineRecorder.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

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

}  // namespace

RozRunner::RozRunner() : context_(std::make_unique<Context>("roz")), savedRunner_(MThread::getActionRunner()) {
  initialiseTypesOnce();
  MThread::setActionRunner(&Interpreter::runAction);
}

RozRunner::~RozRunner() {
  runOn(*context_, [](Context* context) {
    for (MThread* instance : context->copyMThreads()) instance->cleanShutdown(nullptr, false);
  });
  waitUntilIdle(*context_);
  context_.reset();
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
      NameStore::Locker::ReadOnly lock(false, false);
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
  // Only the program's own lines: the engine's reach the recorder at WARN.
  LogLineRecorder recorder(logging::LoggingService::WARN);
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

}  // namespace com::veloq::zavuvivivu::testsupport
