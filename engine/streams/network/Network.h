// esq::Network: the stream-query network of one monitor instance: the nodes
// of all its stream queries, the queues that decide when each runs, and the
// passes that run them.
//
//   esq::Network network(instance);
//   node->activateImpl(network);                      // queued for a pass
//   Result<void> r = network.run(instance, NAN);      // one pass
//   // r pending: a node waits; resuming r finishes the pass
//
// A pass runs the queued nodes in ascending ordinal (upstream before
// downstream); a node made during the pass does not run in it. A run at a
// time first wakes every node whose wake-up time has come (in ascending
// wake-up time, then ordinal); NaN wakes none. Each queue entry and each
// running node holds one use of its owner's query (Query::addUse, counted in its liveInputs). A node
// whose run waits suspends the whole pass in the continuation returned;
// the network stays running until that continuation completes. A failure
// inside a node is logged on the monitor's logger with a stack dump and
// leaves the pass as an exception (handleExceptions); the entries still
// queued stay queued.
//
// It is the StreamNetwork of its instance (execution/StreamNetwork.h): the
// instance calls it through that interface once per pass, collection or
// dump; the stream runtime's own calls are direct (Network::from).
//
// Thread safety: none; a network is used only by the thread that runs its
// monitor instance's context.
#ifndef VQENGINE_STREAMS_NETWORK_H
#define VQENGINE_STREAMS_NETWORK_H

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "execution/Continuation.h"
#include "execution/StreamNetwork.h"
#include "streams/network/IntrusivePriorityQueue.h"
#include "streams/network/Link.h"
#include "streams/network/Lot.h"
#include "streams/network/Node.h"
#include "streams/network/Owner.h"
#include "vqtl/HashSet.h"

namespace com::veloq {
class StringBuffer;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu::memprofiler {
class ObjectCounter;
}  // namespace com::veloq::zavuvivivu::memprofiler

namespace com::veloq::logging {
class CustomLogger;
class LoggingService;
}  // namespace com::veloq::logging

namespace com::veloq::zavuvivivu {
class Context;
class GCState;
class MThread;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class Flow;
class MScriptElement;
class NetworkTimerNode;
class StreamEventExpression;
class StreamTimerEventExpression;

class Network : public StreamNetwork {
 public:
  using ActivationQueue = IntrusivePriorityQueue<Node, Node::ActivationTraits>;
  using SchedulingQueue = IntrusivePriorityQueue<Node, Node::SchedulingTraits>;

  // One use of a running node's query, held while the node runs (or waits);
  // the last use gone ends the query's lifetime flow, told the instance.
  class NodeRefCount {
   public:
    NodeRefCount(MThread& instance, Node* node);
    NodeRefCount(NodeRefCount&& other) noexcept;
    NodeRefCount(const NodeRefCount&) = delete;
    NodeRefCount& operator=(const NodeRefCount&) = delete;
    ~NodeRefCount();

   private:
    MThread* instance_;
    Owner::Ref owner_;
  };

  // A pass under way: the network is running while it lives. While the
  // profiler is on, the pass is also a call of the monitor's ";Streams"
  // entry on its context's profiler call stack. A pass that completes at
  // once keeps it on the stack; one that waits moves it into its
  // continuation (the moved-from one ends nothing).
  class Activation {
   public:
    Activation(MThread& instance, Network& network);
    Activation(Activation&& other) noexcept;
    Activation(const Activation&) = delete;
    Activation& operator=(const Activation&) = delete;
    ~Activation();

   private:
    Network* network_;
    // The context whose call stack holds the pass (null: not profiling).
    Context* profiled_ = nullptr;
  };

  // The network's one timer on the context's clock, armed for the earliest
  // wake-up of its nodes. A node at the top of the scheduling queue always
  // has the timer armed for its time, also when that time is the one the
  // timer held last or already past (it then fires at the context's next
  // look at its timers).
  class Timer {
   public:
    Timer(MThread& instance, Network& network);
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    // Off the clock when armed.
    ~Timer();

    // Brings the timer into line with top, the top of the scheduling queue
    // (null: none): disarmed without a top, armed at its wake-up otherwise.
    void set(Node* top);
    // The firing at time, the time the timer held: disarms, then runs the
    // instance's network at that time (MThread::runEsqNetwork).
    Result<bool> fireTimer(MThread& instance, double time);

    bool armed() const { return armed_; }
    // The time the timer holds (0.0 before any was set).
    double time() const;
    NetworkTimerNode& node() { return *node_; }

   private:
    std::unique_ptr<StreamTimerEventExpression> expression_;
    std::unique_ptr<NetworkTimerNode> node_;
    bool armed_ = false;
  };

  // The empty, idle network of instance; its logger is "veloq.streams".
  explicit Network(MThread& instance);
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;
  ~Network() override;

  // The stream runtime's own class of an instance's network (the one
  // StreamRuntime::makeNetwork made); null for null.
  static Network* from(StreamNetwork* network) { return static_cast<Network*>(network); }

  // The creation number for a node made now (then the next one).
  uint64_t takeOrdinal() { return nextOrdinal_++; }
  uint64_t nextOrdinal() const { return nextOrdinal_; }
  // The counter itself, for the records nodes are built from (each node
  // takes its ordinal from it and counts it on).
  uint64_t* ordinalCounter() { return &nextOrdinal_; }
  // Recovery restores the counter it persisted.
  void setNextOrdinal(uint64_t ordinal) { nextOrdinal_ = ordinal; }

  // One pass: unless time is NaN, wakes the nodes due at time, then runs
  // the queued nodes made before the pass.
  Result<void> run(MThread& instance, double time) final;
  // Runs the queued nodes whose ordinal is below limit (the others are
  // taken off unrun), then ends the pass; also where a suspended pass
  // resumes.
  Result<void> activateNodes(MThread& instance, unsigned long limit);
  // Inside a handler only: logs the exception being handled (unless it is
  // ROZ control flow) and throws; a MethodRuntimeError becomes an
  // InterpreterRuntimeException of its type name.
  [[noreturn]] void handleExceptions(MThread& instance, Node* node);
  // The logged error text: "<monitor> [<id>] " prefix message, "Stack
  // dump:", then a tab, the monitor's name and the query's file:line.
  static void createErrorMessage(MThread& instance, Node* node, std::ostringstream& out, const std::string& prefix,
                                 const std::string& message);

  // Queues node for the pass under way (or the next run).
  void activateThisTime(Node* node);

  // Writes an entry of the application-events log for owner (null: none)
  // at DEBUG; false, formatting nothing, when that level is off. service is
  // not used.
  static bool applicationLogMessage(logging::LoggingService* service, MThread& instance, Owner::Ref owner,
                                    const char* format, ...) __attribute__((format(printf, 4, 5)));
  static bool doApplicationLog(logging::LoggingService* service, MThread& instance, const Owner::Ref& owner,
                               const char* format, va_list args);
  // "<monitor> [<id>] <file's base name>:<line>".
  static std::string getApplicationLogPrefix(MThread& instance, const std::string& file, unsigned long line);

  // Diagnostics over every node reachable from the event sources and the
  // queued nodes: the
  // network's section of a state dump appended to out; the node sizes added
  // to counter; the number of stream listener nodes. Each leaves every mark
  // word at rest.
  void toStringAll(StringBuffer& out) final;
  void estimateSizeCount(memprofiler::ObjectCounter& counter);
  // A copying collection of the instance (MThread::markRoots): from the
  // same roots, every node marks what it keeps in the old pile (a source
  // its captured values, a window its items' expiry records, a projection
  // or listener its parameter storage) and stores where each now lives.
  // A flow's stream value is not followed: it never lives in a pile, it
  // is kept alive by whatever holds it, and when it dies its destructor
  // unbinds the flow. The mark words stay set: the walk's mark words and
  // the objects' collection marks are one word, so resetting before the
  // sweep would free live values; the collector calls resetMarks() once it
  // has swept.
  void mark(GCState& state) final;
  // Puts every mark word reached from the roots back at rest.
  void resetMarks() final;
  uint64_t getStreamEventListenerCount();

  // The arena of the items written during a pass, and the flows that got
  // items in it: at the end of the pass their lots are emptied and the
  // arena reset.
  Lot::Allocator& lotAllocator() { return lotAllocator_; }
  LinkList<Flow>& flowsWithItems() { return flowsWithItems_; }
  // Flows ended during the pass, deleted at its end.
  LinkList<Flow>& flowsToDelete() { return flowsToDelete_; }

  bool isRunning() const { return running_; }
  // Whether nothing can make the network run again by itself: not
  // running, and no node queued for a pass or a wake-up.
  bool isIdle() final;
  // The registered stream event expressions.
  uint64_t sourceCount() final { return registry_.size(); }

  ActivationQueue& currentQueue() { return currentQueue_; }
  ActivationQueue& nextQueue() { return nextQueue_; }
  SchedulingQueue& schedulingQueue() { return schedulingQueue_; }
  SchedulingQueue& deletionQueue() { return deletionQueue_; }
  uint64_t activationCounter() const { return activationCounter_; }
  Timer& timer() { return timer_; }
  // The stream event expressions feeding the network (each adds and
  // removes itself).
  vqtl::HashSet<StreamEventExpression*>& registry() { return registry_; }
  // "veloq.streams" (null without a logging service).
  logging::CustomLogger* logger() const { return logger_; }
  // Deletes every registered stream event expression (the network is
  // going); their flows lose those writers.
  void dropSources();

  // Destroys node now or, while a pass runs, at the end of the pass
  // (Node::queueForDeletion): a pass may still reach it.
  void deleteNode(Node* node);
  // The stream listener nodes of the instance (each adds and removes
  // itself); those still alive when the network goes are deleted with it.
  vqtl::HashSet<MScriptElement*>& listeners() { return listeners_; }

 private:
  friend class Node;

  // Adds (push) or takes away (pop) the queue use of node's query.
  void pushed(Node* node);
  void popped(Node* node, MThread* instance);
  void pushActivation(ActivationQueue& queue, Node* node);
  void removeActivation(Node* node);
  void pushScheduling(SchedulingQueue& queue, Node* node);
  // Exchanges the activation queues when idle with nothing current.
  void swapInNextQueue();
  Result<void> endPass();
  // Applies visitor to every root of the diagnostic walks: the stream
  // event expressions, then the queued nodes (current, next-pass and
  // scheduling queues).
  template <class Visitor>
  void visitRoots(Visitor& visitor);
  // The instance for the uses dropped now: set while a pass runs.
  MThread* passInstance() { return running_ ? &instance_ : nullptr; }

  MThread& instance_;
  uint64_t nextOrdinal_ = 0;
  // Destroyed last: a flow still listed is unlinked, not deleted.
  LinkList<Flow> flowsWithItems_;
  LinkList<Flow> flowsToDelete_;
  Lot::Allocator lotAllocator_;
  Timer timer_;
  logging::CustomLogger* logger_;
  vqtl::HashSet<StreamEventExpression*> registry_;
  vqtl::HashSet<MScriptElement*> listeners_;
  ActivationQueue currentQueue_;
  ActivationQueue nextQueue_;
  SchedulingQueue schedulingQueue_;
  SchedulingQueue deletionQueue_;
  bool running_ = false;
  uint64_t activationCounter_ = 0;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
