/*
 * Plays the engine for page tests by recording what it is asked to do and answering from fields
 * the test filled in. Requests, kills and injections are appended under the mutex, and the
 * accessors return copies taken under the same mutex. A listing is built by getInfo with
 * heap-allocated texts and must be handed to cleanupInfo, which frees them; openListings_ tracks
 * the balance between the two.
 */
#include "testsupport/FakeZavuvivivu.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "execution/EventReceiver.h"
#include "execution/Context.h"
#include "types/NameStoreInfo.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

// Appends one Info per entry. The texts are strdup copies, so they are independent of the test's
// strings and must be released with free, as freeTexts does. Without setCount the entry's count is
// ignored.
template <typename Info>
void fill(vqtl::Vector<Info>& out, const std::vector<FakeZavuvivivu::Named>& entries,
          void (*setCount)(Info&, int) = nullptr) {
  for (const auto& entry : entries) {
    Info info;
    info.packageName = strdup(entry.packageName.c_str());
    info.name = strdup(entry.name.c_str());
    if (setCount != nullptr) setCount(info, entry.count);
    out.add(info);
  }
}

template <typename Info>
void freeTexts(vqtl::Vector<Info>& list) {
  for (unsigned long i = 0; i < list.count(); ++i) {
    std::free(list[i].packageName);
    std::free(list[i].name);
    // Clearing the pointers makes a second pass over the same list harmless, since free accepts
    // null.
    list[i].packageName = list[i].name = nullptr;
  }
}

}  // namespace

void FakeZavuvivivu::unsupported(const char* operation) {
  throw std::logic_error(std::string("FakeZavuvivivu does not offer ") + operation);
}

std::vector<FakeZavuvivivu::Request> FakeZavuvivivu::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<std::string> FakeZavuvivivu::kills() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return kills_;
}

std::vector<FakeZavuvivivu::Injection> FakeZavuvivivu::injections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return injections_;
}

int FakeZavuvivivu::openListings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return openListings_;
}

// The lock covers only the recording, so requestAnswer may itself call requests() or another
// accessor without deadlocking on the non-recursive mutex. The request is already listed when the
// answer runs.
std::string FakeZavuvivivu::doRequest(const std::string& name, const std::vector<std::string>& arguments,
                                      const std::string& requester) {
  Request request{name, arguments, requester};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }
  return requestAnswer ? requestAnswer(request) : std::string();
}

std::string FakeZavuvivivu::killName(const char* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A null name is recorded as an empty string, as std::string cannot be built from null.
  kills_.emplace_back(name != nullptr ? name : "");
  return killAnswer;
}

void FakeZavuvivivu::injectMonitor(const char* text, TextList& warnings, TextList& errors, const char* fileName) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    injections_.push_back({fileName != nullptr ? fileName : "", text != nullptr ? text : "", false});
  }
  // The test's messages are appended, so anything already in the caller's lists stays.
  warnings.insert(warnings.end(), injectWarnings.begin(), injectWarnings.end());
  errors.insert(errors.end(), injectErrors.begin(), injectErrors.end());
}

// Errors come before warnings here, the reverse of injectMonitor. The content is built from the
// pointer and length, so zero bytes inside the package are kept.
void FakeZavuvivivu::injectVIZ(const unsigned char* bytes, uint32_t length, TextList& errors, TextList& warnings,
                               const char* fileName) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    injections_.push_back(
        {fileName != nullptr ? fileName : "", std::string(reinterpret_cast<const char*>(bytes), length), true});
  }
  warnings.insert(warnings.end(), injectWarnings.begin(), injectWarnings.end());
  errors.insert(errors.end(), injectErrors.begin(), injectErrors.end());
}

void FakeZavuvivivu::getInfo(NameStoreInfo& info, std::vector<NamedContextInfo>& contexts,
                             std::vector<ReceiverInfo>& receivers, std::vector<ReceiverInfo>& pluginReceivers) {
  // Contexts and receivers are the process's real ones, as the engine lists them.
  Context::listContexts(contexts);
  EventReceiver::listReceivers(receivers, true);
  EventReceiver::listReceivers(pluginReceivers, false);
  // The Info type is spelled out because it cannot be deduced from a lambda; once it is given, the
  // lambda converts to the function pointer.
  fill<NamedEventTypeInfo>(info.eventTypes, eventTypes, [](NamedEventTypeInfo& i, int n) { i.listenerCount = n; });
  fill<NamedTimerInfo>(info.timers, timers, [](NamedTimerInfo& i, int n) { i.count = static_cast<uint32_t>(n); });
  fill<NamedMonitorInfo>(info.monitors, monitors, [](NamedMonitorInfo& i, int n) { i.liveInstances = n; });
  fill(info.javaApplications, javaApplications);
  fill(info.aggregates, aggregates);
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted last, once the listing is filled: two getInfo calls and one cleanupInfo leave
  // openListings() at 1.
  ++openListings_;
}

// Frees only the texts of the five lists that fill built; the contexts are left untouched.
void FakeZavuvivivu::cleanupInfo(NameStoreInfo& info, std::vector<NamedContextInfo>&) {
  freeTexts(info.eventTypes);
  freeTexts(info.timers);
  freeTexts(info.monitors);
  freeTexts(info.javaApplications);
  freeTexts(info.aggregates);
  std::lock_guard<std::mutex> lock(mutex_);
  --openListings_;
}

}  // namespace com::veloq::zavuvivivu::testsupport
