// The engine's queues on request: drained ("flushAllQueues", for tools
// that wait until everything sent so far has been processed) and listed
// ("toStringQueues").
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "connectivity/PluginHostClasses.h"
#include "connectivity/map_t.h"
#include "execution/EventReceiver.h"
#include "core/ClientIntake.h"
#include "core/ExternalReceiver.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "execution/ReinjectQueue.h"
#include "execution/PluginHooks.h"
#include "runtime/RequestRefusal.h"
#include "platform/WholeNumber.h"

namespace com::veloq::zavuvivivu {

namespace conn = com::tarnwell::connectivity10_11_1;

long ZavuvivivuImplementation::flushRepeatCount(const std::vector<std::string>& args) {
  if (args.empty()) return 1;
  // Read whole: a count taken from "x" or "3x" would pass for what was meant.
  constexpr long long kMostPasses = 999999999;
  const std::string& text = args[0];
  const std::optional<long long> count = wholeInteger(text, 1, kMostPasses);
  if (!count) {
    throw RequestRefusal("flushAllQueues takes a number of passes from 1 to 999999999 first: " + text + ": " +
                         wholeIntegerFault(text, 1, kMostPasses));
  }
  return static_cast<long>(*count);
}

namespace {

// Whether word can name a flush option: words of letters, digits, '_' and
// '-', the first a letter, joined by dots, at least two of them
// ("exclude.flushable"), as the plug-ins' flush handlers name theirs.
bool isOptionName(const std::string& word) {
  bool dotted = false;
  bool atWordStart = true;
  for (const char c : word) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c == '.') {
      if (atWordStart) return false;
      dotted = true;
      atWordStart = true;
    } else if (atWordStart) {
      if (!letter) return false;
      atWordStart = false;
    } else if (!letter && !(c >= '0' && c <= '9') && c != '_' && c != '-') {
      return false;
    }
  }
  return dotted && !atWordStart;
}

}  // namespace

void ZavuvivivuImplementation::flushAllQueuesOnce(const map_t& options) {
  ReinjectQueue::drainReinjectQueue();
  Context::flushAllQueues();
  Context::flushBookKeepingJobs();
  pluginHooks.flushQueues(options);
  EventReceiver::flushAllQueues(false);
  ExternalReceiver::flushAllQueues(true);
  Context::flushDeadQueue();
}

std::string ZavuvivivuImplementation::flushAllQueues(const std::vector<std::string>& args) {
  const long count = flushRepeatCount(args);
  conn::map_t options;
  for (size_t i = 1; i < args.size(); ++i) {
    // A stray word (a second count, a typing slip) is refused rather than
    // handed on as an option that nothing reads.
    if (!isOptionName(args[i])) {
      throw RequestRefusal("flushAllQueues takes option names (such as exclude.flushable) after its number of "
                           "passes: " + args[i]);
    }
    options[conn::data_t(args[i])] = conn::data_t(true);
  }
  // Later passes catch what other threads queued during the earlier ones.
  // A stop ends the flush at its next pass: the stop drains the queues
  // itself and takes its last snapshot, and a flush of many passes would
  // hold it to its time-out.
  for (long pass = 0; pass < count; ++pass) {
    if (ClientIntake::closed()) {
      throw RequestRefusal("the server is stopping: the flush ended after " + std::to_string(pass) + " of its " +
                           std::to_string(count) + " passes");
    }
    flushAllQueuesOnce(options);
  }
  persistNow();
  // Events that chains hold for a running hostReady pass count as queued.
  if (auto connectivity = conn::ConnectivityManager::getSingleton(false)) connectivity->waitIfInitializing();
  return std::string();
}

std::string ZavuvivivuImplementation::toStringQueues(const std::vector<std::string>& /*args*/) {
  // A momentary view: the queues keep running while they are described.
  std::vector<Context::ContextRef> contexts;
  Context::getContexts(contexts, "CorrImpl::toStringAll");
  std::sort(contexts.begin(), contexts.end(), [](const Context::ContextRef& a, const Context::ContextRef& b) {
    return a->getContextId() < b->getContextId();
  });
  std::ostringstream out;
  out << "\nInput queues: \n";
  for (const Context::ContextRef& context : contexts) {
    out << "context: " << context->getName() << ", ID: " << context->getContextId() << ":\n";
    context->queueContentsToString(out);
  }
  out << "Output queues: \n";
  std::vector<EventReceiver::ReceiverRef> receivers;
  EventReceiver::getQueues(receivers, true);
  EventReceiver::getQueues(receivers, false);
  for (const EventReceiver::ReceiverRef& receiver : receivers) {
    const message::ComponentIDTuple ids = receiver->getDestinationIDs();
    out << "receiver: " << receiver->getName() << ", ID: " << ids.physicalId << "/" << ids.logicalId << ":\n";
    receiver->queueContentsToString(out);
  }
  return out.str();
}

}  // namespace com::veloq::zavuvivivu
