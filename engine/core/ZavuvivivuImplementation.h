// ZavuvivivuImplementation: the engine core object. There is exactly one,
// zavuvivivuObject, constructed during static initialisation and never
// destroyed: connections that close while the process exits still report to
// it after the static destructors have run. Almost all of
// the engine core's state is class-wide (static members here and file-scope
// objects of the engine core's files), the object itself carries only the
// engine's own channel lookup cache and the persistence callbacks of
// plug-in types.
//
// Clock: externalClock tells whether the engine's time is driven by clients'
// clock lines ("&TIME", "&SETTIME") instead of the clock thread (the event
// parser refuses clock lines while it is false); timerFrequency is the
// configured ticks per second handed to the clock thread at start and by
// startInternalClock. injectClockTick raises ClockTick::now to the tick's
// time (never lowers it) and queues the tick on every context, both under
// timeTickLock, so contexts receive ticks in the order of their times.
//
// Input: every input path drops what arrives while initialized is false;
// out-of-band senders' events are dropped while oobEnabled is false.
// replayWriter is the replay log's writer, or null when no replay log is
// kept; the engine keeps ownership.
//
// The switches, counters and locks the lower layers read (the clock and
// quiescing flags, replayWriter, timeTickLock, the per-thread record, the
// emit filter) are EngineState's (runtime/EngineState.h), which this class
// derives so that they keep their names here.
//
// Locks, in the order they are taken where more than one is held:
// timeTickLock (injections and the advance of engine time), then the name
// store's locks. contextDirtyObjectsMutex guards the pending rows of the
// contexts' header container, externallyClockedMutex the switch between
// internal and external clocking, logMutex the additional status lines.
//
// Thread safety: class-wide flags are atomics or written on the main thread
// during start-up before other threads read them; the rest is guarded by
// the lock named beside it. The per-thread record needs no lock.
#ifndef VQENGINE_CORE_ZAVUVIVIVUIMPLEMENTATION_H
#define VQENGINE_CORE_ZAVUVIVIVUIMPLEMENTATION_H

#include <atomic>
#include <csignal>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "execution/ChannelConfiguration.h"
#include "core/LogCoalescer.h"
#include "core/RefusedEventLines.h"
#include "core/UserStatusHandler.h"
#include "core/ZavuvivivuInterface.h"
#include "logging/LoggingService.h"
#include "platform/IntrusivePtr.h"
#include "platform/ObjectPool.h"
#include "runtime/EngineState.h"
#include "runtime/PerThread.h"
#include "threads/Mutex.h"
#include "threads/ThreadLocal.h"
#include "transport/OVApplication.h"

namespace com::veloq {
class Thread;
}

namespace com::veloq::logging {
class CustomLogger;
}

namespace com::veloq::zavuvivivu {

class ClockTick;
class Context;
class InitInjectThread;
class MThreadRecoverer;
class ReplayWriter;

namespace persistence {
class PersistenceThread;
class PersistentCallback;
}

// Not final: the messaging end's tests record the calls of a derived facade.
// The class-wide state the lower layers read is EngineState's, named here
// through the base.
class ZavuvivivuImplementation : public ZavuvivivuInterface, public engine_ov::OVApplication, public EngineState {
 public:
  // The one engine object and its address.
  static ZavuvivivuImplementation& zavuvivivuObject;
  static ZavuvivivuImplementation* getImpl() { return &zavuvivivuObject; }

  ZavuvivivuImplementation();
  ~ZavuvivivuImplementation() override;
  ZavuvivivuImplementation(const ZavuvivivuImplementation&) = delete;
  ZavuvivivuImplementation& operator=(const ZavuvivivuImplementation&) = delete;

  // ===== virtual operations, in the order of the engine's virtual table =====
  const char* getZavuvivivuName() override { return "Zavuvivivu"; }
  // The default component name, also written into the replay log.
  const char* getLowerCaseZavuvivivuName() override { return "zavuvivivu"; }
  bool isInitialized() override { return initialized.load(std::memory_order_acquire); }

  // Event input: see ZavuvivivuImplementationInput.cpp.
  void sendEvent(ComponentIDTuple sender, const char* text, const char* channel) override;
  void sendEvents(ComponentIDTuple sender, const char** events, const char** channels, unsigned count,
                  const char* senderName, bool outOfBand, bool noReplay) override;
  void sendEvents(ComponentIDTuple sender, ZavuvivivuEventBatch* batch, const char* senderName,
                  bool outOfBand) override;

  // Output receivers: see ExternalReceiver.
  uint64_t getNumEventsSent() override;
  uint64_t getNumConsumers() override;
  std::shared_ptr<ExternalReceiverBridge> addReceiver(
      const IntrusivePtr<message::MessageReceiverRemoteInterface>& receiver,
      const message::ConnectionCallbackInterface::ConnectedState& state) override;
  void flushOutput() override;

  // Code injection and deletion. The inject operations
  // (ZavuvivivuImplementationInject.cpp) only append to the caller's lists,
  // one complete message per problem, and each is one step against clock
  // ticks: pending ticks are delivered first, and what the injection makes
  // reaches the main context's queue before any later tick. Any thread but
  // a context's.
  //
  // injectMonitor: compiles ROZ text (file name may be null) and starts its
  // new monitors; compile problems and internal failures go to the lists.
  // A client's injection whose compile ends after a stop began
  // (ClientIntake) starts nothing and gets the stop's refusal.
  //
  // The deletions answer the empty text once done, else why not; a stop
  // ends one under way at its next step, and the answer says how far it
  // got and what the store keeps of it.
  void injectMonitor(const char* text, TextList& warnings, TextList& errors, const char* fileName) override;
  std::string deleteName(const char* name) override;
  std::string forceDeleteName(const char* name) override;
  std::string killName(const char* name) override;
  std::string deleteAllNames() override;
  // injectJava: loads a Java application archive; answers the empty text
  // on success, else the error (never throws). warnings is not written.
  std::string injectJava(const unsigned char* bytes, uint32_t length, TextList& warnings,
                         const char* fileName) override;
  // injectVIZ: injects a package's members in order (errors come before
  // warnings here). A member's problems are prefixed "[<package>/<member>] ";
  // members after one with errors are still injected. A package that
  // cannot be decoded gives the decoder's message alone. A client's
  // injection that the stop cuts short (ClientIntake) ends with one error
  // saying where, logged at WARN as cut short.
  void injectVIZ(const unsigned char* bytes, uint32_t length, TextList& errors, TextList& warnings,
                 const char* fileName) override;

  // Life cycle (ZavuvivivuImplementationInitialize.cpp, ...Start.cpp,
  // ...Release.cpp), each called once on the main thread, in this order.
  //
  // initialize: takes over the engine log (engineLog), the ROZ application
  // log, the environment and the configuration record (all kept, not
  // owned), and prepares the engine without starting it: Java and Python
  // support, the connectivity manager, the persistence store, the built-in
  // types, the replay and configuration logs (platform and argv go into
  // them), the request table, the configuration's "eplLogging" section and
  // the initialisation thread (not started). version and productPlatform
  // are not used. recoveryTime: the engine time to use after recovery
  // (negative: none). Every failure is an exception.
  void initialize(logging::TreeLoggingService* engineLog, logging::LoggingService* applicationLog,
                  ZavuvivivuEnvironment* environment, unsigned reinjectBatchSize, bool ignoreEnqueue,
                  const char* platform, const char* version, const char* productPlatform, char** argv,
                  ZavuvivivuConfig& config, double recoveryTime) override;
  // Starts the initialised engine: static services, recovery when
  // persistence is on (or the persistence state 4 when off), the clock, a
  // first snapshot, the end of the deletions a stop cut short in the
  // previous run and the initialisation thread. Nothing when the engine
  // already runs. A failed recovery is a std::runtime_error "Error while
  // recovering persisted state. <cause>"; one that a stop cut short
  // (abandonStart) is a persistence::RecoveryCutShort.
  void start(unsigned randomSeed, const char* unused1, const char* unused2) override;
  // Injects one file of the initialisation list by its ending (".mon",
  // ".viz", ".jar", ".evt"; compared case-sensitively), its text declared in
  // encoding ("UTF-8", or empty for the native code page). Logs every
  // warning, then every error, under the file's short name, and throws
  // std::runtime_error "Initialization injection failure <first error>"
  // when there was an error. running, wake and mutex as injectEvtStream's
  // (ZavuvivivuImplementationFiles.cpp).
  void injectFile(const std::string& fileName, const char* encoding, bool* running, Condition* wake,
                  Mutex* mutex) override;
  // The same, reading the file's content from content when not null (a
  // FIFO the caller has opened), else from the file.
  void injectFileFrom(const std::string& fileName, std::istream* content, const char* encoding, bool* running,
                      Condition* wake, Mutex* mutex);
  // Tears the engine down in a fixed order under a watchdog that ends the
  // process with exit code 1 when the teardown outlasts the configured
  // shutdown time-out. The engine cannot be started again afterwards.
  void release() override;
  bool isExternallyClocked() override { return externalClock.load(); }
  // The last engine call of the server: stops the Python interpreter when
  // it runs.
  bool shuttingDown() override;
  // Writes the log coalescer's summaries and starts counting afresh.
  void releaseBatchedErrors() override;

  // Status and user status.
  ZavuvivivuStatus getStatus() override;
  void setUserStatus(const std::string& key, const std::string& value) override;
  void incrementUserStatus(const std::string& key, int64_t amount) override;
  void setUserStatus(const std::map<std::string, std::string>& values) override;
  UserStatusItem* createUserStatusItem(const std::string& name, const std::string& initialValue) override;
  void deleteUserStatusItem(UserStatusItem* item) override;
  void deleteUserStatus(const std::string& key) override;
  // Announces a change as the event UserStatusChanged(name, old, new) to
  // the queues that take input on channel; nothing before the engine is
  // initialised or while nothing subscribes (no text is built then). Event
  // parse failures reach the caller.
  void notifyUserStatus(const std::string& name, const std::string& oldValue, const std::string& newValue,
                        const std::string& channel) override;
  // The engine time of the latest clock tick, in seconds.
  double getLatestTimeTick() override;

  // Management.
  std::string doRequest(const std::string& name, const std::vector<std::string>& arguments,
                        const std::string& requester) override;
  void forcePersist(const char* label) override;
  // getInfo: under the name store's read lock, each of the five lists
  // sorted by package (empty when none) and name run together, compared
  // byte by byte (ZavuvivivuImplementationInfo.cpp). The lists are
  // expected empty.
  void getInfo(NameStoreInfo& names, std::vector<NamedContextInfo>& contexts, std::vector<ReceiverInfo>& receivers,
               std::vector<ReceiverInfo>& pluginReceivers) override;
  // Frees the names' strings that getInfo made (the lists stay).
  void cleanupInfo(NameStoreInfo& names, std::vector<NamedContextInfo>& contexts) override;
  void getApplicationLogSettings(std::vector<std::tuple<std::string, std::string, int>>& settings) override;
  // Writes the component's connection record when the replay log is open.
  void reportConnection(ComponentIDTuple component, const char* description) override;
  // Writes the disconnection record when the replay log is open, then drops
  // the component's per-sender input state.
  void reportDisconnection(ComponentIDTuple component, const char* description) override;
  void finishConnectionRecovery() override;
  // The configuration record given to initialize; null before.
  ZavuvivivuConfig* getConfig() override { return zavuvivivuConfig; }
  // The connectivity host; null while it does not exist (not owned).
  ConnectivityManager* getConnectivityManager() override;

  // Java transports.
  std::string jmsPluginOnApplicationInitialized(const std::string& text) override;
  // True when a Java transport configuration location is set.
  bool jtransportEnabled() override;
  std::string processJTransportControlEvent(const std::string& text) override;
  int64_t jmsPluginGetOutstandingMessages(const char* name) override;
  void initJTransport(const std::string& location, const map_t& configuration) override;
  void logAdditionalStatus(ZavuvivivuStatus& status) override;

  // Persistence and stores.
  void addPersistenceSnapshotCallback(std::shared_ptr<PersistenceSnapshotCallback> callback) override;
  void removePersistenceSnapshotCallback(std::shared_ptr<PersistenceSnapshotCallback> callback) override;
  bool isPersistenceEnabled() override;
  // The server environment given to initialize; null before.
  ZavuvivivuEnvironment* getEnvironment() override { return environment; }
  DistMemStoreConfigManager* getDistMemStoreConfigManager() override { return distMemStoreConfigManager_.get(); }
  // Replaces the distributed stores' manager by one started from location
  // and configuration (the replaced one is dropped without its shutdown);
  // construction failures reach the caller and leave the current one.
  // Throws std::runtime_error "Cannot use distMemStoreConfigDir if JVM is
  // not enabled" while Java is off.
  void initDistMemStore(const std::string& location, const map_t& configuration) override;

  // The messaging product's view.
  bool subscribedToChannel(const std::string& channel) override;
  // The environment's messaging callbacks; null before initialize.
  message::ConnectionCallbackInterface* getConnectionCallbacks() override;
  uint64_t eventsQueuedForSender(message::MessageSenderInterface* sender) override;

  // ===== non-virtual operations =====
  // --- configuration and start (ZavuvivivuImplementationInitialize.cpp) ---
  // Applies the "eplLogging" section of configuration through the requests
  // "setApplicationLogFile" and "setApplicationLogLevel" (requester
  // "configure"), consuming each applied entry from the section. Throws
  // std::runtime_error on a malformed section; earlier entries stay applied.
  static void configure(map_t& configuration);
  // The request "applicationEventLogging": "on" or "off" switches the
  // categories "veloq.applicationEvents" and "veloq.verboseGC" between
  // DEBUG and INFO, after the context queues have been flushed.
  static std::string applicationEventLogging(const std::vector<std::string>& args);

  // --- start and recovery (ZavuvivivuImplementationStart.cpp) ---
  // Sets recoveryTime, recorded in the replay log when 0 or more.
  static void setRecoveryTime(double time);
  // A shutdown is requested while start() runs: what the start waits for
  // that only a peer can end (the Java transports' brokers) is given up, and
  // a recovery of the store under way ends at its next checkpoint (start()
  // then throws persistence::RecoveryCutShort, the store left as it was),
  // so that the start ends promptly, and so does a deletion under way. From
  // any thread; nothing more when the start is over. It begins the stop's
  // grace, as a stop of a running server does.
  static void abandonStart();
  // The stop's grace begins, counted from the stop's request, once per
  // stop (release ends it): an action that runs on past it without giving
  // way is interrupted, whatever step of the start or of the stop waits
  // on it. From any thread.
  static void beginStopGrace();
  // How long an action may run on without giving way once a stop is asked
  // for: at most 5 s, and at most a quarter of the time-out.
  static double stopGraceSeconds();
  // Sets externalClock and starts the clock thread at timerFrequency.
  static void startClockThread(bool external);
  // Persistence state 1; the recovery state object goes.
  static void finishedRecovery();
  // On the persistence thread, with the contexts held: writes the engine's
  // own rows, the plug-in types' callbacks, then the contexts'.
  static void doPersist();
  // forcePersist without its log line.
  static void doPersistNow();
  // doPersistNow that answers "" once the snapshot is committed (or without
  // persistence), else why it was not taken
  // (PersistenceThread::signalAndWaitForPersist).
  static std::string snapshotNow();
  // Waits until the context queues are quiet: flushes them until a flush
  // saw no cross-context send, or until VQ_MAXQUIESCE_WAIT seconds (a
  // value that is no number from 0 is said and counts as 10) have passed.
  // Main thread, during recovery.
  static void quiesce();
  // The snapshot thread; empty without persistence (or before recovery).
  // Set and dropped on the main thread; other threads take their reference
  // through currentPersistenceThread.
  static IntrusivePtr<persistence::PersistenceThread> persistenceThread;
  static IntrusivePtr<persistence::PersistenceThread> currentPersistenceThread();
  // Drops the reference (engine release).
  static void dropPersistenceThread();
  // The initialisation thread: made by initialize, started by start,
  // stopped by release; empty before initialize.
  IntrusivePtr<InitInjectThread> initInjectThread;

  // Before an injection: waits until the main context has run what was
  // queued before (unless the debugger holds the engine) and the name
  // store's asynchronous deleters have run. Throws ZavuvivivuException
  // "Zavuvivivu is shutting down" when the engine is not running. Called
  // without timeTickLock: behind a full queue the wait is long, and the
  // lock would hold engine time and every snapshot until the queue drains.
  static void preInject();
  // Plays an event stream into sendEvents group by group (an empty group
  // too), sent under the file name after its last '/' or '\' by this
  // process's component id; timed batches are due from the stream's
  // start. Lines are converted from the native code page unless encoding
  // is "UTF-8" or the stream opens with a byte-order mark. noReplay keeps
  // the events out of the replay log. With running, wake and mutex all
  // given, another thread ends a timed wait by clearing running under
  // mutex and signalling wake. Throws EngineException "Couldn't open input
  // file '<name>' : <error>" when the stream is not good at the start, and
  // ClientIntake::Closed before a group once a client's injection is cut.
  // Returns the tally of the lines not taken; each one's WARN line names
  // its line.
  RefusedEventLines injectEvtStream(std::istream& in, const std::string& fileName, const std::string& encoding, bool* running,
                       Condition* wake, Mutex* mutex, bool noReplay);
  // The engine's channel lookup cache for senders outside contexts.
  const ChannelConfiguration::NonContextCache::ptr_t& getNonContextCache() const { return nonContextCache_; }
  // The persistence callbacks of plug-in types (not owned).
  std::unordered_set<persistence::PersistentCallback*>& getPersistentCallbacks() { return persistentCallbacks_; }

  // Raises ClockTick::now to tick's time when that is later, then queues
  // tick (the caller's reference) on every context.
  static void injectClockTick(ClockTick* tick);
  // Switches an externally clocked engine to the internal clock: clears
  // externalClock and starts the clock thread at timerFrequency. Nothing
  // when the engine already runs the internal clock (answers false then).
  static bool startInternalClock();

  // Calls release on the engine object, then ends the process with code
  // after delay seconds (flushing standard output and error first).
  [[noreturn]] static void doExit(int code, double delay);
  // The out-of-memory handler: logs at CRIT with a stack trace.
  static void outOfMemory();

  // The logger of the category "veloq.applicationEvents" over the engine's
  // logging tree, led by "<veloq.applicationEvents> "; made on first use
  // and kept until exit (a later engine tree gets a logger of its own).
  // Null while the engine has no logging tree. Safe from any thread.
  static logging::CustomLogger* getApplicationEventsLogger();

  // --- re-injected events (execution/ReinjectQueue) ---
  // Hands a copy of text to the re-inject queue without blocking (the
  // caller keeps text); the queue's worker brings it to sendEnqueuedEvent.
  // Nothing while ignoreEnqueue is set. Exhausted memory ends the process.
  static void enqueueEvent(const char* text);
  // On the re-inject worker: records the text in the replay log, parses it
  // for the default channel and queues it for the default channel's input
  // subscribers; a text that fails to parse is reported to the log
  // coalescer as from "enqueued event queue" and dropped. A test may
  // divert the texts to enqueuedEventInput instead.
  static void sendEnqueuedEvent(const char* text);
  static std::atomic<void (*)(const char* text)> enqueuedEventInput;
  // The sender's flush count ("&FLUSHING(n)" in force across its calls),
  // 0 when it is not in flushing mode.
  static unsigned long isFlushing(const ComponentIDTuple& sender);

  // --- filtered emits (ZavuvivivuImplementationEmitFilter.cpp) ---
  // The requests "setEmitFilter" (the arguments become the whole filtered
  // set; none: no filter), "setOOB" (out-of-band batches accepted exactly
  // when args[0] is "on" or "true") and "startInternalClock" (answers
  // "Internal clock is already enabled" when the engine has its own clock).
  static std::string setEmitFilter(const std::vector<std::string>& args);
  static std::string setOOB(const std::vector<std::string>& args);
  static std::string startInternalClockRequest(const std::vector<std::string>& args);

  // --- engine status (ZavuvivivuImplementationStatus.cpp) ---
  // Raises peakPMSize (KiB) to kib when kib is larger; answers the peak
  // after the call. Any thread: the peak only grows.
  static uint64_t raisePeakPhysicalMemory(uint64_t kib);
  // The six Java figures of status from the engine's Java virtual machine
  // (the calling thread attached as "JVMStatistics"); all 0 without Java or
  // on any failure of the Java side, which is not logged.
  static void setJVMMemoryUsage(ZavuvivivuStatus& status);
  // The status lines of the Java transports and of the connectivity host,
  // each under logMutex; nothing from a part that does not exist.
  static void logJTransportStatus();
  static void logConnectivityStatus();

  // ===== management requests (ZavuvivivuImplementationRequests.cpp) =====
  // A request handler: the arguments in, the answer out (empty: done);
  // failures are exceptions whose message is the error. An argument refused
  // (with its usage text) or a request that cannot be applied is a
  // RequestRefusal, which doRequest rethrows naming the request and its
  // arguments.
  using RequestHandler = std::string (*)(const std::vector<std::string>& args);
  struct RequestEntry {
    logging::LoggingService::LogLevel level;  // of the request's log line
    RequestHandler handler;
  };
  // The request table by name (byte order): empty until initializeRequests
  // fills it, unchanged afterwards, read without a lock.
  static std::map<std::string, RequestEntry> requestLookup;
  // Fills the request table and installs the hang-up signal handler that
  // has the logs rotated. Called once, during initialisation.
  static void initializeRequests();
  // The text with every byte from 0 to 31 shown as "_", for log lines.
  static std::string printableRequestText(std::string text);
  // The operation of a stop-the-world request: the contexts (by ascending
  // id), the name store's names (it may reorder them) and the arguments.
  using StopTheWorldOperation = std::string (*)(std::vector<IntrusivePtr<Context, RefCountedObjectManipulator>>& contexts,
                                                std::vector<std::string>& names,
                                                const std::vector<std::string>& args);
  // Runs operation while no context runs ROZ: context references (tagged
  // contextsLabel), then the name store's read lock, then the engine-wide
  // context lock for writing, retried with growing waits under lockLabel;
  // released in reverse order. The retrying lock's failure reaches the
  // caller with nothing run.
  static std::string stopTheWorldRequest(StopTheWorldOperation operation, const std::vector<std::string>& args,
                                         const char* contextsLabel, const char* lockLabel);

  // --- draining every queue (ZavuvivivuImplementationQueues.cpp) ---
  // "flushAllQueues": args[0], digits only, gives the number of passes
  // (1 to 999999999; missing: one; anything else is refused with a
  // RequestRefusal); every further argument is a flush option (the options map holds it with the value true),
  // a dotted name such as exclude.flushable (anything else is refused with a RequestRefusal, nothing flushed). Each
  // pass waits for the re-inject queue, every context, the book-keeping
  // jobs, the plug-ins' flush handlers (with the options), the plug-in and
  // then the external receivers (acknowledged), and the finaliser of dead
  // queues; then, with persistence enabled, a snapshot. Once a stop has
  // begun (ClientIntake closed) no further pass runs and no snapshot is
  // taken: the request is refused naming how many passes ran. Not from a
  // context's thread.
  static std::string flushAllQueues(const std::vector<std::string>& args);
  // "toStringQueues": every context's queue (by ascending id), then every
  // receiver's (external ones first), each job described on its own.
  static std::string toStringQueues(const std::vector<std::string>& args);
  static long flushRepeatCount(const std::vector<std::string>& args);
  static void flushAllQueuesOnce(const map_t& options);

  // --- engine-control requests (ZavuvivivuImplementationControl.cpp) ---
  // Asks the persistence thread for a snapshot and waits until it is
  // committed; nothing without persistence.
  static void persistNow();
  // With persistence enabled, a snapshot, waited for; empty. Refused (a
  // RequestRefusal) with an argument or without persistence.
  static std::string doPersistNowRequest(const std::vector<std::string>& args);
  // Visits every monitor instance with every context stopped (as
  // stopTheWorldRequest, lock label "checkIndex operation"); empty.
  static std::string checkIndexAll(const std::vector<std::string>& args);
  // The next persistent object id, in decimal.
  static std::string getCurrentPersistentId(const std::vector<std::string>& args);
  // The reconnecting receive connections, through the server environment:
  // its answer, or empty when it has none. add and remove with no argument
  // do nothing; without an environment the three changes answer "Not
  // supported" and the listing is empty.
  static std::string addReceiveConnection(const std::vector<std::string>& args);
  static std::string removeReceiveConnection(const std::vector<std::string>& args);
  static std::string setReceiveConnections(const std::vector<std::string>& args);
  static std::string getReceiveConnections(const std::vector<std::string>& args);
  // "codeCoverage": no argument, the switch's state; "on", "off" (any
  // case); "dump" with an optional file name, the report (or "Code-coverage
  // not enabled"); else "Unknown code-coverage command: " and the word.
  static std::string codeCoverage(const std::vector<std::string>& args);

  // --- type information (ZavuvivivuImplementationTypes.cpp) ---
  // The event types as ROZ (default), "-xml" or "-json", optionally then
  // "-actions" (every type, with XML its constants and actions), then
  // optionally one type's full name (not found: the empty answer). Sorted
  // by full name; runs under the name store's read lock.
  static std::string getTypes(const std::vector<std::string>& args);
  // The type of the expression args[0] compiled against the engine's types,
  // after everything queued so far has been processed: its full name, with
  // "annotations" as args[1] the annotation list "[a,b]", or "-error-" and
  // the first error.
  static std::string typeDeriver(const std::vector<std::string>& args);

  // --- engine dump (ZavuvivivuImplementationDump.cpp) ---
  // Every context's queue and every monitor's listeners, with all contexts
  // stopped; the "Select" forms only for the monitors named (exact full
  // names). A failure to stop the contexts is a Context::RetryException.
  static void toStringAll(std::ostream& out);
  static void toStringSelect(std::ostream& out, const std::vector<std::string>& names);
  static std::string toStringAllRequest(const std::vector<std::string>& args);
  static std::string toStringAllFile(const std::vector<std::string>& args);
  static std::string toStringSelectRequest(const std::vector<std::string>& args);
  static std::string toStringSelectFile(const std::vector<std::string>& args);

  // --- memory statistics (ZavuvivivuImplementationMemory.cpp) ---
  // Per instance garbage-collection figures, then per context the shared
  // objects its instances hold, then the engine's shared strings; runs
  // stopped.
  static std::string memoryStatsMThreads(const std::vector<std::string>& args);
  // The memory profiler's reports (core/MemoryProfileReports.h), run
  // stopped: the overview of every monitor; per monitor or per instance by
  // kind of object, for the monitor args[0] names or "all" (refused with no
  // argument: the usage text; an unknown monitor: "Monitor called <name>
  // does not exist.").
  static std::string eplMemoryProfileOverview(const std::vector<std::string>& args);
  static std::string eplMemoryProfileMonitorDetail(const std::vector<std::string>& args);
  static std::string eplMemoryProfileMonitorInstanceDetail(const std::vector<std::string>& args);
  // A heap profile of a heap profiler loaded into the process, written to
  // "corr-heap.<n>" in the diagnostics directory; refused with "Google
  // performance tools not loaded" or the file's open failure.
  static std::string googleDump(const std::vector<std::string>& args);

  // --- diagnostic dumps and queue listings (ZavuvivivuImplementationDiagnostics.cpp) ---
  // A core file by the core-dump tool, only when VQ_ALLOW_CORE_DUMP_REQUEST
  // is set; the tool is VQ_GCORE (an absolute path, default
  // "/usr/bin/gcore"). Answers the tool's result; refused when disabled,
  // for a name a shell or a path would read, and when the tool fails.
  static std::string generateCoreDump(const std::vector<std::string>& args);
  // The Java threads' stack traces; refused with "Java is not enabled.".
  static std::string jstack(const std::vector<std::string>& args);
  // Pause and resume a performance collector loaded into the process;
  // refused with "SunStudio collector not loaded".
  static std::string collectorPause(const std::vector<std::string>& args);
  static std::string collectorResume(const std::vector<std::string>& args);
  // Every context's status and the scheduler's blocking map.
  static std::string contextStatus(const std::vector<std::string>& args);

  // --- log and garbage-collection control (ZavuvivivuImplementationLogging.cpp) ---
  static std::string setLogFile(const std::vector<std::string>& args);
  // Rotates every log file (and the replay log): empty, or "Error rotating
  // logs: " and the reason. Refused (a RequestRefusal) with an argument.
  static std::string rotateLogs(const std::vector<std::string>& args);
  static std::string logMark(const std::vector<std::string>& args);
  static std::string setApplicationLogFile(const std::vector<std::string>& args);
  static std::string getApplicationLogFile(const std::vector<std::string>& args);
  static std::string unsetApplicationLogFile(const std::vector<std::string>& args);
  static std::string setApplicationLogLevel(const std::vector<std::string>& args);
  static std::string getApplicationLogLevel(const std::vector<std::string>& args);
  static std::string unsetApplicationLogLevel(const std::vector<std::string>& args);
  static std::string verboseGcLogging(const std::vector<std::string>& args);
  static std::string forceGC(const std::vector<std::string>& args);
  // The hang-up signal's handler: only notes that a rotation is due; the
  // rotation runs on the log-rotation thread.
  static void rotateLogsHUP(int signal, siginfo_t* info, void* context);

  // ===== class-wide state =====
  // Configuration record and server environment (not owned); set by initialize.
  static ZavuvivivuConfig* zavuvivivuConfig;
  static ZavuvivivuEnvironment* environment;
  // True from the end of start until release begins.
  static std::atomic<bool> initialized;
  // True from beginStopGrace to the end of release.
  static std::atomic<bool> stopGraceBegun;
  // Whether out-of-band senders' events are accepted; false at start.
  static std::atomic<bool> oobEnabled;
  // Platform::sysTime() when initialize ran.
  static uint64_t startTime;
  // Ticks per second of the internal clock (10 unless configured).
  static std::atomic<double> timerFrequency;
  // ROZ enqueues are dropped.
  static std::atomic<bool> ignoreEnqueue;
  // The engine time to use after recovery; negative: none.
  static double recoveryTime;
  // The configuration log's writer, or null.
  static ReplayWriter* configLogWriter;
  // True while the engine's own container rows are written in a snapshot.
  static bool persisting;
  // Events received through sendEvents, peak process memory.
  static std::atomic<uint64_t> eventsReceived;
  static std::atomic<uint64_t> peakPMSize;

  // setUserStatus and its kin do nothing: VQ_DISABLE_SET_USER_STATUS was
  // present when the engine object was made.
  static std::atomic<bool> userStatusDisabled;
  // The user status values (ZavuvivivuImplementationUserStatus.cpp).
  static UserStatusHandler userStatusHandler;
  // Coalescing of event-parse failures.
  static LogCoalescer logCoalescer;

  // The engine core's named locks (never destroyed; timeTickLock is
  // EngineState's).
  static Mutex& contextDirtyObjectsMutex;
  static Mutex& externallyClockedMutex;
  static Mutex& logMutex;

  // Set on the thread that runs the initialisation injections, to itself.
  static ThreadLocal<Thread> isInitInjectThread;

 private:
  ChannelConfiguration::NonContextCache::ptr_t nonContextCache_;
  std::unordered_set<persistence::PersistentCallback*> persistentCallbacks_;
  std::unique_ptr<DistMemStoreConfigManager> distMemStoreConfigManager_;

  // The steps of start (ZavuvivivuImplementationStart.cpp).
  void startImpl();
  // Answers whether persisted application state was found.
  static bool recover();
  static void finishRecovery();
  static void recoveryOnload();
  // Deletes again what the deletions the store recorded as cut short had
  // left, each dropped from the store once done or no longer possible.
  void finishCutDeletions();
};

}  // namespace com::veloq::zavuvivivu

#endif
