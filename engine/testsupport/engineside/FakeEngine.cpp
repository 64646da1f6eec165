/*
 * Plays the engine's side of a connection from a script and logs what it is asked. The messaging
 * and HTTP layers call into the classes here, which record a line and post a job when an answer
 * has to go out over messaging. One worker thread runs the jobs in the order posted. The script is
 * set at construction and only read afterwards, so it needs no lock, while the record file and the
 * job queue have a mutex each. The worker is joined before the objects its jobs point to are
 * deleted.
 */
#include "FakeEngine.h"

#include <atomic>
#include <memory>
#include <sstream>

#include "http/HTTPRequest.h"
#include "http/HTTPRequestHandler.h"
#include "http/HTTPResponse.h"
#include "message/ConnectionCallbackInterface.h"
#include "message/EventSeq.h"
#include "message/InjectFragment.h"
#include "message/Message.h"
#include "message/MessageReceiverInterface.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "message/MessageSenderInterface.h"
#include "message/MessageSenderRemoteInterface.h"
#include "message/StringMessage.h"
#include "net/HTTPConnectionHandler.h"
#include "transport/MessageTransfer.h"

namespace com::veloq::testsupport {

using message::ComponentIDTuple;
using message::Message;

// Picks the directive by a line's first word; page also takes the following lines as its body.
// "error 7 2 bad value" gives number 7, level 2 and the text "bad value". A repeated page replaces
// the earlier one, while repeated errors for one number are all kept.
FakeEngineScript FakeEngineScript::parse(const std::string& text) {
  FakeEngineScript script;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    // Takes what follows the words already read, less one blank, so further leading blanks belong
    // to the text. Call it after the numbers or the channel are extracted.
    auto rest = [&words] {
      std::string r;
      std::getline(words, r);
      if (!r.empty() && r[0] == ' ') r.erase(0, 1);
      return r;
    };
    if (word == "type") {
      script.type = rest();
    } else if (word == "page") {
      const std::string uri = rest();
      std::string body, bodyLine;
      while (std::getline(in, bodyLine) && bodyLine != ".") body += bodyLine + "\n";
      script.pages[uri] = body;
    } else if (word == "error") {
      uint64_t seq = 0;
      int level = 0;
      words >> seq >> level;
      script.errors.emplace(seq, Error{level, rest()});
    } else if (word == "receiver") {
      script.acknowledge = rest() != "silent";
    } else if (word == "quiet") {
      script.quiet = true;
    } else if (word == "drop") {
      words >> script.dropAt;
    } else if (word == "event") {
      std::string channel;
      words >> channel;
      script.events.emplace_back(channel, rest());
    }
  }
  return script;
}

std::string FakeEngineScript::toText() const {
  std::ostringstream out;
  out << "type " << type << "\n";
  // The closing "." must stand on its own line, so a body without a final newline gets one: "abc"
  // comes back from parse with a newline added. An empty body comes back empty.
  for (const auto& [uri, body] : pages) out << "page " << uri << "\n" << body << (body.empty() || body.back() == '\n' ? "" : "\n") << ".\n";
  for (const auto& [seq, error] : errors) out << "error " << seq << " " << error.level << " " << error.text << "\n";
  out << "receiver " << (acknowledge ? "ack" : "silent") << "\n";
  if (dropAt != 0) out << "drop " << dropAt << "\n";
  if (quiet) out << "quiet\n";
  for (const auto& [channel, text] : events) out << "event " << channel << " " << text << "\n";
  return out.str();
}

namespace {

// A record is one line, so line breaks become blanks; otherwise a reader would take the rest for
// another record.
std::string oneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// The detail after the numbers depends on the type. Two events give "a:1,b:2"; a type without a
// case leaves it empty and the line ends in a blank.
std::string describe(const Message& message) {
  std::string detail;
  switch (message.type) {
    case message::SEND_EVENTS: {
      const message::EventSeq* events = message.getEventSeq();
      for (uint64_t i = 0; i < events->count; ++i) {
        if (i != 0) detail += ",";
        detail += std::string(events->events[i].channel.c_str()) + ":" + events->events[i].text.c_str();
      }
      break;
    }
    case message::MESSAGETYPE_INJECT_VUZEZEZOVUVER:
    case message::MESSAGETYPE_INJECT_ZIVO:
    case message::MESSAGETYPE_INJECT_VIZ: {
      const message::InjectFragment* f = message.getInjectFragment();
      detail = "id=" + std::to_string(f->injectId) + " n=" + std::to_string(f->internalSeqnum) +
               " last=" + (f->isLastFragment ? "1" : "0") + " length=" + std::to_string(f->dataLength) +
               " file=" + (f->filename != nullptr ? f->filename : "(none)") + " data=" +
               oneLine(std::string(reinterpret_cast<const char*>(f->data), f->dataLength));
      break;
    }
    case message::MESSAGETYPE_DELETE_NAME:
    case message::MESSAGETYPE_FORCEDELETE_NAME:
      detail = message.getStringMessage()->text != nullptr ? message.getStringMessage()->text : "";
      break;
    default:
      break;
  }
  return "message " + std::to_string(message.first) + " " + std::to_string(message.last) + " " +
         std::to_string(message.type) + " " + detail;
}

// One per connected sender: records, reports the script's errors and
// acknowledges on the engine's worker.
class Receiver : public message::MessageReceiverInterface {
 public:
  Receiver(FakeEngine& engine, IntrusivePtr<message::MessageSenderRemoteInterface> sender)
      : m_engine(engine), m_sender(std::move(sender)) {}
  void showMessage(const Message& message, bool) override {
    if (!m_engine.script().quiet) m_engine.record(describe(message));
    // Copied out because transferMessage frees the message on return, possibly before the posted
    // job runs.
    const uint64_t first = message.first, last = message.last;
    const FakeEngineScript& script = m_engine.script();
    IntrusivePtr<message::MessageSenderRemoteInterface> sender = m_sender;
    // 0 means no drop. Tested before acknowledge, so a silent receiver can drop too. With "drop
    // 5", a message covering 4 to 6 posts a disconnect and gets no acknowledgement.
    if (script.dropAt != 0 && script.dropAt >= first && script.dropAt <= last) {
      m_engine.post([sender] { sender->disconnect(); });
      return;
    }
    if (!script.acknowledge) return;
    // The bounds differ exactly when a scripted number lies in the message's range. For 3 to 5 an
    // error at 4 lies between them; with a single error at 7 both point to it, and the message
    // takes the shared path below.
    if (script.errors.lower_bound(first) != script.errors.upper_bound(last)) {
      m_engine.post([sender, first, last, &script] {
        for (uint64_t seq = first; seq <= last; ++seq) {
          auto [from, to] = script.errors.equal_range(seq);
          for (auto it = from; it != to; ++it)
            sender->sendError(seq, static_cast<message::MessageSenderInterface::ErrorLevel>(it->second.level),
                              it->second.text.c_str());
        }
        sender->sendAck(last, false, 0);
      });
      return;
    }
    // Messages without reports share one acknowledgement of the highest
    // number that arrived before the worker got to it, as an engine's
    // acknowledgements lag behind a fast sender.
    if (m_pendingAck.exchange(last) == 0)
      m_engine.post([this, sender] {
        // Back to 0 means no job is pending, so the next message posts a new one. If 1, 2 and 3
        // arrive before this runs, the exchanges above give 0, 1 and 2: one job is posted and it
        // acknowledges 3. A last number of 0 is not acknowledged.
        const uint64_t highest = m_pendingAck.exchange(0);
        if (highest != 0) sender->sendAck(highest, false, 0);
      });
  }
  void transferMessage(Message* message, bool ackRequested) override {
    std::unique_ptr<Message> owned(message);
    showMessage(*owned, ackRequested);
  }
  ComponentIDTuple getComponentIDs() const override { return ComponentIDTuple(901, 902); }

 private:
  FakeEngine& m_engine;
  IntrusivePtr<message::MessageSenderRemoteInterface> m_sender;
  std::atomic<uint64_t> m_pendingAck{0};
};

// The sender that serves a connecting receiver: records its answers.
class Sender : public message::MessageSenderInterface {
 public:
  explicit Sender(FakeEngine& engine) : m_engine(engine) {}
  void sendAck(unsigned long sequence, bool nak, unsigned long) override {
    m_engine.record((nak ? "nak " : "ack ") + std::to_string(sequence));
  }
  void sendError(unsigned long sequence, ErrorLevel level, const char* text) override {
    m_engine.record("error " + std::to_string(sequence) + " " + std::to_string(level) + " " + (text ? text : ""));
  }
  void addChannels(const std::vector<std::string>& channels) override { m_engine.record("addChannels " + join(channels)); }
  void removeChannels(const std::vector<std::string>& channels) override {
    m_engine.record("removeChannels " + join(channels));
  }
  void removeAllChannels() override { m_engine.record("removeAllChannels"); }
  ComponentIDTuple getComponentIDs() const override { return ComponentIDTuple(901, 902); }

  static std::string join(const std::vector<std::string>& channels) {
    std::string text;
    for (const std::string& c : channels) text += (text.empty() ? "" : ",") + c;
    return text;
  }

 private:
  FakeEngine& m_engine;
};

class Callbacks : public message::ConnectionCallbackInterface {
 public:
  explicit Callbacks(FakeEngine& engine) : m_engine(engine), m_sender(engine) {}
  message::MessageReceiverInterface* senderConnected(IntrusivePtr<message::MessageSenderRemoteInterface> sender,
                                                     ConnectedState&) override {
    m_engine.record("sender connected");
    // Guards the list against connections arriving together. Receivers are kept after their sender
    // disconnects, because posted jobs hold a plain pointer to them; growing the vector moves the
    // pointers, not the receivers.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_receivers.push_back(std::make_unique<Receiver>(m_engine, std::move(sender)));
    return m_receivers.back().get();
  }
  // Scripted events go out as one message, from the worker and not from this callback; the job's
  // copy of receiver holds a reference until then. Connecting receivers share one m_sender, which
  // has no state besides the engine.
  message::MessageSenderInterface* receiverConnected(IntrusivePtr<message::MessageReceiverRemoteInterface> receiver,
                                                     ConnectedState& state) override {
    m_engine.record("receiver connected " + Sender::join(state.channels));
    const FakeEngineScript& script = m_engine.script();
    if (!script.events.empty()) {
      m_engine.post([receiver, &script] {
        const unsigned n = static_cast<unsigned>(script.events.size());
        auto* events = new message::EventSeq(n, n, true);
        for (unsigned i = 0; i < n; ++i) {
          events->events[i].channel.set(script.events[i].first.c_str());
          events->events[i].text.set(script.events[i].second.c_str());
        }
        receiver->transferMessage(new Message(1, events), true);
      });
    }
    return &m_sender;
  }
  void senderDisconnected(IntrusivePtr<message::MessageSenderRemoteInterface>, DisconnectedState&) override {
    m_engine.record("sender disconnected");
  }
  void receiverDisconnected(IntrusivePtr<message::MessageReceiverRemoteInterface>, DisconnectedState&) override {
    m_engine.record("receiver disconnected");
  }
  message::MessageReceiverInterface* connectOutOfBandSender(IntrusivePtr<message::MessageSenderRemoteInterface>) override {
    return nullptr;
  }
  void disconnectOutOfBandSender(IntrusivePtr<message::MessageSenderRemoteInterface>, bool) override {}

 private:
  FakeEngine& m_engine;
  Sender m_sender;
  std::mutex m_mutex;
  std::vector<std::unique_ptr<Receiver>> m_receivers;
};

// Every page: "/info" from the type, the script's pages, 404 otherwise.
class Pages : public HTTPRequestHandler {
 public:
  explicit Pages(FakeEngine& engine) : m_engine(engine) {}
  HTTPResponse* handleGet(HTTPRequest* request) override { return answer("GET", request); }
  HTTPResponse* handlePut(HTTPRequest* request) override { return answer("PUT", request); }

 private:
  HTTPResponse* answer(const char* method, HTTPRequest* request) {
    const std::string& uri = request->getURI();
    m_engine.record(std::string("HTTP ") + method + " " + uri + " " + oneLine(request->getBody()));
    const FakeEngineScript& script = m_engine.script();
    auto page = script.pages.find(uri);
    std::string body;
    // Looked up first, so a scripted "/info" replaces the built-in one.
    if (page != script.pages.end()) {
      body = page->second;
    } else if (uri == "/info") {
      body = "<map name=\"veloq-response\"><prop name=\"type\">" + script.type +
             "</prop><prop name=\"name\">fake</prop></map>";
    } else {
      return new HTTPResponse(404, "Not Found");
    }
    auto* response = new HTTPResponse();
    response->setHeader("Content-Type", "text/xml");
    response->setBody(body.c_str());
    return response;
  }

  FakeEngine& m_engine;
};

}  // namespace

struct FakeEngine::Parts {
  explicit Parts(FakeEngine& engine) : callbacks(engine), pages(engine) {}
  Callbacks callbacks;
  Pages pages;
};

// The worker starts during member initialisation, so m_worker must stay declared after the mutex,
// condition, queue and flag that work uses. m_parts can follow later, as no job exists yet. The
// record file is opened for appending, so lines already in it stay.
FakeEngine::FakeEngine(FakeEngineScript script, const std::string& recordFile)
    : m_script(std::move(script)), m_record(recordFile, std::ios::app), m_worker([this] { work(); }) {
  m_parts = new Parts(*this);
}

FakeEngine::~FakeEngine() {
  stop();
  delete m_parts;
}

void FakeEngine::start(unsigned short port) {
  // Callbacks and pages are registered before the messaging server starts, so the first client
  // finds them. Both are passed as plain pointers into m_parts.
  message::InitMessageTransfer(1, 2, &m_parts->callbacks, "fakeEngine");
  HTTPConnectionHandler::getSingleton()->registerRequestHandler("/", &m_parts->pages, true);
  message::StartMessagingServer(port);
}

void FakeEngine::stop() {
  {
    // Setting the flag under the queue's mutex keeps the worker from testing it and then missing
    // the wake-up. The block ends before join because the worker needs the mutex to finish. A
    // second call returns at once. A job must not call stop, as the worker would join itself.
    std::lock_guard<std::mutex> lock(m_jobsMutex);
    if (m_stopping) return;
    m_stopping = true;
    m_jobsChanged.notify_all();
  }
  m_worker.join();
}

void FakeEngine::record(const std::string& line) {
  std::lock_guard<std::mutex> lock(m_recordMutex);
  // std::endl flushes, so another process reading the file sees the line at once.
  m_record << line << std::endl;
}

void FakeEngine::post(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(m_jobsMutex);
  m_jobs.push_back(std::move(job));
  m_jobsChanged.notify_all();
}

void FakeEngine::work() {
  std::unique_lock<std::mutex> lock(m_jobsMutex);
  for (;;) {
    m_jobsChanged.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
    // The queue is empty here only while stopping, so jobs queued before stop still run.
    if (m_jobs.empty()) return;
    std::function<void()> job = std::move(m_jobs.front());
    m_jobs.pop_front();
    // Released while the job runs, so that the job and other threads can post meanwhile.
    lock.unlock();
    try {
      job();
    } catch (const std::exception& e) {
      record(std::string("job failed: ") + e.what());
    }
    lock.lock();
  }
}

}  // namespace com::veloq::testsupport
