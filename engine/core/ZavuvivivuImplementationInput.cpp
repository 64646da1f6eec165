// Event input: batches of event texts from senders, into the queues
// subscribed to their channels' input, one injection per run of
// consecutive events that go to the same queues; the enqueued events of
// ROZ; the per-sender object-pool caches and flushing mode.

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "connectivity/map_t.h"
#include "execution/ChannelConfiguration.h"
#include "core/DeferredInputWakeups.h"
#include "execution/EventReceiver.h"
#include "core/ExternalReceiver.h"
#include "core/LogCoalescer.h"
#include "core/RefusedEventLines.h"
#include "execution/ExternalEvent.h"
#include "execution/ReplayWriter.h"
#include "execution/ZavuvivivuEventBatch.h"
#include "core/ZavuvivivuImplementation.h"
#include "engineclient/StringBuffer.h"
#include "execution/ClockTick.h"
#include "events/EventParser.h"
#include "events/ZavuvivivuEvent.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "execution/RouterThreadEndedHook.h"
#include "execution/SchedulableQueue.h"
#include "execution/TakenNotice.h"
#include "execution/PersistenceThread.h"
#include "execution/PluginHooks.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"
#include "vqtl/StringUtil.h"

namespace com::veloq::zavuvivivu {

using message::ComponentIDTuple;
using logging::LoggingService;
namespace connectivity = com::tarnwell::connectivity;

namespace {

// One sender's object-pool free lists and the threads bound to them now.
struct SenderEntry {
  std::shared_ptr<PTCacheList> cache;
  uint64_t users = 0;
};

// Per-sender input state, guarded together by its mutex.
struct SenderRegistry {
  Mutex senderPTCacheListMutex{"ZavuvivivuImplementation::senderPTCacheListMutex"};
  std::map<ComponentIDTuple, SenderEntry> senderPTCacheList;
  std::map<ComponentIDTuple, unsigned long> flushingSenders;
};

// Never destroyed: a process may exit with senders connected, and the
// messaging threads then report their disconnection while the static
// destructors run.
SenderRegistry& senders() {
  static SenderRegistry& registry = *new SenderRegistry;
  return registry;
}

// Runs of up to this many events need no heap array.
constexpr unsigned kStackRun = 1024;

// Binds the calling thread to the sender's object-pool free lists while it
// handles the sender's events, unless the thread has lists of its own;
// only the first of several threads handling one sender at once uses them.
class SenderThread {
 public:
  explicit SenderThread(const ComponentIDTuple& sender) : sender_(sender) {
    if (ZavuvivivuImplementation::PerThread::getPTCache_static() != nullptr) return;
    bound_ = true;
    AutoMutex held(&senders().senderPTCacheListMutex);
    SenderEntry& entry = senders().senderPTCacheList[sender];
    if (entry.cache == nullptr) {
      entry.cache = std::make_shared<PTCacheList>();
      RouterThreadEndedHook::deepenLists(*entry.cache);
    }
    cache_ = entry.cache;
    if (entry.users == 0) ZavuvivivuImplementation::PerThread::setPTCache_static(cache_.get());
    ++entry.users;
  }
  ~SenderThread() {
    if (!bound_) return;
    {
      AutoMutex held(&senders().senderPTCacheListMutex);
      auto it = senders().senderPTCacheList.find(sender_);
      if (it != senders().senderPTCacheList.end()) --it->second.users;
    }
    ZavuvivivuImplementation::PerThread::setPTCache_static(nullptr);
  }
  SenderThread(const SenderThread&) = delete;
  SenderThread& operator=(const SenderThread&) = delete;

 private:
  ComponentIDTuple sender_;
  bool bound_ = false;
  std::shared_ptr<PTCacheList> cache_;
};

void storeFlushing(const ComponentIDTuple& sender, unsigned long flushCount) {
  AutoMutex held(&senders().senderPTCacheListMutex);
  if (flushCount != 0) {
    senders().flushingSenders[sender] = flushCount;
  } else {
    senders().flushingSenders.erase(sender);
  }
}

// One flush pass: everything queued so far has been processed by every
// context, every plug-in (told the options) and every plug-in or chain
// receiver.
void flushPasses(unsigned long count, const connectivity::map_t& options) {
  DeferredInputWakeups::postNow();
  for (unsigned long i = 0; i < count; ++i) {
    try {
      Context::flushAllQueues();
      pluginHooks.flushQueues(options);
      EventReceiver::flushAllQueues(false);
    } catch (const ZavuvivivuException&) {
      return;
    }
  }
}

// Reports, under the event's type (the name before its "("), the text that
// follows the event at the start of text.
void reportIgnoredText(const char* text, const char* ignored, const char* source) {
  const char* line = text;
  size_t nameLength = 0;
  size_t afterParenthesis = 0;
  EventParser::typeTagLength(line, nameLength, afterParenthesis);
  ZavuvivivuImplementation::logCoalescer.ignoredText(text, ignored, source, std::string(text, nameLength));
}

// The reason of the exception being handled.
std::string causeOfCaught() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown reason";
  }
}

// No flush options: batches of parsed events and enqueued events.
const connectivity::map_t& noFlushOptions() {
  static const connectivity::map_t none;
  return none;
}

// The flush options of a text batch: the initialisation injections leave
// out the plug-ins that flush by themselves.
connectivity::map_t textFlushOptions() {
  connectivity::map_t options;
  if (ZavuvivivuImplementation::isInitInjectThread.get() != nullptr) {
    options.maybe_insert(std::pair<connectivity::data_t, connectivity::data_t>("exclude.flushable", true));
  }
  return options;
}

// The names of the queues joined by ",", for the DEBUG line of an event.
std::string queueNames(const ChannelConfiguration::QueueSet& queues) {
  std::string names;
  for (const auto& q : queues) {
    if (!names.empty()) names += ',';
    names += q->getName();
  }
  return names;
}

int flagsOf(const ChannelConfiguration::QueueSet& queues) {
  int flags = 0;
  for (const auto& q : queues) flags |= q->desiredExecutor();
  return flags;
}

// The state of one text batch while its runs are injected.
struct Run {
  Executor** executors;
  unsigned count = 0;
  unsigned start = 0;
  ChannelConfiguration::QueueSet queues;
  std::string channel;
};

// Injects one run into every queue of the set (without the name store's
// read lock) and empties it; an executor shared by several queues gets one
// reference per queue, or a copy for each but the last queue when it asks
// for copies. Each queued event is written to the replay log once, by the
// first queue that takes it. Then the flush passes of flushing mode.
void flushInputEvents(Executor** executors, unsigned& count, const ChannelConfiguration::QueueSet& queues,
                      NameStoreReadLock& nameStoreRead, uint64_t senderId, const char* channel,
                      const char* const* texts, unsigned long flushCount,
                      NameStore::Locker::HoldingParsedEvents& eventNamesRead, bool noReplay,
                      const connectivity::map_t& flushOptions) {
  if (count == 0) return;
  // A producer that bounds what it handed in counts each event until every
  // queue has taken it.
  TakenNotice* const notice = TakenNotice::current();
  if (notice != nullptr) {
    for (unsigned i = 0; i < count; ++i) {
      if (auto* followed = dynamic_cast<DistributableExecutor*>(executors[i])) followed->followBy(notice);
    }
  }
  // A run may wait for room in a queue that an earlier run scheduled.
  DeferredInputWakeups::postNow();
  nameStoreRead.release();
  if (queues.empty()) {
    // Nobody takes input on the channel: dropped, and not in the replay log.
    for (unsigned i = 0; i < count; ++i) executors[i]->decrExecRefCount();
  } else {
    Inputter inputter(channel == nullptr ? std::string() : std::string(channel), texts, senderId, !noReplay);
    // One queue takes the run as it is: the references and copies below
    // are for the queues after the first.
    bool needsCopies = false;
    for (unsigned i = 0; i < count && queues.size() > 1; ++i) {
      auto* shared = dynamic_cast<DistributableExecutor*>(executors[i]);
      if (shared != nullptr && shared->needCopyAcrossContexts()) {
        needsCopies = true;
      } else if (shared != nullptr) {
        shared->incrExecRefCount(queues.size() - 1);
      }
    }
    std::unique_ptr<Executor*[]> copies;
    if (needsCopies && queues.size() > 1) copies = std::make_unique<Executor*[]>(count);
    for (size_t q = 0; q < queues.size(); ++q) {
      Executor* const* batch = executors;
      if (copies != nullptr && q + 1 < queues.size()) {
        for (unsigned i = 0; i < count; ++i) {
          auto* shared = dynamic_cast<DistributableExecutor*>(executors[i]);
          DistributableExecutor* copy =
              shared != nullptr && shared->needCopyAcrossContexts() ? shared->copyDistExec() : nullptr;
          if (copy != nullptr) copy->followBy(notice);
          copies[i] = copy != nullptr ? copy : executors[i];
        }
        batch = copies.get();
      }
      // A receiver delivering on this thread is passed along, so that a
      // full queue does not wait for the receiver this thread serves.
      queues[q]->injectBatch(batch, count, ExternalReceiver::currentQueue, &inputter);
    }
    // A caller that defers the wake-ups makes them once its own locks are let go.
    if (!DeferredInputWakeups::keep(inputter.deferredPosts)) inputter.flushPosts();
  }
  if (flushCount != 0) {
    eventNamesRead.release();
    flushPasses(flushCount, flushOptions);
    eventNamesRead.acquire();
    nameStoreRead.acquire();
  }
  count = 0;
}

}  // namespace

unsigned long ZavuvivivuImplementation::isFlushing(const ComponentIDTuple& sender) {
  AutoMutex held(&senders().senderPTCacheListMutex);
  auto it = senders().flushingSenders.find(sender);
  return it == senders().flushingSenders.end() ? 0 : it->second;
}

void ZavuvivivuImplementation::sendEvent(ComponentIDTuple sender, const char* text, const char* channel) {
  sendEvents(sender, &text, &channel, 1, "internal", false, false);
}

void ZavuvivivuImplementation::sendEvents(ComponentIDTuple sender, const char** events, const char** channels,
                                          unsigned count, const char* senderName, bool outOfBand, bool noReplay) {
  if (outOfBand && !oobEnabled.load(std::memory_order_acquire)) return;
  // What an earlier batch of this thread kept is woken before anything here
  // waits.
  DeferredInputWakeups::postNow();
  // Events recorded for replay must not enter while a snapshot holds the
  // contexts still. Without a persistence thread nothing pauses; asking
  // the pause state, not the thread's reference, keeps this clear of the
  // release that drops the reference meanwhile.
  if (!noReplay) persistence::PersistenceThread::waitUntilNotPausing();
  SenderThread binding(sender);
  NameStore::Locker::HoldingParsedEvents eventNamesRead;
  NameStoreReadLock nameStoreRead(false);
  if (!isInitialized()) return;

  Executor* onStack[kStackRun];
  std::unique_ptr<Executor*[]> onHeap;
  if (count > kStackRun) onHeap = std::make_unique<Executor*[]>(count);
  Run run;
  run.executors = onHeap != nullptr ? onHeap.get() : onStack;
  bool haveChannel = false;
  int flags = 0;
  unsigned long flushCount = isFlushing(sender);
  const unsigned long flushingBefore = flushCount;
  const connectivity::map_t flushOptions = textFlushOptions();
  eventsReceived.fetch_add(count, std::memory_order_relaxed);
  // A stream read line by line names each event's line where it is reported.
  RefusedEventLines* const refused = RefusedEventLines::current();
  if (refused != nullptr) refused->countSent(count);
  auto sourceOf = [&](unsigned i) {
    return refused != nullptr ? refused->where(senderName, i) : std::string(senderName != nullptr ? senderName : "");
  };
  auto injectRun = [&] {
    flushInputEvents(run.executors, run.count, run.queues, nameStoreRead, sender.physicalId,
                     haveChannel ? run.channel.c_str() : "", events + run.start, flushCount, eventNamesRead,
                     noReplay, flushOptions);
  };

  for (unsigned i = 0; i < count; ++i) {
    try {
      const char* channel = channels[i] == nullptr ? "" : channels[i];
      if (!haveChannel || flushCount != 0 || run.channel != channel) {
        injectRun();
        run.queues.clear();
        ChannelConfiguration::getQueuesForChannel(channel, run.queues, "ZavuvivivuImplementation::sendEvents",
                                                  ChannelConfiguration::INPUT);
        flags = flagsOf(run.queues);
        run.channel.assign(channel);
        haveChannel = true;
        run.start = i;
      }
      if (run.count == 0) run.start = i;
      bool isEvent = false;
      const char* ignored = nullptr;
      Executor* executor = EventParser::parse(static_cast<unsigned long>(flags), channel, events[i], nameStoreRead,
                                              false, true, false, &flushCount, &isEvent, nullptr, &ignored);
      if (executor != nullptr) {
        if (engineLogEnabled(LoggingService::DEBUG)) {
          engineLog(LoggingService::DEBUG, "Event %s on channel \"%s\" is being sent to {%s}", events[i], channel,
                    queueNames(run.queues).c_str());
        }
        run.executors[run.count++] = executor;
        // The first event of the line is taken as ever; what follows it is
        // said, not dropped without a word.
        if (ignored != nullptr) reportIgnoredText(events[i], ignored, sourceOf(i).c_str());
        continue;
      }
      // A clock or flushing directive: carried out by a second parse with
      // directives allowed; nothing of it is queued. A clock line injects
      // its tick under the tick lock, which comes before the name store's
      // locks (a snapshot takes it, then waits for their write sides): the
      // read sides are given up while it is taken.
      injectRun();
      // The clock's holder of the tick lock may wait for room in a queue
      // that this batch scheduled.
      DeferredInputWakeups::postNow();
      nameStoreRead.release();
      eventNamesRead.release();
      {
        AutoMutex ticks(&timeTickLock);
        eventNamesRead.acquire();
        nameStoreRead.acquire();
        EventParser::parse(static_cast<unsigned long>(flags), channel, events[i], nameStoreRead, true, true, false,
                           &flushCount, &isEvent, nullptr);
      }
      run.start = i + 1;
      if (flushCount != 0 && isEvent) {
        nameStoreRead.release();
        eventNamesRead.release();
        flushPasses(flushCount, flushOptions);
        eventNamesRead.acquire();
        nameStoreRead.acquire();
      }
    } catch (...) {
      // The events parsed before this one go on their own; this one is
      // skipped and reported, also to the stream's tally.
      logCoalescer.logCaughtException(events[i], sourceOf(i).c_str());
      if (refused != nullptr) refused->refusedInGroup(i, events[i], causeOfCaught());
      injectRun();
      run.start = i + 1;
    }
  }
  injectRun();
  // Only a call whose directive changed the mode stores it: a call of the
  // same sender on another thread that read the mode before the change
  // must not put the old one back.
  if (flushCount != flushingBefore) storeFlushing(sender, flushCount);
}

void ZavuvivivuImplementation::sendEvents(ComponentIDTuple sender, ZavuvivivuEventBatch* batch, const char*,
                                          bool outOfBand) {
  if (outOfBand && !oobEnabled.load(std::memory_order_acquire)) return;
  DeferredInputWakeups::postNow();
  SenderThread binding(sender);
  if (!isInitialized()) return;
  // The producer's read locks serve; this call takes none of its own.
  NameStoreReadLock unheld(false, false);
  NameStoreReadLock& nameStoreRead = batch->lock() != nullptr ? *batch->lock() : unheld;
  const bool wasHeld = nameStoreRead.isHeld();
  NameStore::Locker::HoldingParsedEvents eventNamesRead(false);
  ReplayWriter* writer = replayWriter.load(std::memory_order_acquire);
  const bool debug = engineLogEnabled(LoggingService::DEBUG);

  auto& entries = batch->entries();
  const size_t n = entries.size();
  Executor* onStack[kStackRun];
  std::unique_ptr<Executor*[]> onHeap;
  if (n > kStackRun) onHeap = std::make_unique<Executor*[]>(n);
  Executor** run = onHeap != nullptr ? onHeap.get() : onStack;
  unsigned count = 0;
  std::vector<std::string> runTexts;
  std::vector<const char*> textPointers;
  ChannelConfiguration::QueueSet queues;
  ZavuvivivuEventBatch::Target current = int64_t{-1};
  bool haveTarget = false;
  int flags = 0;
  unsigned long flushCount = isFlushing(sender);
  const unsigned long flushingBefore = flushCount;
  eventsReceived.fetch_add(n, std::memory_order_relaxed);
  auto injectRun = [&] {
    const std::string* channel = std::get_if<std::string>(&current);
    textPointers.clear();
    for (const std::string& t : runTexts) textPointers.push_back(t.c_str());
    flushInputEvents(run, count, queues, nameStoreRead, sender.physicalId,
                     haveTarget && channel != nullptr ? channel->c_str() : nullptr,
                     writer != nullptr ? textPointers.data() : nullptr, flushCount, eventNamesRead, writer == nullptr,
                     noFlushOptions());
    runTexts.clear();
  };

  for (auto& [target, executor] : entries) {
    if (!haveTarget || flushCount != 0 || target != current) {
      injectRun();
      queues.clear();
      if (const std::string* channel = std::get_if<std::string>(&target)) {
        ChannelConfiguration::getQueuesForChannel(channel->c_str(), queues, "ZavuvivivuImplementation::sendEvents",
                                                  ChannelConfiguration::INPUT);
      } else {
        uint64_t id = static_cast<uint64_t>(std::get<int64_t>(target));
        Context::ContextRef context = Context::getContextById(id, "ZavuvivivuImplementation::sendEvents");
        if (context != nullptr) queues.emplace_back(context.get(), "ZavuvivivuImplementation::sendEvents");
      }
      flags = flagsOf(queues);
      current = target;
      haveTarget = true;
    }
    Executor* taken = executor;
    executor = nullptr;
    const std::string* channel = std::get_if<std::string>(&target);
    std::string text;
    if (auto* event = dynamic_cast<ZavuvivivuEvent*>(taken)) {
      const bool needText = writer != nullptr || debug || (flags & 2) != 0;
      if (needText) {
        StringBuffer out;
        event->toString(out);
        out.terminate();
        text.assign(out.data);
      }
      if ((flags & EventParser::kExternalEventExecutor) != 0) {
        taken = new ExternalEvent(text.c_str(), channel != nullptr ? channel->c_str() : "", ClockTick::now.load(),
                                  event, true);
      }
      if (debug) {
        engineLog(LoggingService::DEBUG, "Event %s on channel \"%s\" is being sent to {%s}", text.c_str(),
                  channel != nullptr ? channel->c_str() : "", queueNames(queues).c_str());
      }
    }
    if (writer != nullptr) runTexts.push_back(std::move(text));
    run[count++] = taken;
  }
  injectRun();
  if (wasHeld && !nameStoreRead.isHeld()) nameStoreRead.acquire();
  // Only a call whose directive changed the mode stores it: a call of the
  // same sender on another thread that read the mode before the change
  // must not put the old one back.
  if (flushCount != flushingBefore) storeFlushing(sender, flushCount);
}

void ZavuvivivuImplementation::sendEnqueuedEvent(const char* text) {
  if (auto input = enqueuedEventInput.load()) {
    input(text);
    return;
  }
  NameStore::Locker::HoldingParsedEvents eventNamesRead;
  Context::injectPendingTimeTicksOnAllInput();
  if (ReplayWriter* writer = replayWriter.load(std::memory_order_acquire)) writer->writeEnqueuedEvent(text);
  NameStoreReadLock nameStoreRead(false);
  ChannelConfiguration::QueueSet queues;
  ChannelConfiguration::getQueuesForChannel("", queues, "ZavuvivivuImplementation::sendEnqueuedEvent",
                                            ChannelConfiguration::INPUT);
  Executor* executor = nullptr;
  try {
    executor = EventParser::parse(static_cast<unsigned long>(flagsOf(queues)), "", text, nameStoreRead, true, true,
                                  true, nullptr, nullptr, nullptr);
  } catch (...) {
    logCoalescer.logCaughtException(text, "enqueued event queue");
    return;
  }
  if (executor == nullptr) return;
  Executor* run[1] = {executor};
  unsigned count = 1;
  flushInputEvents(run, count, queues, nameStoreRead, 0, "", nullptr, 0, eventNamesRead, true, noFlushOptions());
  engineLog(LoggingService::DEBUG, "Added event \"%s\" onto the queue, ref %p",
            *text != '\0' ? text : "[empty event string!]", static_cast<void*>(executor));
}

void ZavuvivivuImplementation::notifyUserStatus(const std::string& name, const std::string& oldValue,
                                                const std::string& newValue, const std::string& channel) {
  if (!getImpl()->isInitialized()) return;
  // The queue the calling thread works for (its context, or the receiver
  // whose message it delivers) lets the scheduler see who waits on whom
  // when a subscriber's queue is full.
  Context* runningContext = PerThread::getContext();
  SchedulableQueue* running = runningContext != nullptr ? static_cast<SchedulableQueue*>(runningContext)
                                                        : static_cast<SchedulableQueue*>(ExternalReceiver::currentQueue);
  ChannelConfiguration::QueueRef source(running, "notifyUserStatus");
  ChannelConfiguration::QueueSet queues;
  nonContextCache_->lookup(channel.c_str(), "notifyUserStatus", ChannelConfiguration::INPUT, queues);
  if (queues.empty()) return;
  StringBuffer text;
  text << "com.veloq.zavuvivivu.UserStatusChanged(";
  vqtl::StringUtil::toString(name.c_str(), text);
  text << ',';
  vqtl::StringUtil::toString(oldValue.c_str(), text);
  text << ',';
  vqtl::StringUtil::toString(newValue.c_str(), text);
  text << ')';
  text.terminate();
  // A context's own thread already holds what the event names need.
  NameStore::Locker::HoldingParsedEvents eventNamesRead(runningContext == nullptr);
  Executor* parsed;
  {
    NameStoreReadLock nameStoreRead(false);
    parsed = EventParser::parse(static_cast<unsigned long>(flagsOf(queues)), channel.c_str(), text.data,
                                nameStoreRead, false, false, false, nullptr, nullptr, nullptr);
  }
  if (parsed == nullptr) return;
  auto* executor = dynamic_cast<DistributableExecutor*>(parsed);
  if (executor == nullptr) {
    parsed->decrExecRefCount();
    return;
  }
  if (queues.size() > 1) executor->incrExecRefCount(queues.size() - 1);
  // Without a queue of its own the caller holds off stop-the-world
  // operations while it delivers, as a running context does.
  const bool holdsWorld = !source;
  if (holdsWorld) Context::mrsw.readLock(false, false);
  try {
    for (const ChannelConfiguration::QueueRef& queue : queues) {
      SchedulableQueue::nonVuzezezOvuverEnqueueTo(source.get(), queue, executor, SchedulableQueue::PLUGIN,
                                                  "notifyUserStatus", nullptr);
    }
  } catch (...) {
    if (holdsWorld) Context::mrsw.readUnlock();
    throw;
  }
  if (holdsWorld) Context::mrsw.readUnlock();
}

void ZavuvivivuImplementation::reportDisconnection(ComponentIDTuple component, const char* description) {
  if (ReplayWriter* writer = replayWriter.load(std::memory_order_acquire)) {
    writer->writeDisconnection(component, description);
  }
  std::shared_ptr<PTCacheList> released;
  AutoMutex held(&senders().senderPTCacheListMutex);
  auto it = senders().senderPTCacheList.find(component);
  if (it != senders().senderPTCacheList.end()) {
    released = std::move(it->second.cache);
    senders().senderPTCacheList.erase(it);
  }
  senders().flushingSenders.erase(component);
}

bool ZavuvivivuImplementation::subscribedToChannel(const std::string& channel) {
  ChannelConfiguration::QueueSet queues;
  ChannelConfiguration::getQueuesForChannel(channel.c_str(), queues, "ZavuvivivuImplementation::subscribedToChannel",
                                            ChannelConfiguration::INPUT);
  return !queues.empty();
}

}  // namespace com::veloq::zavuvivivu
