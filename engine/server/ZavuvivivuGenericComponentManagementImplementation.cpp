// The engine's generic component management: categories, status, log level,
// requests and connections.
#include "server/ZavuvivivuGenericComponentManagementImplementation.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "config/SecretMask.h"
#include "core/ZavuvivivuEnvironment.h"
#include "core/ZavuvivivuImplementation.h"
#include "core/ZavuvivivuMessageReceiver.h"
#include "core/ZavuvivivuMessageSender.h"
#include "core/ZavuvivivuStatus.h"
#include "management/GenericComponentManagementException.h"
#include "server/JavaLogLevel.h"
#include "server/MainLogLevel.h"
#include "server/ValidateHostHeader.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::zavuvivivu {

using generic_component::GenericComponentConnectionSet;
using generic_component::GenericComponentConnectionSetImplementation;
using generic_component::GenericComponentInfo;
using generic_component::GenericComponentInfoImplementation;
using generic_component::GenericComponentLogLevel;
using generic_component::GenericComponentManagementException;

namespace {

constexpr const char* kRedacted = "<redacted>";
// The answer to the category "categories". getInfo tests these names one by one in its own chain,
// so a new category has to be added in both places.
constexpr const char* kCategories[] = {"categories", "argv", "envp", "stats"};

// Owns the array from vq_getEnvironUTF8 and frees it at the end of the scope, so also when
// appending an entry throws. A null array is allowed and nothing is freed for it.
struct EnvironmentCopy {
  explicit EnvironmentCopy(char** entries) : entries(entries) {}
  ~EnvironmentCopy() {
    if (entries != nullptr) vq_freeEnvironUTF8(entries);
  }
  char** entries;
};

}  // namespace

// --- the status record into an information set ---

void ZavuvivivuStatusGenericComponentInfoAppender::appendProperty(const char* name, uint64_t value) {
  info_->appendTuple(name, std::to_string(value));
}

void ZavuvivivuStatusGenericComponentInfoAppender::appendProperty(const char* name, uint32_t value) {
  info_->appendTuple(name, std::to_string(value));
}

void ZavuvivivuStatusGenericComponentInfoAppender::appendProperty(const char* name, int64_t value) {
  info_->appendTuple(name, std::to_string(value));
}

void ZavuvivivuStatusGenericComponentInfoAppender::appendProperty(const char* name, double value, int) {
  // 17 significant digits: every double reads back exactly.
  char text[40];
  // The longest finite result has 24 characters (sign, 17 digits, point, "e-308"), so 40 leave
  // room for the end mark. The value 0.1 gives "0.10000000000000001".
  snprintf(text, sizeof text, "%.17g", value);
  info_->appendTuple(name, text);
}

void ZavuvivivuStatusGenericComponentInfoAppender::appendProperty(const char* name, const char* value) {
  info_->appendTuple(name, value);
}

// --- the component ---

ZavuvivivuGenericComponentManagementImplementation::ZavuvivivuGenericComponentManagementImplementation(
    const char* name, const char* type, uint64_t physicalId, uint64_t logicalId, unsigned short port, char** argv,
    logging::TreeLoggingService* tree, ZavuvivivuInterface* engine, const char* productVersion, const char* buildId)
    : GenericComponentManagementAdapter(name, type, physicalId, logicalId, productVersion, buildId, port,
                                        "swagger_zavuvivivu.json"),
      argv_(argv),
      tree_(tree),
      engine_(engine) {}

ZavuvivivuGenericComponentManagementImplementation::~ZavuvivivuGenericComponentManagementImplementation() = default;

// A stop is known from two places: stopping_, which markStopping sets without a lock because a
// signal handler may call it, and stopReason_, which shutdown sets under stopMutex_. Either one is
// enough.
bool ZavuvivivuGenericComponentManagementImplementation::isStopping() {
  if (stopping_.load()) return true;
  std::lock_guard<std::mutex> held(stopMutex_);
  return stopReason_.has_value();
}

bool ZavuvivivuGenericComponentManagementImplementation::deepPing() {
  // A stopping server is not healthy, from the stop's first moment: not
  // only once its connections are shut.
  if (isStopping()) return false;
  // Tested after the stop, so a server stopped while still starting answers false instead of
  // asking the caller to try again.
  if (!running_.load()) {
    throw generic_component::RefusedForNowException("the server is still reading its initialization list", 1);
  }
  return true;
}

// The first request stores its reason and returns an empty string; a later one returns a text
// saying that a stop is under way. A null reason is stored as an empty text and still counts as
// the first request, because the optional then has a value.
std::string ZavuvivivuGenericComponentManagementImplementation::shutdown(const char* reason) {
  const std::string text = reason != nullptr ? reason : "";
  {
    std::lock_guard<std::mutex> held(stopMutex_);
    // Tested before stopping_, so the first reason is still quoted once markStopping has been
    // called too. After shutdown("upgrade"), shutdown("restart") returns "the server is already
    // stopping (upgrade): the stop under way goes on".
    if (stopReason_) {
      tree_->logWarn("%s: the server is already stopping (%s): the stop under way goes on", text.c_str(),
                     stopReason_->c_str());
      return "the server is already stopping (" + *stopReason_ + "): the stop under way goes on";
    }
    if (stopping_.load()) {
      // Begun otherwise (a signal): nothing of it is asked again.
      tree_->logWarn("%s: the server is already stopping: the stop under way goes on", text.c_str());
      return "the server is already stopping: the stop under way goes on";
    }
    // Stored under the same lock as the tests above, so of two requests at once just one gets past
    // this block. From here on isStopping is true and deepPing answers false, even before the
    // environment is told.
    stopReason_ = text;
  }
  tree_->logForce("%s", text.c_str());
  // Runs after the lock is released: stopMutex_ is not recursive, and a call back into isStopping
  // or shutdown on this thread would otherwise block forever.
  if (ZavuvivivuEnvironment* environment = engine_->getEnvironment()) environment->signalShutdown(0);
  return std::string();
}

GenericComponentLogLevel ZavuvivivuGenericComponentManagementImplementation::getLogLevel() {
  return cppToGenericLogLevel(static_cast<logging::LoggingService::LogLevel>(tree_->getThreshold()));
}

void ZavuvivivuGenericComponentManagementImplementation::setLogLevel(GenericComponentLogLevel level) {
  // The level is converted first, so a conversion that throws leaves the tree and the Java side as
  // they were. Java then gets the level that applyMainLogLevel returned, not the one requested.
  const logging::LoggingService::LogLevel cppLevel =
      applyMainLogLevel(*tree_, genericToCppLogLevel(level), MainLogLevelSetting::AtRunTime);
  setJavaLogLevel(static_cast<int>(cppLevel));
}

std::string ZavuvivivuGenericComponentManagementImplementation::doRequest(const std::string& type,
                                                                          const std::vector<std::string>& args,
                                                                          const std::string& source) {
  try {
    return engine_->doRequest(type, args, source);
  } catch (const GenericComponentManagementException&) {
    // Passed on unchanged with its own type; the clause below keeps just the what() text of the
    // exceptions it converts.
    throw;
  } catch (const std::exception& e) {
    throw GenericComponentManagementException(e.what());
  }
}

// Builds a new set that the caller owns. A null category counts as the empty one, the identity
// set. Until release the unique_ptr holds the set, so a throw while filling it, or for an unknown
// category, frees it.
GenericComponentInfo* ZavuvivivuGenericComponentManagementImplementation::getInfo(const char* category, bool hide) {
  std::string name = category != nullptr ? category : "";
  auto info = std::make_unique<GenericComponentInfoImplementation>(name.c_str());
  if (name.empty()) {
    fillInfo(info.get());  // finishes the set itself
    return info.release();
  }
  if (name == "categories") {
    for (const char* known : kCategories) info->appendTuple("", known);
  } else if (name == "argv") {
    fillArgv(*info, hide);
  } else if (name == "envp") {
    fillEnvironment(*info, hide);
  } else if (name == "stats") {
    fillStats(*info);
  } else {
    throw GenericComponentManagementException(("Unimplemented category: " + name).c_str());
  }
  // The named categories share this one call, so the fill methods must not finish the set
  // themselves; the identity set has already returned above.
  info->finished();
  return info.release();
}

void ZavuvivivuGenericComponentManagementImplementation::fillArgv(GenericComponentInfoImplementation& info,
                                                                  bool hide) {
  if (argv_ == nullptr) return;
  // Starts at the first entry, so the program name is listed as well. The tuples have empty names,
  // and their order is that of the command line.
  for (char** arg = argv_; *arg != nullptr; ++arg) {
    info.appendTuple("", hide ? maskedArgument(*arg, kRedacted) : std::string(*arg));
  }
}

void ZavuvivivuGenericComponentManagementImplementation::fillEnvironment(GenericComponentInfoImplementation& info,
                                                                         bool hide) {
  EnvironmentCopy environment(vq_getEnvironUTF8());
  if (environment.entries == nullptr) return;
  for (char** entry = environment.entries; *entry != nullptr; ++entry) {
    std::string text = *entry;
    // The first equals sign splits the entry: "A=b=c" gives the name "A" and the value "b=c". An
    // entry without one becomes a name with an empty value, as substr(0, npos) takes the whole
    // text.
    size_t equals = text.find('=');
    std::string name = text.substr(0, equals);
    std::string value = equals == std::string::npos ? std::string() : text.substr(equals + 1);
    // The name alone decides, so a secret-looking name shows the mark even when its value is
    // empty. Without hide the value appears in full.
    info.appendTuple(name.c_str(), hide && isSecretName(name) ? std::string(kRedacted) : value);
  }
}

void ZavuvivivuGenericComponentManagementImplementation::fillStats(GenericComponentInfoImplementation& info) {
  // A local record that has to live until the walk below ends; the appender writes straight into
  // info, and getInfo finishes the set afterwards.
  ZavuvivivuStatus status = engine_->getStatus();
  ZavuvivivuStatusGenericComponentInfoAppender appender(&info);
  ZavuvivivuStatusWalker(appender, status);
}

GenericComponentConnectionSet* ZavuvivivuGenericComponentManagementImplementation::getConnections() {
  if (ZavuvivivuEnvironment* environment = engine_->getEnvironment()) return environment->getConnections();
  // An empty set rather than null, and the caller's to free.
  return new GenericComponentConnectionSetImplementation();
}

bool ZavuvivivuGenericComponentManagementImplementation::disconnectSenderByComponentId(
    generic_component::ComponentIDTuple id, const char* reason) {
  // The roles cross over: ZavuvivivuMessageReceiver handles the remote senders, and
  // ZavuvivivuMessageSender the remote receivers.
  return message::ZavuvivivuMessageReceiver::senderDisconnect(id, true, reason);
}

bool ZavuvivivuGenericComponentManagementImplementation::disconnectReceiverByComponentId(
    generic_component::ComponentIDTuple id, const char* reason) {
  return message::ZavuvivivuMessageSender::receiverDisconnect(id, true, reason);
}

ZavuvivivuImplementation* ZavuvivivuGenericComponentManagementImplementation::getZavuvivivu() {
  // Null when the engine is another implementation of ZavuvivivuInterface, so callers have to test
  // the result.
  return dynamic_cast<ZavuvivivuImplementation*>(engine_);
}

void ZavuvivivuGenericComponentManagementImplementation::validateHTTPHostName(const std::string& host) {
  // The object exists just for its constructor, which does the check. Its std::runtime_error
  // leaves this method as it is, not as a GenericComponentManagementException.
  ValidateHostHeader check(host);
}

}  // namespace com::veloq::zavuvivivu
