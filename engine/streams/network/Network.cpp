/*
 * Drives a monitor instance's queued nodes through passes, and walks the same nodes for dumps,
 * counts and collection. A pass starts in run, which wakes the due nodes, goes through
 * activateNodes, which drains currentQueue_, and finishes in endPass. When a node's run waits, the
 * rest of the pass becomes a continuation that re-enters activateNodes, and the Activation moved
 * into it keeps running_ set meanwhile. That flag decides whether deleteNode defers and which
 * instance is told of dropped query uses. The walks share visitRoots and the mark words, so the
 * marks must be back at 0 before another walk starts.
 */
#include "streams/network/Network.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

#include "execution/Context.h"
#include "execution/ContinuationSteps.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "execution/InterpreterRuntimeException.h"
#include "execution/Profiler.h"
#include "logging/CustomLogger.h"
#include "logging/TreeLoggingService.h"
#include "runtime/CategoryLogger.h"
#include "runtime/FileBaseName.h"
#include "runtime/MethodRuntimeError.h"
#include "runtime/PooledText.h"
#include "streams/network/Flow.h"
#include "streams/network/MScriptElement.h"
#include "streams/network/Query.h"
#include "streams/network/StreamEventExpression.h"
#include "vqtl/HashSetIterator.h"
#include "streams/network/Visitors.h"

namespace com::veloq::zavuvivivu::esq {

using logging::LoggingService;

namespace {

constexpr char kStreamsCategory[] = "veloq.streams";
constexpr char kErrorPrefix[] = "Error occurred within the streaming network: ";
constexpr char kUnknownErrorPrefix[] = "Unknown error within the streaming network";

// Returns a reference, so the fallback for an instance without a monitor is a static empty string
// that outlives the call.
const std::string& monitorName(MThread& instance) {
  static const std::string none;
  Monitor* monitor = instance.getMonitor();
  return monitor != nullptr ? monitor->getFullName() : none;
}

// The query location of node's owner; none without an owner.
Query::Location locationOf(Owner* owner) {
  if (owner == nullptr) return {};
  return owner->query().location();
}

}  // namespace

// --- uses of a running node's query ---

Network::NodeRefCount::NodeRefCount(MThread& instance, Node* node) : instance_(&instance), owner_(node->owner()) {
  if (owner_) owner_->query().addUse();
}

// The destructor tests owner_, so the move has to leave other without an owner; otherwise one use
// would be dropped twice.
Network::NodeRefCount::NodeRefCount(NodeRefCount&& other) noexcept
    : instance_(other.instance_), owner_(std::move(other.owner_)) {}

Network::NodeRefCount::~NodeRefCount() {
  if (owner_) owner_->query().dropUse(instance_);
}

// profiled_ is set only after addCall, so the destructor's callFinished matches a call really
// pushed, even if the profiler is switched on or off during the pass.
Network::Activation::Activation(MThread& instance, Network& network) : network_(&network) {
  network_->running_ = true;
  if (!Profiler::isEnabled()) return;
  Monitor* monitor = instance.getMonitor();
  Context* context = instance.getContext();
  if (monitor == nullptr || context == nullptr) return;
  context->addCall(monitor->getStreamsProfilerEntry());
  profiled_ = context;
}

Network::Activation::Activation(Activation&& other) noexcept
    : network_(other.network_), profiled_(other.profiled_) {
  other.network_ = nullptr;
  other.profiled_ = nullptr;
}

// Runs when a pass returns, when an exception unwinds run, or when the continuation holding it is
// destroyed, so running_ is cleared on each of these ways out.
Network::Activation::~Activation() {
  if (network_ == nullptr) return;
  network_->running_ = false;
  if (profiled_ != nullptr) profiled_->callFinished();
}

// --- the network ---

Network::Network(MThread& instance)
    : instance_(instance), timer_(instance, *this), logger_(categoryLogger(kStreamsCategory)) {}

Network::~Network() {
  dropSources();
  // Listeners whose input flow outlived its writers go with the network.
  while (listeners_.size() > 0) {
    // Deleting a listener removes it from the set, so each round takes a fresh iterator, and the
    // loop ends because the set shrinks.
    vqtl::HashSetIterator<MScriptElement*> first(listeners_);
    delete *first.item();
  }
  // Queued nodes belong to their queries and flows, not to the queues: the
  // entries go, each taking its query use with it.
  auto drop = [this](Node* node) {
    node->deletionHoldsUse_ = false;
    popped(node, nullptr);
  };
  // Entries here do not all hold a query use; deletionHoldsUse_ tells whether there is one to give
  // back.
  deletionQueue_.clear([this](Node* node) {
    if (node->deletionHoldsUse_) popped(node, nullptr);
    node->deletionHoldsUse_ = false;
  });
  schedulingQueue_.clear(drop);
  nextQueue_.clear(drop);
  currentQueue_.clear(drop);
}

void Network::dropSources() {
  while (registry_.size() > 0) {
    vqtl::HashSetIterator<StreamEventExpression*> first(registry_);
    delete *first.item();
  }
}

// The deferral matters to handleExceptions too: it reads the node's owner after the node's run has
// failed, so a node deleted during its own run must still exist then.
void Network::deleteNode(Node* node) {
  if (running_) {
    node->queueForDeletion(*this);
  } else {
    delete node;
  }
}

void Network::pushed(Node* node) {
  if (Owner* owner = node->owner()) owner->query().addUse();
}

void Network::popped(Node* node, MThread* instance) {
  if (Owner* owner = node->owner()) owner->query().dropUse(instance);
}

// Push and use belong together: an entry added without pushed would make the later popped drop a
// use that was never taken.
void Network::pushActivation(ActivationQueue& queue, Node* node) {
  queue.push(node);
  pushed(node);
}

void Network::pushScheduling(SchedulingQueue& queue, Node* node) {
  queue.push(node);
  pushed(node);
}

void Network::removeActivation(Node* node) {
  (currentQueue_.holds(node) ? currentQueue_ : nextQueue_).remove(node);
  popped(node, passInstance());
}

void Network::swapInNextQueue() {
  currentQueue_.swap(nextQueue_);
  currentQueue_.top();
  activationCounter_ = 0;
}

// A node already queued is taken out and pushed again, so it has one entry at most and its query
// use count ends unchanged. After a swap the counter restarts, so the first node is stamped 1.
// Nodes parked in nextQueue_ come forward when an activation between passes finds currentQueue_
// empty.
void Network::activateThisTime(Node* node) {
  if (!running_ && currentQueue_.top() == nullptr) swapInNextQueue();
  node->activationStamp_ = ++activationCounter_;
  if (node->activationSlot_ != nullptr) removeActivation(node);
  pushActivation(currentQueue_, node);
}

bool Network::isIdle() { return !running_ && currentQueue_.top() == nullptr && schedulingQueue_.top() == nullptr; }

Result<void> Network::run(MThread& instance, double time) {
  if (!std::isnan(time)) {
    // A wake-up time equal to time counts as due: at 10.0, nodes set for 9.5 and 10.0 wake and one
    // set for 10.5 stays. The top is read afresh each round because the body removes the node.
    for (Node* node = schedulingQueue_.top(); node != nullptr && !(node->wakeupTime_ > time);
         node = schedulingQueue_.top()) {
      node->wakeupTime_ = -std::numeric_limits<double>::infinity();
      // Taken before popped gives up the queue's use, so the query's count cannot fall to zero
      // while the node is being activated.
      NodeRefCount running(instance, node);
      schedulingQueue_.remove(node);
      popped(node, passInstance());
      node->activationStamp_ = 0;
      node->activateImpl(*this);
      applicationLogMessage(nullptr, instance, node->owner(), "Running query at time %f", time);
    }
  }
  Activation activation(instance, *this);
  // nextOrdinal_ is read once as the limit: if it is 7 here, nodes 0 to 6 may run, and a node
  // created during the pass gets 7 or more and is put off.
  Result<void> pass = activateNodes(instance, nextOrdinal_);
  if (pass.isDone()) return {};
  // The Activation moves along with the waiting pass; left on the stack it would clear running_ at
  // this return, with nodes still to run.
  return new after_details::Holder<void, Activation>(pass.continuation(), std::move(activation));
}

Result<void> Network::activateNodes(MThread& instance, unsigned long limit) {
  // The level is read once for the nodes of this stretch of the pass.
  const bool tracing = logger_ != nullptr && logger_->isEnabled(LoggingService::DEBUG);
  for (Node* node = currentQueue_.top(); node != nullptr; node = currentQueue_.top()) {
    node->activationStamp_ = 0;
    // As in run, this use overlaps the queue's use, which popped drops two lines below.
    NodeRefCount running(instance, node);
    currentQueue_.remove(node);
    popped(node, passInstance());
    if (node->ordinal_ >= limit) {
      // Made during this pass: it runs in the next one, its activation kept
      // rather than lost with the items that asked for it.
      pushActivation(nextQueue_, node);
      continue;
    }
    if (tracing) logger_->callLogger(LoggingService::DEBUG, "Activating node %p", static_cast<void*>(node));
    Result<void> r;
    try {
      r = node->run(instance, *this);
    } catch (...) {
      // Never returns, so the code below sees a result only from a run that did not throw.
      handleExceptions(instance, node);
    }
    if (r.isDone()) continue;
    // The use moves into the continuation, so the query stays in use until the waiting node
    // completes, not just until this function returns.
    Continuation<void>* held = new after_details::Holder<void, NodeRefCount>(r.continuation(), std::move(running));
    auto onFailure = [this, &instance, node] { handleExceptions(instance, node); };
    // A failure after the wait no longer passes through the try block above, so this wrapper sends
    // it to the same handler.
    Continuation<void>* watched = new after_details::CatchAll<void, decltype(onFailure)>(held, onFailure);
    // The original limit is carried over, so nodes made while the pass waited are still put off.
    // The lambda captures this and instance by reference; both must outlive the continuation.
    return Result<void>(watched).then([this, &instance, limit] { return activateNodes(instance, limit); });
  }
  return endPass();
}

// Reached only when currentQueue_ has run empty. A pass that fails leaves by exception before
// this, so its deferred deletions remain listed.
Result<void> Network::endPass() {
  timer_.set(schedulingQueue_.top());
  for (Node* node = deletionQueue_.top(); node != nullptr; node = deletionQueue_.top()) {
    deletionQueue_.remove(node);
    // The use is dropped before the delete because popped reads the owner from the node.
    if (node->deletionHoldsUse_) popped(node, passInstance());
    delete node;
  }
  while (!flowsToDelete_.empty()) delete flowsToDelete_.front();
  // The lots are emptied before the allocator is reset, since their items lie in its arena and
  // would otherwise refer to reclaimed storage.
  flowsWithItems_.forEach([](Flow* flow) {
    flow->items() = Lot{};
    flow->unlink();
  });
  lotAllocator_.reset();
  return {};
}

void Network::createErrorMessage(MThread& instance, Node* node, std::ostringstream& out, const std::string& prefix,
                                 const std::string& message) {
  const std::string& name = monitorName(instance);
  Query::Location where = locationOf(node != nullptr ? node->owner() : nullptr);
  out << name << " [" << instance.getId() << "] " << prefix << message << '\n'
      << "Stack dump:" << '\n'
      << '\t' << name << ' ' << where.file << ':' << where.line;
}

// The bare throw below picks up the exception in flight, so calling this outside a handler would
// end the process through std::terminate.
void Network::handleExceptions(MThread& instance, Node* node) {
  auto logError = [&](const std::string& prefix, const std::string& message) {
    std::ostringstream text;
    createErrorMessage(instance, node, text, prefix, message);
    Monitor* monitor = instance.getMonitor();
    logging::TreeLoggingService* log = monitor != nullptr ? monitor->getLogger() : nullptr;
    // The text goes through "%s" so that a percent sign in an exception message is not read as a
    // format directive.
    if (log != nullptr) log->logMultilineItem(LoggingService::ERROR, "%s", text.str().c_str());
  };
  // Rethrowing sorts the exception by type, and the first matching clause wins: control flow must
  // come first to pass unlogged, and MethodRuntimeError must precede std::exception to be
  // converted.
  try {
    throw;
  } catch (const InterpreterControlException&) {
    throw;
  } catch (const MethodRuntimeError& e) {
    logError(kErrorPrefix, e.what());
    throw InterpreterRuntimeException(e.what(), e.getType(), &instance, nullptr, static_cast<unsigned char*>(nullptr));
  } catch (const std::exception& e) {
    logError(kErrorPrefix, e.what());
    throw;
  } catch (...) {
    logError(kUnknownErrorPrefix, "");
    throw;
  }
}

// --- diagnostics ---

template <class Visitor>
void Network::visitRoots(Visitor& visitor) {
  auto visit = [&visitor](Node* node) { node->applyVisitor(visitor); };
  // The do loop reads an item before it advances, so an empty set must be skipped; next() returns
  // true once no item is left.
  if (registry_.size() > 0) {
    vqtl::HashSetIterator<StreamEventExpression*> source(registry_);
    do {
      (*source.item())->applyVisitor(visitor);
    } while (!source.next());
  }
  currentQueue_.forEach(visit);
  nextQueue_.forEach(visit);
  schedulingQueue_.forEach(visit);
}

// Repeats the walk from the same roots, storing 0. If roots or links changed in between, a node no
// longer reached would keep its mark and be passed over by later walks.
void Network::resetMarks() {
  visitors::SetIndexRecursively reset{0};
  visitRoots(reset);
}

// The walk only gathers into collected; the text is appended to out after the marks are reset.
void Network::toStringAll(StringBuffer& out) {
  ToStringAll::Context collected;
  ToStringAll dump{collected};
  visitRoots(dump);
  resetMarks();
  collected.output(out);
}

void Network::estimateSizeCount(memprofiler::ObjectCounter& counter) {
  visitors::EstimateSizeCount size{counter};
  visitRoots(size);
  resetMarks();
}

void Network::mark(GCState& state) {
  // The sources are not the instance's listeners: their own Mark visit
  // marks their captured values, then the walk follows their flows.
  visitors::Mark<> mark{state};
  visitRoots(mark);
}

uint64_t Network::getStreamEventListenerCount() {
  StreamListenerCounter counter;
  visitRoots(counter);
  resetMarks();
  return counter.count;
}

// --- the application log ---

bool Network::applicationLogMessage(LoggingService* service, MThread& instance, Owner::Ref owner,
                                    const char* format, ...) {
  logging::CustomLogger* log = applicationEventsLogger();
  if (log == nullptr || !log->isEnabled(LoggingService::DEBUG)) return false;
  va_list args;
  va_start(args, format);
  const bool written = doApplicationLog(service, instance, owner, format, args);
  va_end(args);
  return written;
}

// Checks for a missing log itself but not the level, which applicationLogMessage tests before
// calling.
bool Network::doApplicationLog(LoggingService*, MThread& instance, const Owner::Ref& owner, const char* format,
                               va_list args) {
  logging::CustomLogger* log = applicationEventsLogger();
  if (log == nullptr) return false;
  std::string prefix = "context (";
  Context* context = instance.getContext();
  if (context != nullptr) prefix += std::to_string(context->getContextId()) + " - " + context->getName();
  prefix += ") - ";
  if (owner) {
    const Query::Location& where = owner->query().location();
    prefix += getApplicationLogPrefix(instance, where.file, where.line) + " ";
  } else {
    prefix += monitorName(instance) + " [" + std::to_string(instance.getId()) + "]  ";
  }
  PooledText text(PooledText::kLineSize);
  const char* message = text.vformat(format, args);
  log->callLogger(LoggingService::DEBUG, "%s%s", prefix, message);
  return true;
}

std::string Network::getApplicationLogPrefix(MThread& instance, const std::string& file, unsigned long line) {
  return monitorName(instance) + " [" + std::to_string(instance.getId()) + "] " + fileBaseName(file) + ":" +
         std::to_string(line);
}

}  // namespace com::veloq::zavuvivivu::esq
