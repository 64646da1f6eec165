// FakeEngine: the engine's side of a client connection, for tests of the
// engine client library while no engine can be started. It runs in its own
// process (the messaging layer is one per process) on one port and serves:
//   - HTTP pages with canned documents ("/info" names the component's type;
//     any other page is given by the script; unknown pages answer 404);
//   - a message receiver that acknowledges every message, reports the
//     script's errors and warnings for chosen sequence numbers first, and can
//     instead stay silent (never acknowledge) or drop the sender's connection
//     when a chosen number arrives;
//   - a sender that delivers the script's events to a receiver that connects.
// Everything it is asked is appended, one line each, to a record file that
// the test reads (FakeEngineProcess).
//
// Script: one directive per line.
//   type <name>                 the "type" of "/info" (default zavuvivivu)
//   page <uri>                  the next lines, up to a line ".", are the
//                               body answered for GET or PUT <uri>
//   error <seq> <level> <text>  reported for seq before its acknowledgement
//   receiver ack|silent         acknowledge every message, or none
//   drop <seq>                  disconnect the sender when seq arrives
//   quiet                       record no message lines (for benchmarks)
//   event <channel> <text>      delivered, in order, to a connecting receiver
//
// Record lines: "ready" once it serves, "HTTP <method> <uri> <body>" (body newlines as blanks),
// "message <first> <last> <type> <detail>", "sender connected",
// "receiver connected <channels>", "ack <n>" (from a receiving client),
// "sender disconnected", "receiver disconnected".
//
// Thread safety: the messaging layer and the HTTP server call in on their
// threads; every operation locks the engine's mutex.
#ifndef VQ_TESTSUPPORT_ENGINESIDE_FAKEENGINE_H
#define VQ_TESTSUPPORT_ENGINESIDE_FAKEENGINE_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace com::veloq::testsupport {

struct FakeEngineScript {
  struct Error {
    int level;
    std::string text;
  };
  std::string type = "zavuvivivu";
  std::map<std::string, std::string> pages;
  std::multimap<uint64_t, Error> errors;
  bool acknowledge = true;
  uint64_t dropAt = 0;
  bool quiet = false;
  std::vector<std::pair<std::string, std::string>> events;

  // Reads the directives above; unknown lines are ignored.
  static FakeEngineScript parse(const std::string& text);
  // The script as text, read back by parse.
  std::string toText() const;
};

// The engine side; run() serves until the process is told to end.
class FakeEngine {
 public:
  FakeEngine(FakeEngineScript script, const std::string& recordFile);
  ~FakeEngine();
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  // Starts messaging and the HTTP pages on port; returns when both serve.
  void start(unsigned short port);
  // Stops the worker and messaging.
  void stop();

  void record(const std::string& line);
  const FakeEngineScript& script() const { return m_script; }
  // Runs job on the engine's worker thread (answers never go out on the
  // messaging layer's reading threads).
  void post(std::function<void()> job);

 private:
  void work();

  FakeEngineScript m_script;
  std::mutex m_recordMutex;
  std::ofstream m_record;
  std::mutex m_jobsMutex;
  std::condition_variable m_jobsChanged;
  std::deque<std::function<void()>> m_jobs;
  bool m_stopping = false;
  std::thread m_worker;
  struct Parts;
  Parts* m_parts = nullptr;
};

}  // namespace com::veloq::testsupport

#endif
