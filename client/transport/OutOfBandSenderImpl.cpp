/*
 * Turns connection changes into event texts and shows them to the host's receiver on a separate
 * thread. A reporting call formats its text, queues a job for OOBThread and waits on that job; the
 * thread runs it through sendOOBEvent, which numbers the message and passes it on. m_sequenceMutex
 * guards the sender object, the host callbacks and the receiver, while m_threadMutex guards the
 * thread pointer. The two are taken one after the other, not nested, and calls that connect to or
 * disconnect from the host are made with neither held.
 */
#include "transport/OutOfBandSenderImpl.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "engineclient/StringBuffer.h"
#include "logging/CustomLogger.h"
#include "logging/LoggingService.h"
#include "logging/ProcessLogger.h"
#include "message/ConnectionCallbackInterface.h"
#include "message/EventMessage.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "message/MessageReceiverInterface.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "threads/Condition.h"
#include "threads/Job.h"
#include "threads/Thread.h"
#include "vqtl/StringUtil.h"

namespace com::veloq::corba {

namespace {

// How long a reporter waits for its notification to go out.
constexpr unsigned long kDeliveryWaitMs = 5000;
// Room for the fixed parts of a notification and two 20-digit ids.
constexpr unsigned long kFixedTextRoom = 100;

// An array rather than a pointer, because isOutOfBandEvent takes the prefix length from sizeof.
const char kPrefix[] = "com.veloq.oob.";
// The four reporting functions pick their name by index, so the order matters. The closing "(" is
// part of each name so that a longer name with the same beginning does not match.
const char* const kNames[] = {"ReceiverConnected(", "ReceiverDisconnected(", "SenderConnected(",
                              "SenderDisconnected("};

// The text as an event string: in double quotes, with \t \n \r \" \\ escaped.
std::string quoted(const char* text) {
  StringBuffer out;
  vqtl::StringUtil::toString(text == nullptr ? "" : text, out);
  return std::string(out.data, out.size);
}

}  // namespace

// One notification waiting to be delivered, and the reporter's wait for it.
class SendEventJob : public Job {
 public:
  explicit SendEventJob(std::string text) : m_text(std::move(text)) {}

  void runJob() override {
    try {
      OutOfBandSenderImpl::sendOOBEvent(m_text);
    } catch (const std::exception& e) {
      transport::msgliblogger->callLogger(logging::LoggingService::WARN,
                                          "OutOfBandSenderImpl.sendOOBEvent() - %s", e.what());
    }
    // Reached after a caught std::exception too, so a failed delivery wakes the reporter instead
    // of leaving it to its full wait.
    finish();
  }
  const char* jobName() override { return "SendEventJob"; }

  // Marks the job done and wakes its reporter.
  void finish() {
    // The flag changes under the mutex that waitDone holds while testing it, so a wake-up cannot
    // fall between that test and the wait.
    AutoMutex lock(&m_mutex);
    m_done = true;
    m_condition.broadcast();
  }
  // Waits until the job is done or timeoutMs passed.
  void waitDone(unsigned long timeoutMs) {
    // The deadline is fixed once as an absolute time, so a wake-up without m_done resumes the same
    // wait and does not start a new one.
    const uint64_t deadline = Platform::sysTime() + timeoutMs;
    AutoMutex lock(&m_mutex);
    while (!m_done && m_condition.timedwait(deadline)) {
    }
  }

 private:
  Mutex m_mutex{"OOB:SendEventJob"};
  // Must stay declared after m_mutex, which it is constructed with: members are initialised in
  // declaration order.
  Condition m_condition{m_mutex};
  bool m_done = false;
  const std::string m_text;
};

// Delivers the notifications, oldest first.
class OOBThread : public Thread {
 public:
  OOBThread() : Thread("OutOfBand sender thread", false) {}
  // Jobs never delivered are released with the thread.
  ~OOBThread() override = default;

  // Lists a job for delivery; false when the thread has stopped.
  bool post(const std::shared_ptr<SendEventJob>& job) {
    AutoMutex lock(&m_threadMutex);
    // Tested under the mutex that run holds from its last look at m_running until the list is
    // cleared. A job accepted here is therefore either run or finished by that clean-up, and
    // cannot be left in the list unnoticed.
    if (!m_running) return false;
    m_jobs.push_back(job);
    m_threadCondition.signal();
    return true;
  }

  void* run() override {
    AutoMutex lock(&m_threadMutex);
    while (m_running) {
      if (m_jobs.empty()) {
        m_threadCondition.wait();
        // Goes back to the loop condition, since the wake-up may mean a stop rather than a new
        // job.
        continue;
      }
      std::shared_ptr<SendEventJob> job = std::move(m_jobs.front());
      m_jobs.pop_front();
      // Delivery runs unlocked so that other reporters can queue jobs meanwhile. The job was moved
      // out of the list first, so the local pointer keeps it alive.
      lock.release();
      job->runJob();
      lock.reacquire();
    }
    // Undelivered notifications are dropped: release their reporters now
    // rather than after their full wait.
    for (const std::shared_ptr<SendEventJob>& job : m_jobs) job->finish();
    m_jobs.clear();
    return nullptr;
  }

 private:
  std::deque<std::shared_ptr<SendEventJob>> m_jobs;
};

uint64_t OutOfBandSenderImpl::PhysicalId = 0;
uint64_t OutOfBandSenderImpl::LogicalId = 0;
IntrusivePtr<OutOfBandSenderImpl> OutOfBandSenderImpl::servant;
message::ConnectionCallbackInterface* OutOfBandSenderImpl::callbacks = nullptr;
// Never destroyed: connections closed at exit still announce their end
// through the out-of-band sender.
Mutex& OutOfBandSenderImpl::m_sequenceMutex = *new Mutex("OutOfBandSender::m_sequenceMutex");
Mutex& OutOfBandSenderImpl::m_threadMutex = *new Mutex("OutOfBandSender::m_threadMutex");

namespace {
// Guarded by OutOfBandSenderImpl::m_threadMutex.
IntrusivePtr<OOBThread>& oobThread = *new IntrusivePtr<OOBThread>;
}  // namespace

IntrusivePtr<RefCountedObject> OutOfBandSenderImpl::getReceiverCallbackImpl() const {
  AutoMutex lock(&m_sequenceMutex);
  // The cast gives null when there is no receiver or when the receiver is not a RefCountedObject,
  // and the returned pointer is then empty.
  return IntrusivePtr<RefCountedObject>(dynamic_cast<RefCountedObject*>(m_receiver), "OOB::getReceiverCallbackImpl");
}

// Publishes the sender object first, with a null receiver, so notifications are dropped until the
// host has answered. The thread is created and started last.
void OutOfBandSenderImpl::Init(message::ConnectionCallbackInterface* hostCallbacks) {
  if (hostCallbacks == nullptr) return;
  IntrusivePtr<OutOfBandSenderImpl> fresh(new OutOfBandSenderImpl(), "OutOfBandSenderImpl::servant");
  {
    AutoMutex lock(&m_sequenceMutex);
    callbacks = hostCallbacks;
    servant = fresh;
  }
  // Both ids get the same value, and they are set before the host receives the object and can ask
  // for them.
  PhysicalId = LogicalId = Platform::generateUniqueId() + 1;
  // The host is asked without a messaging lock held.
  message::MessageReceiverInterface* receiver = hostCallbacks->connectOutOfBandSender(
      IntrusivePtr<message::MessageSenderRemoteInterface>(fresh.get(), "OutOfBandSenderImpl::servant"));
  {
    AutoMutex lock(&m_sequenceMutex);
    fresh->m_receiver = receiver;
  }
  IntrusivePtr<OOBThread> thread(new OOBThread(), "OOBThread");
  IntrusivePtr<OOBThread> earlier;
  {
    AutoMutex lock(&m_threadMutex);
    earlier = oobThread;
    oobThread = thread;
  }
  // Stopped only after the new thread has taken its place and with m_threadMutex released, so
  // reporters can fetch the thread pointer meanwhile.
  if (earlier) earlier->stop();
  thread->start();
}

void OutOfBandSenderImpl::Connect() {
  IntrusivePtr<OutOfBandSenderImpl> current;
  message::ConnectionCallbackInterface* host;
  {
    AutoMutex lock(&m_sequenceMutex);
    // The counted copy keeps the sender alive through the unlocked call to the host, even if
    // Shutdown detaches it in between.
    current = servant;
    host = callbacks;
  }
  if (!current || host == nullptr) return;
  message::MessageReceiverInterface* receiver = host->connectOutOfBandSender(
      IntrusivePtr<message::MessageSenderRemoteInterface>(current.get(), "OutOfBandSenderImpl::servant"));
  AutoMutex lock(&m_sequenceMutex);
  current->m_receiver = receiver;
}

void OutOfBandSenderImpl::Shutdown(bool) {
  IntrusivePtr<OutOfBandSenderImpl> detached;
  message::ConnectionCallbackInterface* host;
  {
    AutoMutex lock(&m_sequenceMutex);
    detached = std::move(servant);
    host = callbacks;
    // Cleared under the lock that sendOOBEvent holds during delivery, so this waits for a
    // notification being shown to end, and none reaches the receiver afterwards.
    if (detached) detached->m_receiver = nullptr;
  }
  // The host is told without a messaging lock held.
  if (detached && host != nullptr)
    host->disconnectOutOfBandSender(
        IntrusivePtr<message::MessageSenderRemoteInterface>(detached.get(), "OutOfBandSenderImpl::servant"), true);
  IntrusivePtr<OOBThread> thread;
  {
    AutoMutex lock(&m_threadMutex);
    thread = oobThread;
  }
  if (!thread) return;
  thread->stop();
  AutoMutex lock(&m_threadMutex);
  // The lock was released during stop, so the pointer is cleared only if it still names the thread
  // stopped here.
  if (oobThread == thread) oobThread.reset();
}

OutOfBandSenderImpl* OutOfBandSenderImpl::GetImplementation() {
  AutoMutex lock(&m_sequenceMutex);
  // The raw pointer adds no reference of its own, so it is valid only while something else, such
  // as servant, still holds the object.
  return servant.get();
}

void OutOfBandSenderImpl::notify(const char* name, const char* processName, const char* address,
                                 message::ComponentIDTuple ids) {
  const std::string process = quoted(processName);
  const std::string where = quoted(address);
  // The size must cover the whole text or its end is cut off. Prefix 14, longest name 21,
  // punctuation 12 and two 20-digit ids make 87 characters, 88 with the terminator, within the 100
  // allowed. Process a at h:1 with logical id 5 and physical id 7 ends in ("a","h:1","5","7", {})
  // and gets 3 + 5 + 100 = 108 bytes. The logical id comes first.
  sendEventString(process.size() + where.size() + kFixedTextRoom, "%s%s%s,%s,\"%lu\",\"%lu\", {})", kPrefix, name,
                  process.c_str(), where.c_str(), static_cast<unsigned long>(ids.logicalId),
                  static_cast<unsigned long>(ids.physicalId));
}

void OutOfBandSenderImpl::receiverConnected(const char* processName, const char* address,
                                            message::ComponentIDTuple ids) {
  notify(kNames[0], processName, address, ids);
}

void OutOfBandSenderImpl::receiverDisconnected(const char* processName, const char* address,
                                               message::ComponentIDTuple ids) {
  notify(kNames[1], processName, address, ids);
}

void OutOfBandSenderImpl::senderConnected(const char* processName, const char* address,
                                          message::ComponentIDTuple ids) {
  notify(kNames[2], processName, address, ids);
}

void OutOfBandSenderImpl::senderDisconnected(const char* processName, const char* address,
                                             message::ComponentIDTuple ids) {
  notify(kNames[3], processName, address, ids);
}

void OutOfBandSenderImpl::sendEventString(unsigned long size, const char* format, ...) {
  IntrusivePtr<OOBThread> thread;
  {
    AutoMutex lock(&m_threadMutex);
    // A counted reference of its own keeps the thread object valid for post and the wait, even if
    // Shutdown resets oobThread meanwhile.
    thread = IntrusivePtr<OOBThread>(oobThread.get(), "LocalOOBThread");
  }
  {
    AutoMutex lock(&m_sequenceMutex);
    // An early exit that saves formatting and waiting; sendOOBEvent tests again, because the
    // sender or receiver can go while the job is queued.
    if (!servant || servant->m_receiver == nullptr) return;
  }
  if (!thread || size == 0) return;
  std::string text(size, '\0');
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(text.data(), size, format, args);
  va_end(args);
  if (written < 0) return;
  // vsnprintf returns the length the full text would have had, while the buffer holds at most size
  // - 1 characters. With size 108, a result of 60 keeps 60 characters and a result of 200 keeps
  // 107; the resize also drops the unused zero bytes.
  text.resize(std::min<unsigned long>(static_cast<unsigned long>(written), size - 1));
  auto job = std::make_shared<SendEventJob>(std::move(text));
  // The job is shared because the reporter may give up waiting while the thread still holds it. A
  // refused job is not waited for, since nothing would finish it.
  if (thread->post(job)) job->waitDone(kDeliveryWaitMs);
}

void OutOfBandSenderImpl::sendOOBEvent(const std::string& text) {
  auto* events = new message::EventSeq(1, 1, true);
  events->events[0] = message::EventMessage(text.c_str(), nullptr, 0.0, 0, "");
  // Held to the end of the function, so numbering and showing a message form one step and the
  // receiver sees the numbers in order.
  AutoMutex lock(&m_sequenceMutex);
  if (!servant) {
    // No Message has been given the events yet, so they are deleted here.
    delete events;
    return;
  }
  OutOfBandSenderImpl& sender = *servant;
  std::unique_ptr<message::Message> message(new message::Message(sender.m_nextSequence, events));
  // The first message carries 1, leaving m_lastSequence at 1 and m_nextSequence at 2. The number
  // is used up even when there is no receiver to show the message to.
  sender.m_lastSequence = sender.m_nextSequence++;
  if (sender.m_receiver != nullptr) sender.m_receiver->showMessage(*message, false);
}

bool OutOfBandSenderImpl::isOutOfBandEvent(const char* text) {
  // sizeof counts the terminating zero, so 15 - 1 = 14 characters are compared.
  if (text == nullptr || std::strncmp(text, kPrefix, sizeof kPrefix - 1) != 0) return false;
  const char* rest = text + sizeof kPrefix - 1;
  for (const char* name : kNames)
    if (std::strncmp(rest, name, std::strlen(name)) == 0) return true;
  return false;
}

}  // namespace com::veloq::corba

int VQ_IsOutOfBandEvent(const char* text) { return com::veloq::corba::OutOfBandSenderImpl::isOutOfBandEvent(text) ? 1 : 0; }
