// The engine connection's injections, deletions, kill and event sending.
// Every one but kill travels as a numbered message to the engine's receiver:
// injections and deletions flush the events sent before them, wait for their
// own acknowledgement and turn the engine's reports into results; unbatched
// sends wait for their last event's number; batched sends only queue. Every
// wait first asks the engine to acknowledge its number as soon as it has
// handled it, so a sender flushing after every batch waits for its events,
// not for the engine's acknowledgement timer.
#include <cstring>
#include <memory>
#include <optional>

#include "engineclient/BatcherSenderAdapter.h"
#include "engineclient/EngineException.h"
#include "engineclient/ZavuvivivuManagementImplementation.h"
#include "http/HTTPClientConnector.h"
#include "http/HTTPException.h"
#include "http/HTTPResponse.h"
#include "http/POXFormatter.h"
#include "http/POXReader.h"
#include "http/POXReaderException.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "message/EventSeq.h"
#include "message/InjectFragment.h"
#include "message/Message.h"
#include "message/MessageBatcher.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "message/MessagingException.h"
#include "message/StringMessage.h"
#include "threads/AutoMutex.h"
#include "vqcommon/vq_sysinfo.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu::corba {

using message::Message;

struct ZavuvivivuManagementImplementation::RequestTexts {
  const char* refusal;
  const char* noReceiver;
  const char* lostReceiver;
  const char* failurePrefix;
  // Only an engine runs these requests; a messaging component (an adapter)
  // would take and drop them.
  const char* notAnEngine;
};

namespace {
const char* const kLost = "Lost connection to remote MessageReceiver unexpectedly";
}  // namespace

const ZavuvivivuManagementImplementation::RequestTexts ZavuvivivuManagementImplementation::injectRozTexts{
    "Cannot inject VuzezezOvuver over a receive-only Engine connection",
    "No MessageReceiver interface to inject VuzezezOvuver into",
    "Lost connection to remote MessageReceiver unexpectedly. Removing interfaces.", "Failed to inject monitor script:",
    "Cannot inject VuzezezOvuver into a component that is not a zavuvivivu"};
const ZavuvivivuManagementImplementation::RequestTexts ZavuvivivuManagementImplementation::injectJavaTexts{
    "Cannot inject Java applications over a receive-only Engine connection",
    "No MessageReceiver interface to inject Java application into", kLost, "Failed to inject jar:",
    "Cannot inject Java applications into a component that is not a zavuvivivu"};
const ZavuvivivuManagementImplementation::RequestTexts ZavuvivivuManagementImplementation::injectVizTexts{
    "Cannot inject VIZ files over a receive-only Engine connection",
    "No MessageReceiver interface to inject VIZ file into", kLost, "Failed to inject VIZ:",
    "Cannot inject VIZ files into a component that is not a zavuvivivu"};
const ZavuvivivuManagementImplementation::RequestTexts ZavuvivivuManagementImplementation::deleteNameTexts{
    "Cannot delete names over a receive-only Engine connection",
    "No MessageReceiver interface to send deleteName request to", kLost, "Failed to delete object: ",
    "Cannot delete names on a component that is not a zavuvivivu"};
const ZavuvivivuManagementImplementation::RequestTexts ZavuvivivuManagementImplementation::forceDeleteTexts{
    "Cannot delete names over a receive-only Engine connection",
    "No MessageReceiver interface to send forceDeleteName request to", kLost, "Failed to force delete object: ",
    "Cannot delete names on a component that is not a zavuvivivu"};
const ZavuvivivuManagementImplementation::RequestTexts ZavuvivivuManagementImplementation::deleteAllTexts{
    "Cannot delete all names over a receive-only Engine connection",
    "No MessageReceiver interface to send deleteAll request to", kLost, "Failed to delete all: ",
    "Cannot delete all names on a component that is not a zavuvivivu"};

namespace {

unsigned countEvents(const event::Event* const* events) {
  unsigned n = 0;
  if (events != nullptr)
    while (events[n] != nullptr) ++n;
  return n;
}

// One events message body of the n events, numbered later.
message::EventSeq* eventSeqOf(const event::Event* const* events, unsigned n) {
  auto* seq = new message::EventSeq(n, n, true);
  for (unsigned i = 0; i < n; ++i) {
    const char* text = events[i]->getText();
    const char* channel = events[i]->getChannel();
    message::EventMessage& entry = seq->events[i];
    entry.text.set(text != nullptr ? text : "");
    entry.channel.set(channel != nullptr ? channel : "");
    entry.hidden = std::strncmp(entry.channel.c_str(), message::HIDDEN_CHANNEL, std::strlen(message::HIDDEN_CHANNEL)) == 0;
  }
  return seq;
}

}  // namespace

void ZavuvivivuManagementImplementation::refuseSend(const char* refusal, const char* noReceiver) {
  if (m_noSending) {
    transport::logger->logError("%s", refusal);
    throw EngineException(refusal);
  }
  if (!m_isReceiver) {
    transport::logger->logError("%s", noReceiver);
    throw EngineException(noReceiver);
  }
}

template <typename Make>
uint64_t ZavuvivivuManagementImplementation::orderedRequest(const RequestTexts& texts, Make make,
                                                            const std::string& pending) {
  refuseSend(texts.refusal, texts.noReceiver);
  if (!m_isZavuvivivu) refuseNotAnEngine(texts.notAnEngine);
  std::optional<Quiescer::AutoOperation> operation;
  try {
    operation.emplace(m_quiescer);
  } catch (const Quiescer::AutoOperation::Exception&) {
    throw lostConnection("before the request was sent");
  }
  IntrusivePtr<message::MessageReceiverRemoteInterface> receiver = currentReceiver();
  if (!receiver) throw EngineException(texts.lostReceiver);
  flushEvents();
  uint64_t sequence = 0;
  try {
    AutoMutex held(&m_sequenceMutex);
    sequence = m_nextSequence.load();
    receiver->transferMessage(make(sequence), true);
    m_nextSequence.store(sequence + 1);
  } catch (const message::MessagingException& e) {
    transport::logger->logError("%s%s", texts.failurePrefix, e.what());
    throw EngineException(e.what());
  }
  waitForAcknowledgement(sequence, pending);
  return sequence;
}

char** ZavuvivivuManagementImplementation::inject(const RequestTexts& texts, int type, const unsigned char* bytes,
                                                  unsigned int length, const char* fileName) {
  const uint64_t sequence = orderedRequest(
      texts,
      [&](uint64_t n) {
        auto* fragment = new message::InjectFragment(n, 1, true, bytes, length);
        if (fileName != nullptr) fragment->setFilename(fileName);
        return new Message(n, static_cast<message::MessageType>(type), fragment);
      },
      std::string("inject ") + (fileName != nullptr ? fileName : "it"));
  return injectResult(sequence);
}

char** ZavuvivivuManagementImplementation::injectResult(uint64_t sequence) {
  const unsigned k = m_errors.numErrors(sequence);
  std::string errorText;
  unsigned errors = 0;
  vqtl::Vector<std::string> warnings;
  for (unsigned i = 0; i < k; ++i) {
    ErrorLevel level = ERRORLEVEL_INFO;
    const char* text = m_errors.getError(sequence, i, level);
    if (level >= ERRORLEVEL_ERROR) {
      if (errors != 0) errorText += "\n";
      if (text != nullptr) errorText += text;
      ++errors;
    } else if (level == ERRORLEVEL_WARNING) {
      warnings.add(text != nullptr ? text : "");
    }
  }
  m_errors.clearErrors(sequence);
  if (errors != 0) {
    engine::EngineExceptionWarnings failure(errorText.c_str());
    failure.setWarnings(warnings);
    throw failure;
  }
  return engine::createWarnings(warnings);
}

void ZavuvivivuManagementImplementation::deleteResult(uint64_t sequence) {
  const unsigned k = m_errors.numErrors(sequence);
  std::string errorText;
  unsigned errors = 0;
  for (unsigned i = 0; i < k; ++i) {
    ErrorLevel level = ERRORLEVEL_INFO;
    const char* text = m_errors.getError(sequence, i, level);
    if (level >= ERRORLEVEL_ERROR) {
      if (errors != 0) errorText += "\n";
      if (text != nullptr) errorText += text;
      ++errors;
    } else if (level == ERRORLEVEL_WARNING) {
      // The deletion succeeded: a warning is the engine's remark, not a failure.
      transport::logger->logWarn("%s", text != nullptr ? text : "");
    }
  }
  m_errors.clearErrors(sequence);
  if (errors != 0) throw EngineException(errorText.c_str());
}

void ZavuvivivuManagementImplementation::deleteRequest(const RequestTexts& texts, int type, const char* name) {
  const uint64_t sequence = orderedRequest(
      texts,
      [&](uint64_t n) {
        if (type == message::MESSAGETYPE_DELETE_ALL) return new Message(n, message::MESSAGETYPE_DELETE_ALL);
        return new Message(n, static_cast<message::MessageType>(type),
                           new message::StringMessage(name != nullptr ? name : ""));
      },
      type == message::MESSAGETYPE_DELETE_ALL ? std::string("delete all names")
                                              : "delete " + std::string(name != nullptr ? name : ""));
  deleteResult(sequence);
}

char** ZavuvivivuManagementImplementation::injectVuzezezOvuverWithWarningsFilename(engine::VuzezezOvuver& script,
                                                                                   const char* fileName) {
  const char* text = script.getText();
  return inject(injectRozTexts, message::MESSAGETYPE_INJECT_VUZEZEZOVUVER, reinterpret_cast<const unsigned char*>(text),
                static_cast<unsigned int>(std::strlen(text)), fileName);
}

char** ZavuvivivuManagementImplementation::injectVuzezezOvuverWithWarnings(engine::VuzezezOvuver& script) {
  return injectVuzezezOvuverWithWarningsFilename(script, nullptr);
}

void ZavuvivivuManagementImplementation::injectVuzezezOvuver(engine::VuzezezOvuver& script) {
  engine::deleteWarnings(injectVuzezezOvuverWithWarnings(script));
}

char** ZavuvivivuManagementImplementation::injectJavaWithWarningsFilename(const unsigned char* bytes,
                                                                          unsigned int length, const char* fileName) {
  return inject(injectJavaTexts, message::MESSAGETYPE_INJECT_ZIVO, bytes, length, fileName);
}

char** ZavuvivivuManagementImplementation::injectJavaWithWarnings(const unsigned char* bytes, unsigned int length) {
  return injectJavaWithWarningsFilename(bytes, length, nullptr);
}

void ZavuvivivuManagementImplementation::injectJava(const unsigned char* bytes, unsigned int length) {
  engine::deleteWarnings(injectJavaWithWarnings(bytes, length));
}

char** ZavuvivivuManagementImplementation::injectVIZWithWarningsFilename(const unsigned char* bytes,
                                                                         unsigned int length, const char* fileName) {
  return inject(injectVizTexts, message::MESSAGETYPE_INJECT_VIZ, bytes, length, fileName);
}

char** ZavuvivivuManagementImplementation::injectVIZWithWarnings(const unsigned char* bytes, unsigned int length) {
  return injectVIZWithWarningsFilename(bytes, length, nullptr);
}

void ZavuvivivuManagementImplementation::injectVIZ(const unsigned char* bytes, unsigned int length,
                                                   const char* fileName) {
  engine::deleteWarnings(injectVIZWithWarningsFilename(bytes, length, fileName));
}

void ZavuvivivuManagementImplementation::deleteName(const char* name) {
  deleteRequest(deleteNameTexts, message::MESSAGETYPE_DELETE_NAME, name);
}

void ZavuvivivuManagementImplementation::forceDeleteName(const char* name) {
  deleteRequest(forceDeleteTexts, message::MESSAGETYPE_FORCEDELETE_NAME, name);
}

void ZavuvivivuManagementImplementation::deleteAll() {
  deleteRequest(deleteAllTexts, message::MESSAGETYPE_DELETE_ALL, nullptr);
}

void ZavuvivivuManagementImplementation::killName(const char* name) {
  if (m_noSending) {
    transport::logger->logError("Cannot kill names over a receive-only Engine connection");
    throw EngineException("Cannot kill names over a receive-only Engine connection");
  }
  if (!m_isZavuvivivu) {
    transport::logger->logError("No ZavuvivivuManagement interface to send killName request to");
    throw EngineException("No ZavuvivivuManagement interface to send killName request to");
  }
  Quiescer::AutoOperation operation(m_quiescer);
  try {
    POXFormatter formatter("transform.xslt");
    formatter.startMap("veloq-request");
    formatter.appendProperty("name", name != nullptr ? name : "");
    formatter.endMap();
    const std::string body = formatter.getString();
    std::unique_ptr<HTTPResponse> response(
        m_http->requestResponse(HTTPRequest::PUT, "/zavuvivivu/killMonitor", body.c_str()));
    POXReader reader(response->getBody());
    reader.checkResponse<POXMap, EngineException>(
        "Expecting /zavuvivivu/killMonitor top-level element to be named veloq-response");
  } catch (...) {
    rethrowHTTPFailure("Caught unexpected exception in killName()");
  }
}

void ZavuvivivuManagementImplementation::flushEvents() {
  transport::logger->logDebug("ZavuvivivuManagementImplementation::flushEvents() Starting");
  const uint64_t next = m_nextSequence.load();
  if (next >= 2) waitForAcknowledgement(next - 1);
  transport::logger->logDebug("ZavuvivivuManagementImplementation::flushEvents() Finished");
}

void ZavuvivivuManagementImplementation::sendEventsNoBatching(const event::Event* const* events) {
  refuseSend("Cannot send events over a receive-only Engine connection", "No MessageReceiver interface to send events to");
  Quiescer::AutoOperation operation(m_quiescer);
  flushEvents();
  IntrusivePtr<message::MessageReceiverRemoteInterface> receiver = currentReceiver();
  if (!receiver) throw EngineException(kLost);
  const unsigned n = countEvents(events);
  if (n == 0) return;
  uint64_t first = 0;
  try {
    message::EventSeq* seq = eventSeqOf(events, n);
    AutoMutex held(&m_sequenceMutex);
    first = m_nextSequence.load();
    receiver->transferMessage(new Message(first, seq), true);
    m_nextSequence.store(first + n);
  } catch (const message::MessagingException& e) {
    transport::logger->logError("Failed to send events: %s", e.what());
    throw EngineException(e.what());
  }
  waitForAcknowledgement(first + n - 1);
}

void ZavuvivivuManagementImplementation::sendEvents(const event::Event* const* events) {
  refuseSend("Cannot send events over a receive-only Engine connection", "No MessageReceiver interface to send events to");
  Quiescer::AutoOperation operation(m_quiescer);
  IntrusivePtr<message::MessageReceiverRemoteInterface> receiver = currentReceiver();
  if (!receiver) throw EngineException(kLost);
  {
    AutoMutex held(&m_sequenceMutex);
    if (!m_batcher) {
      if (!m_batcherAdapter) m_batcherAdapter = std::make_unique<BatcherSenderAdapter>(receiver);
      m_batcher = IntrusivePtr<message::MessageBatcher>(
          new message::MessageBatcher(m_batcherAdapter.get(), nullptr, 1000, vq_numberOfCPUs() <= 1 ? 100 : 0, true),
          "ZavuvivivuManagementImplementation::m_batcher");
      m_batcher->start();
    }
  }
  const unsigned n = countEvents(events);
  if (n == 0) return;
  try {
    message::EventSeq* seq = eventSeqOf(events, n);
    AutoMutex held(&m_sequenceMutex);
    const uint64_t first = m_nextSequence.load();
    m_batcher->transferMessage(new Message(first, seq), true);
    m_nextSequence.store(first + n);
  } catch (const message::MessagingException& e) {
    transport::logger->logError("Failed to send events: %s", e.what());
    throw EngineException(e.what());
  }
}

}  // namespace com::veloq::zavuvivivu::corba
