/*
 * Runs a piece of work once and reports its outcome as one completion event. run() claims the job
 * through start(), calls functionality() without holding the mutex and passes the outcome to
 * finish(), which stores the event and sends it under the mutex. subscribe() takes the same mutex,
 * so a context is either in the set when finish() sends, or finds event_ set and is sent the event
 * there.
 */
#include "Job.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "RecordVaultPlugin.h"
#include "VQ_EventWriter.h"

namespace com::veloq::storage_plugin {

namespace {

constexpr const char* kFinishedEvent = "com.veloq.zizuzurizir.Finished";

std::atomic<int64_t> nextJobId{1};

// The caller owns the returned text, which outlives the writer. Job 7 succeeding with "Flushed"
// gives com.veloq.zizuzurizir.Finished(7,true,"Flushed").
char* buildFinishedEvent(int64_t id, bool success, const std::string& message) {
  VQ_EventWriter* writer = VQ_EventWriter_ctor(VQ_EVENT_VALUE_EVENT, kFinishedEvent);
  writer->functions.addInt(writer, id);
  writer->functions.addBoolean(writer, success ? 1 : 0);
  writer->functions.addString(writer, message.c_str());
  char* text = writer->functions.toString(writer);
  VQ_EventWriter_dtor(writer);
  return text;
}

}  // namespace

Job::Job() : id_(nextJobId.fetch_add(1)) {}

Job::~Job() { free(event_); }

int64_t Job::getNextId() { return nextJobId.load(); }

// The next job takes exactly this value, so setting one below an id already given out would repeat
// ids.
void Job::setNextId(int64_t value) { nextJobId.store(value); }

bool Job::start() {
  std::lock_guard<com::veloq::Mutex> hold(mutex_);
  bool before = started_;
  started_ = true;
  return !before;
}

bool Job::hasStarted() {
  std::lock_guard<com::veloq::Mutex> hold(mutex_);
  return started_;
}

bool Job::hasFinished() {
  std::lock_guard<com::veloq::Mutex> hold(mutex_);
  return event_ != nullptr;
}

void Job::run() {
  // Stays outside the try block, so that a second run throws to its caller and leaves the first
  // run's event alone.
  if (!start()) throw std::runtime_error("Job run more than once");
  try {
    std::string message = functionality();
    finish(true, message);
  } catch (const std::exception& e) {
    finish(false, e.what());
  } catch (...) {
    finish(false, "An unknown error occurred");
  }
}

void Job::finish(bool success, const std::string& message) {
  std::lock_guard<com::veloq::Mutex> hold(mutex_);
  if (event_ != nullptr) return;
  // Needed for Finished, which gets here without start(); a later run() or abandon() then throws.
  started_ = true;
  event_ = buildFinishedEvent(id_, success, message);
  sendToSubscribers(event_);
}

void Job::abandon() {
  if (!start()) throw std::runtime_error("Attempt to abandon job that's been run");
  finish(false, "Job abandoned");
}

int64_t Job::subscribe() {
  std::lock_guard<com::veloq::Mutex> hold(mutex_);
  uint64_t context = RecordVaultPlugin::zavuvivivu.getContextId();
  bool added = subscribers_.insert(context).second;
  if (added && event_ != nullptr) RecordVaultPlugin::sendEvent(event_, context);
  return id_;
}

void Job::deliverToSubscribers(const char* text) {
  std::lock_guard<com::veloq::Mutex> hold(mutex_);
  sendToSubscribers(text);
}

// The caller must hold mutex_, which guards subscribers_.
void Job::sendToSubscribers(const char* text) {
  for (uint64_t context : subscribers_) RecordVaultPlugin::sendEvent(text, context);
}

Job::Finished::Finished(bool success, const std::string& message) { finish(success, message); }

std::string FlushJob::functionality() {
  done_.post();
  return "Flushed";
}

int64_t subscribeFinished(bool success, const std::string& message) {
  // The job can live on the stack: its event exists already, so subscribe() sends it before
  // returning.
  Job::Finished job(success, message);
  return job.subscribe();
}

}  // namespace com::veloq::storage_plugin
