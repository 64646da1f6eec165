// ReinjectQueue: the engine's queue of event texts that ROZ `enqueue`
// statements, plug-ins and Java applications hand back to the engine.
//
// Producers must never block on it (an action that enqueues runs inside a
// context), so the queue is unbounded by design: reinjectEventNonBlocking
// only appends. One worker thread ("the re-inject worker", stack 262,144
// bytes) takes the texts in batches of at most the batch size and hands each,
// in order, to the engine core's input (ZavuvivivuImplementation::
// sendEnqueuedEvent), which parses it and queues the event.
//
//   ReinjectQueue::setReinjectBatchSize(100);           // at initialisation
//   ReinjectQueue::staticStart();                        // at engine start
//   ReinjectQueue::reinjectEventNonBlocking(strdup(t));  // any thread
//   ReinjectQueue::shutdown();                           // at engine release
//
// Texts are NUL-terminated, allocated with malloc (strdup); the queue owns a
// text from the call that queues it on and frees it once processed (or, for
// texts queued after the stop marker, once the worker has ended). A null text
// is the stop marker: the worker processes everything queued before it and
// ends.
//
// Life cycle: not started -> running (staticStart) -> stopping (marker
// queued) -> stopped (worker joined, id 0). The batch size is read once, when
// the worker starts.
//
// Thread safety: reinjectEventNonBlocking, reinjectQueueSize, enqueueQSize
// and drainReinjectQueue from any thread; setReinjectBatchSize, staticStart
// and shutdown from the engine core's start and release only.
#ifndef VQENGINE_EXECUTION_REINJECTQUEUE_H
#define VQENGINE_EXECUTION_REINJECTQUEUE_H

namespace com::veloq::zavuvivivu {

class ReinjectQueue {
 public:
  ReinjectQueue() = delete;

  static constexpr unsigned long kWorkerStackSize = 262144;

  // Starts the worker. A worker that cannot be created ends the process
  // (exit code 1) after logging "Failed to create ReinjectQueue: <reason>".
  static void staticStart();
  // Queues the stop marker, joins the worker and forgets it; texts queued
  // before the marker have all been processed when it returns.
  static void shutdown();

  // Queues text (ownership passes to the queue; null: the stop marker)
  // without blocking.
  static void reinjectEventNonBlocking(char* text);

  // The most texts the worker takes at once (at least 1); set before
  // staticStart.
  static void setReinjectBatchSize(unsigned batchSize);
  // Texts accepted (the stop marker included) that the worker has not yet
  // finished with, under the count's lock.
  static unsigned reinjectQueueSize();
  // Texts waiting in the queue, not yet taken by the worker (read without a
  // lock).
  static unsigned enqueueQSize();
  // Sleeps 10 ms at a time until the worker has taken every queued text.
  static void drainReinjectQueue();

 private:
  // The worker's body (a com::veloq::ThreadHelper function).
  static void* EventReinjectWorkerThread(void*);
  // Subtracts finished texts from the accepted count.
  static void finished(unsigned long count);
};

}  // namespace com::veloq::zavuvivivu

#endif
