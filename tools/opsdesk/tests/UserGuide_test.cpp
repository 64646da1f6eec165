// The user's guide under docs/, run as printed: each page's "sh" blocks run
// in bash from the top of the tree, with BUILD and WORK set to this build
// and a scratch folder, PORT, PORT2, HTTP_PORT, LOOP_PORT and ADAPTER_PORT to free
// ports (and MQTT_PORT to a mosquitto of the test's own for a page that
// needs an MQTT broker, AMQ_PORT to an ActiveMQ broker of its own for one
// that needs a JMS broker), or, to see a session end beside a taken port, one of
// them to a port another socket holds. The "text" block after a session
// is what it prints, compared line by line with its whole output (output and error streams as
// they came, the top of the tree read as $PWD, the session's scratch
// folder as $WORK and its ports by their names, $PORT...); its info string
// says how, and the page's prose says it too:
//   ```text            every line the session prints, in order, and no other
//   ```text sorted     the same lines, in an order that is not fixed
//   ```text selection  some of its lines, whole and in order; the others
//                      (a log's or a tool's lines the page leaves out) are not
//                      checked
// A block whose info string names a file ("roz file=samples/...") must be
// that file as it is, so a page that shows a sample shows what its session
// runs. Each session waits for the server it starts (opsdesk --pid): run
// while another server holds its port, it stops at once with its own
// server's error and leaves the other server alone. A page that is not in
// the table is an untested page and fails the listing test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "MosquittoBroker.h"
#include "testsupport/ActiveMQBroker.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/RefusingPort.h"
#include "testsupport/ScratchDirectory.h"

namespace {

using com::veloq::zavuvivivu::testsupport::ActiveMQBroker;
using com::veloq::zavuvivivu::testsupport::catchesSignal;
using com::veloq::zavuvivivu::testsupport::ChildProcess;
using com::veloq::zavuvivivu::testsupport::freePort;
using com::veloq::zavuvivivu::testsupport::MosquittoBroker;
using com::veloq::zavuvivivu::testsupport::RefusingPort;
using com::veloq::zavuvivivu::testsupport::ScratchDirectory;

const std::string kSource = VQ_SOURCE_DIR;

struct Block {
  std::string info;  // the info string after the opening fence
  std::string text;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every fenced block of a page, in order.
std::vector<Block> fencedBlocks(const std::string& page) {
  std::vector<Block> blocks;
  std::istringstream lines(page);
  std::string line;
  Block* open = nullptr;
  while (std::getline(lines, line)) {
    if (line.rfind("```", 0) == 0) {
      if (open == nullptr) {
        blocks.push_back({line.substr(3), ""});
        open = &blocks.back();
      } else {
        open = nullptr;
      }
    } else if (open != nullptr) {
      open->text += line + "\n";
    }
  }
  return blocks;
}

// The file a block shows ("roz file=samples/a.mon"), or "".
std::string shownFile(const Block& block) {
  const size_t at = block.info.find("file=");
  if (at == std::string::npos) return "";
  const size_t end = block.info.find(' ', at);
  return block.info.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Why a session's output is not what its "text" block shows, or "" when it is.
std::string mismatch(const Block& shown, const std::string& output) {
  std::vector<std::string> expected = linesOf(shown.text);
  std::vector<std::string> printed = linesOf(output);
  const std::string how = shown.info.substr(std::string("text").size());
  if (how == " selection") {
    size_t at = 0;
    for (const std::string& line : expected) {
      while (at < printed.size() && printed[at] != line) ++at;
      if (at == printed.size()) return "no line (in this order) reads: " + line;
      ++at;
    }
    return "";
  }
  if (how == " sorted") {
    std::sort(expected.begin(), expected.end());
    std::sort(printed.begin(), printed.end());
  } else if (!how.empty()) {
    return "unknown info string \"" + shown.info + "\"";
  }
  if (expected == printed) return "";
  for (size_t i = 0;; ++i) {
    if (i == expected.size()) return "it printed more, from: " + printed[i];
    if (i == printed.size()) return "it ended before: " + expected[i];
    if (expected[i] != printed[i]) return "line " + std::to_string(i + 1) + " is \"" + printed[i] + "\", not \"" + expected[i] + "\"";
  }
}

// The ports a session is given, by the names it uses.
const char* const kPortNames[] = {"PORT", "PORT2", "HTTP_PORT", "LOOP_PORT", "ADAPTER_PORT"};

// What a page's sessions need beyond a build: a broker the test starts
// (MQTT or JMS).
enum class Needs { kNothing, kBroker, kJmsBroker };

struct Page {
  const char* name;  // under docs/
  Needs needs = Needs::kNothing;
};

const Page kPages[] = {
    {"monitors-and-events.md"},
    {"stream-queries.md"},
    {"persistence.md"},
    {"native-code.md"},
    {"management.md"},
    {"running-as-a-service.md"},
    {"tables.md"},
    {"distributed-tables.md"},
    {"java-applications.md"},
    {"plugins.md"},
    {"adapter.md"},
    {"connectivity-chains.md"},
    {"mqtt.md", Needs::kBroker},
    {"http.md"},
    {"jms.md", Needs::kJmsBroker},
    {"outside.md"},
};

void PrintTo(const Page& page, std::ostream* out) { *out << page.name; }

class UserGuidePage : public ::testing::TestWithParam<Page> {};

TEST_P(UserGuidePage, ItsSamplesAreTheFilesItShows) {
  const std::string page = readFile(kSource + "/docs/" + GetParam().name);
  ASSERT_FALSE(page.empty());
  for (const Block& block : fencedBlocks(page)) {
    const std::string file = shownFile(block);
    if (!file.empty()) {
      EXPECT_EQ(block.text, readFile(kSource + "/" + file)) << file;
    }
  }
}

// The sessions of a page, each with the text block that follows it.
struct Session {
  std::string script;
  Block shown;
};

std::vector<Session> sessionsOf(const Page& page) {
  const std::vector<Block> blocks = fencedBlocks(readFile(kSource + "/docs/" + page.name));
  std::vector<Session> sessions;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].info != "sh") continue;
    const bool shows = i + 1 < blocks.size() && blocks[i + 1].info.rfind("text", 0) == 0;
    sessions.push_back({blocks[i].text, shows ? blocks[i + 1] : Block{"", ""}});
  }
  return sessions;
}

// The processes a process has started and not yet reaped.
std::vector<std::string> childrenOf(pid_t pid) {
  const std::string task = std::to_string(pid);
  std::istringstream listed(readFile("/proc/" + task + "/task/" + task + "/children"));
  std::vector<std::string> children;
  for (std::string child; listed >> child;) children.push_back(child);
  return children;
}

// A process and every process below it, parents first.
std::vector<pid_t> treeOf(pid_t pid) {
  std::vector<pid_t> tree{pid};
  for (size_t i = 0; i < tree.size(); ++i) {
    for (const std::string& child : childrenOf(tree[i])) tree.push_back(static_cast<pid_t>(std::stol(child)));
  }
  return tree;
}

// The file name of the program process pid runs ("feedtool"), or "".
std::string programOf(pid_t pid) {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return error ? "" : exe.filename().string();
}

// A Ctrl-C in the session's terminal: a SIGINT to the session and to every
// process it runs, as the terminal sends one to the group they share.
void interruptTree(pid_t session) {
  for (const pid_t pid : treeOf(session)) ::kill(pid, SIGINT);
}

// Whether something listens on the loopback port.
bool answers(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// A page's sessions as the test runs them: each in a scratch folder of its
// own, on free ports, PORT given unless the caller gives it.
class PageRun {
 public:
  explicit PageRun(const Page& page) {
    environment_.push_back("BUILD=" VQ_BUILD_DIR);
    // As in a user's shell, Python writes the byte code of what it imports
    // (the sessions keep it in $WORK, not beside the tree's sources).
    environment_.push_back("PYTHONDONTWRITEBYTECODE=");
    if (page.needs == Needs::kBroker) {
      broker_ = std::make_unique<MosquittoBroker>();
      const std::string url = broker_->plainURL();
      pagePorts_.emplace_back("MQTT_PORT", url.substr(url.rfind(':') + 1));
    }
    if (page.needs == Needs::kJmsBroker) {
      // Only the broker: the sessions bring their own client.
      jmsBroker_ = std::make_unique<ActiveMQBroker>(kSource + "/scripts/activemq-test-broker.sh", "java", "");
      pagePorts_.emplace_back("AMQ_PORT", std::to_string(jmsBroker_->port()));
    }
  }

  // Runs a session to its end (at most three minutes); the scratch folder
  // lives until the next run.
  std::unique_ptr<ChildProcess> run(const Session& session, int port = 0) {
    return run(session, {{"PORT", port}}, true);
  }
  // The same with the ports given by name (the others free), and without
  // the guard that stops what the session left running when cleanUp is
  // false: a test of the session's own clean-up.
  std::unique_ptr<ChildProcess> run(const Session& session, const std::map<std::string, int>& given, bool cleanUp) {
    std::unique_ptr<ChildProcess> child = start(session.script, given, cleanUp);
    status_ = child->waitForExit(180000);
    return child;
  }
  // The same without waiting for its end; extra holds more of its
  // environment ("NAME=value").
  std::unique_ptr<ChildProcess> start(const std::string& script, const std::map<std::string, int>& given,
                                      bool cleanUp, const std::vector<std::string>& extra = {}) {
    work_ = std::make_unique<ScratchDirectory>("vq_guide_");
    std::vector<std::string> env = environment_;
    env.insert(env.end(), extra.begin(), extra.end());
    // A port given by name stands in for the page's own (its broker's), or
    // is one more (a cluster's first node), or else a free one is picked.
    std::map<std::string, int> rest = given;
    ports_.clear();
    for (const auto& [name, value] : pagePorts_) {
      const auto at = rest.find(name);
      ports_.emplace_back(name, at == rest.end() ? value : std::to_string(at->second));
      if (at != rest.end()) rest.erase(at);
    }
    for (const char* name : kPortNames) {
      const auto at = rest.find(name);
      ports_.emplace_back(name, std::to_string(at != rest.end() && at->second != 0 ? at->second : freePort()));
      if (at != rest.end()) rest.erase(at);
    }
    for (const auto& [name, value] : rest) ports_.emplace_back(name, std::to_string(value));
    for (const auto& [name, value] : ports_) env.push_back(name + "=" + value);
    env.push_back("WORK=" + work_->path());
    // A session that fails half way must not leave its server behind.
    const std::string guard = cleanUp ? "trap 'kill $(jobs -p) 2>/dev/null' EXIT\n" : "";
    return std::make_unique<ChildProcess>(
        "/bin/bash", std::vector<std::string>{"-c", guard + "cd '" + kSource + "' && " + script}, env);
  }
  // Waits for the end of a session start() began.
  void finish(ChildProcess& session) { status_ = session.waitForExit(180000); }
  // The last session's scratch folder.
  std::string work() const { return work_->path(); }

  // The ports of the last session by name.
  const std::vector<std::pair<std::string, std::string>>& ports() const { return ports_; }
  // Whether the test itself serves the port of that name (the page's broker).
  bool serves(const std::string& name) const {
    return std::any_of(pagePorts_.begin(), pagePorts_.end(), [&](const auto& port) { return port.first == name; });
  }

  int status() const { return status_; }
  // The page's broker (null when it needs none).
  MosquittoBroker* broker() const { return broker_.get(); }

  // What a session printed, with its folders and ports as a reader's
  // session names them: the top of the tree $PWD, the scratch folder $WORK,
  // a port by its variable (a number of the port's digits, not within a
  // longer number).
  std::string printed(ChildProcess& session) const {
    std::string text = session.all();
    for (const auto& [path, name] : {std::pair{work_->path(), "$WORK"}, std::pair{kSource, "$PWD"}}) {
      for (size_t at = text.find(path); at != std::string::npos; at = text.find(path, at)) {
        text.replace(at, path.size(), name);
      }
    }
    for (const auto& [name, value] : ports_) {
      const std::string variable = "$" + name;
      for (size_t at = text.find(value); at != std::string::npos; at = text.find(value, at)) {
        const size_t end = at + value.size();
        if ((at > 0 && std::isdigit(static_cast<unsigned char>(text[at - 1]))) ||
            (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))) {
          at = end;
          continue;
        }
        text.replace(at, value.size(), variable);
        at += variable.size();
      }
    }
    return text;
  }

  // The logs of the servers the last session started (they log into its folder).
  std::vector<std::filesystem::path> logs() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work_->path())) {
      if (entry.path().extension() == ".log") found.push_back(entry.path());
    }
    return found;
  }

 private:
  std::unique_ptr<MosquittoBroker> broker_;
  std::unique_ptr<ActiveMQBroker> jmsBroker_;
  std::vector<std::string> environment_;
  std::vector<std::pair<std::string, std::string>> pagePorts_;  // the page's own (its broker's)
  std::vector<std::pair<std::string, std::string>> ports_;  // the last session's
  std::unique_ptr<ScratchDirectory> work_;
  int status_ = -1;
};

TEST_P(UserGuidePage, EverySessionPrintsWhatThePageShows) {
  const std::vector<Session> sessions = sessionsOf(GetParam());
  PageRun page(GetParam());
  for (size_t i = 0; i < sessions.size(); ++i) {
    ASSERT_FALSE(sessions[i].shown.info.empty()) << "session " << i + 1 << " shows no output";
    std::unique_ptr<ChildProcess> session = page.run(sessions[i]);
    EXPECT_EQ(page.status(), 0) << "session " << i + 1 << ":\n" << session->all();
    // Under a sanitizer the servers' reports are failures even when the
    // session printed all its lines.
    // A sample runs clean: no warning about its own code either.
    for (const auto& path : page.logs()) {
      const std::string log = readFile(path.string());
      for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                                 "may become a language feature"}) {
        EXPECT_EQ(log.find(report), std::string::npos) << path.string() << ":\n" << log;
      }
    }
    // A session writes only into $WORK: one whose server loaded a Python
    // plug-in finds the byte code of its imports there.
    bool loadedPython = false;
    for (const auto& path : page.logs()) {
      loadedPython = loadedPython || readFile(path.string()).find("Loaded Python plugin") != std::string::npos;
    }
    if (loadedPython) {
      const auto inWork = std::filesystem::recursive_directory_iterator(page.work());
      EXPECT_TRUE(std::any_of(begin(inWork), end(inWork), [](const auto& entry) {
        return entry.path().extension() == ".pyc";
      })) << "session " << i + 1 << " left Python's byte code outside $WORK";
    }
    const std::string printed = page.printed(*session);
    const std::string why = mismatch(sessions[i].shown, printed);
    EXPECT_EQ(why, "") << "session " << i + 1 << " does not print what the page shows:\n"
                       << printed << "--- the page shows (" << sessions[i].shown.info << "):\n"
                       << sessions[i].shown.text;
  }
  EXPECT_GT(sessions.size(), 0u);
}

// Whether a session starts a server on $PORT in the background (with the
// session helpers' serve, or with "&").
bool startsItsServerInTheBackground(const std::string& script) {
  const size_t server = script.find("zavuvivivu -p $PORT");
  if (server == std::string::npos) return false;
  const size_t line = script.rfind('\n', server);
  const size_t start = line == std::string::npos ? 0 : line + 1;
  const std::string head = script.substr(start, server - start);
  return head.find("serve ") != std::string::npos || script.find(" &\n", server) != std::string::npos;
}

// Waits for the end of a session that page.start began, as PageRun::finish
// does: the longest time the session went without printing a line (from
// its start to its first line, between two lines, from its last line to
// its end). A wait that runs out is silent for as long as it waits,
// however fast the steps before it ran.
std::chrono::steady_clock::duration finishNoting(PageRun& page, ChildProcess& session) {
  auto last = std::chrono::steady_clock::now();
  const auto deadline = last + std::chrono::minutes(3);
  std::chrono::steady_clock::duration longest{};
  size_t printed = 0;
  for (bool ended = false; !ended && std::chrono::steady_clock::now() < deadline;) {
    ended = session.waitForExit(20) != -1;
    const auto now = std::chrono::steady_clock::now();
    const size_t lines = session.lines().size();
    if (lines != printed || ended) {
      longest = std::max(longest, now - last);
      last = now;
      printed = lines;
    }
  }
  page.finish(session);
  return longest;
}

// A newcomer who left a server running on the page's port (a session
// stopped half way): each session that starts a server there stops at once
// with that server's error, and injects nothing into the other one nor
// shuts it down.
TEST_P(UserGuidePage, ASessionWhoseServerCannotStartStopsWithItsError) {
  const int port = freePort();
  ChildProcess other(VQ_BUILD_DIR "/engine/server/zavuvivivu", {"-p", std::to_string(port)});
  ASSERT_TRUE(other.waitForLine(", running", 60000)) << other.all();
  PageRun page(GetParam());
  int starting = 0;
  for (const Session& session : sessionsOf(GetParam())) {
    // A session that runs its server in the foreground sees it end anyway.
    if (!startsItsServerInTheBackground(session.script)) continue;
    ++starting;
    std::unique_ptr<ChildProcess> run = page.start(session.script, {{"PORT", port}}, true);
    // No wait ran out, none of its silences lasting as long as its wait
    // for its server (30 seconds): it ends with its server. The steps before
    // the server (a cluster to start) take what the machine's load makes
    // them take.
    EXPECT_LT(finishNoting(page, *run), std::chrono::seconds(25)) << run->all();
    EXPECT_NE(page.status(), 0) << run->all();
    EXPECT_GE(run->find("Failed to initialize zavuvivivu: Error binding socket: Address already in use"), 0)
        << run->all();
  }
  // Nothing reached the other server: no injection, no shutdown.
  EXPECT_LT(other.find("Injected"), 0) << other.all();
  ChildProcess ping(VQ_BUILD_DIR "/tools/opsdesk",
                    {"-p", std::to_string(port), "--pid", std::to_string(other.pid()), "-d"});
  EXPECT_EQ(ping.waitForExit(60000), 0) << ping.all() << other.all();
  other.signal(SIGINT);
  EXPECT_EQ(other.waitForExit(60000), 0) << other.all();
  if (starting == 0) GTEST_SKIP() << "no session starts a server of its own in the background";
}

// The line of a script that stops process pid (SIGSTOP, as Ctrl-Z does)
// and goes on once every thread of it has stopped (or the process has
// ended): kill returns when the signal is queued, and the other threads
// stop only after the one that takes it has run, which a busy machine may
// delay long enough for them to answer one more request.
std::string stopLine(const std::string& pid) {
  return "kill -STOP " + pid + "; while awk '{ sub(/.*\\) /, \"\"); if ($1 !~ /^[TZX]$/) running = 1 } END { exit !running }' /proc/" +
         pid + "/task/*/stat 2>/dev/null; do sleep 0.01; done\n";
}

// The script of a page's first session that starts its server in the
// background and deep pings it, with that server stopped (SIGSTOP, as
// Ctrl-Z does) right after the deep ping, or, with later true, right after
// the first wait_for that follows it; "" when the page has no such
// session, or no such wait_for.
std::string withItsServerStopped(const Page& page, bool later) {
  for (const Session& session : sessionsOf(page)) {
    if (!startsItsServerInTheBackground(session.script)) continue;
    std::string script = session.script;
    const size_t ping = script.find(" -d || exit\n");
    if (ping == std::string::npos || script.rfind("--pid", ping) == std::string::npos) continue;
    const size_t pingEnd = ping + std::string(" -d || exit\n").size();
    if (!later) return script.insert(pingEnd, stopLine("$!"));
    size_t wait = script.find("wait_for ", pingEnd);
    if (wait == std::string::npos) return "";
    const size_t waitEnd = script.find('\n', wait) + 1;
    script.insert(waitEnd, stopLine("$vq_server"));
    return script.insert(pingEnd, "vq_server=$!\n");
  }
  return "";
}

// A newcomer's server stopped with Ctrl-Z (or hung) while the page's session
// runs, once it has answered and once the session has seen its first line:
// every wait of the session ends, so does the session, within its waits
// (WAIT_SECONDS 8, a tool's or curl's 10 s, the stop's few seconds), with a
// status that is not 0 and the reason (the helpers', a tool's, curl's), and
// nothing is left on its ports, without the test's own clean-up.
TEST_P(UserGuidePage, ASessionWhoseServerIsStoppedEndsWithTheReason) {
  int stopped = 0;
  for (const bool later : {false, true}) {
    const std::string script = withItsServerStopped(GetParam(), later);
    if (script.empty()) continue;
    ++stopped;
    PageRun page(GetParam());
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<ChildProcess> run = page.start(script, {}, false, {"WAIT_SECONDS=8"});
    page.finish(*run);
    const std::string stage = later ? "stopped after its first line" : "stopped after its deep ping";
    // Beside the session's waits, its server's start counts (a virtual
    // machine's on the JMS page, which a loaded machine slows most), and the
    // stop of the stopped server and of what it started.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(75)) << stage << ":\n" << run->all();
    EXPECT_NE(page.status(), 0) << stage << ":\n" << run->all();
    EXPECT_TRUE(run->find("stopped (SIGSTOP or Ctrl-Z)") >= 0 || run->find("no answer") >= 0 ||
                run->find("Operation timed out") >= 0)
        << stage << ":\n" << run->all();
    for (const auto& [name, value] : page.ports()) {
      if (page.serves(name) || !answers(std::stoi(value))) continue;
      ADD_FAILURE() << stage << ": the session left something on " << name << ":\n" << run->all();
    }
  }
  if (stopped == 0) GTEST_SKIP() << "no session deep pings a server of its own";
}

// A session that kills its server (kill -9) shows the kill's exit status
// and nothing of bash's own report of the killed job ("... Killed ..."),
// which bash prints when it notices the job's end, at a moment that varies
// from run to run: so each such session runs several times.
TEST_P(UserGuidePage, ASessionThatKillsItsServerPrintsNoJobReport) {
  PageRun page(GetParam());
  int killing = 0;
  for (const Session& session : sessionsOf(GetParam())) {
    if (session.script.find("kill -9") == std::string::npos) continue;
    ++killing;
    for (int round = 0; round < 8; ++round) {
      std::unique_ptr<ChildProcess> run = page.run(session);
      EXPECT_LT(run->find("Killed"), 0) << "round " << round + 1 << ":\n" << run->all();
    }
  }
  if (killing == 0) GTEST_SKIP() << "no session kills its server";
}


// The kinds of port a page's sessions may find taken by another socket
// that never listens, beside the server's own (the test above): a port the
// session's programs listen on cannot be bound, a peer's port (a broker
// that is not there, a cluster node that cannot start) refuses. Each
// session that uses one ends within its time-out, with the error that
// names it or, when it failed before it came to the port, as the page
// shows, and leaves nothing running on its other ports, without the test's
// own clean-up.
struct TakenPortKind {
  const char* name;   // the variable that gives the port
  const char* uses;   // what a session that uses it holds
  const char* error;  // what the session prints then
};

const TakenPortKind kTakenPortKinds[] = {
    {"PORT2", "$PORT2", "Address already in use"},
    {"HTTP_PORT", "$HTTP_PORT", "Address already in use"},
    {"LOOP_PORT", "$LOOP_PORT", "Address already in use"},
    {"ADAPTER_PORT", "$ADAPTER_PORT", "Address already in use"},
    {"MQTT_PORT", "$MQTT_PORT", "Error: Connection refused"},
    {"AMQ_PORT", "$AMQ_PORT", "Connection refused"},
    // The script takes the first node's port from CLUSTER_PORT.
    {"CLUSTER_PORT", "scripts/redis-cluster.sh start",
     "did not start: Could not create server TCP listening socket 127.0.0.1:"},
};

TEST_P(UserGuidePage, ASessionBesideATakenPortEndsWithItsErrorAndLeavesNothingRunning) {
  PageRun page(GetParam());
  int taken = 0;
  for (const TakenPortKind& kind : kTakenPortKinds) {
    for (const Session& session : sessionsOf(GetParam())) {
      if (session.script.find(kind.uses) == std::string::npos) continue;
      ++taken;
      RefusingPort holder;
      const int port = holder.port();
      std::unique_ptr<ChildProcess> run = page.start(session.script, {{kind.name, port}}, false);
      // No wait ran out: none of the session's silences lasts as long as the
      // pages' shortest wait (opsdesk -W 30). The steps before the port (a
      // cluster to start, a server's Java) take what the machine's load
      // makes them take.
      EXPECT_LT(finishNoting(page, *run), std::chrono::seconds(25)) << kind.name << ":\n" << run->all();
      if (page.status() != 0 || mismatch(session.shown, page.printed(*run)) != "") {
        EXPECT_NE(page.status(), 0) << kind.name << ":\n" << run->all();
        EXPECT_GE(run->find(kind.error), 0) << kind.name << ":\n" << run->all();
      }
      for (const auto& [name, value] : page.ports()) {
        if (name == kind.name || page.serves(name) || !answers(std::stoi(value))) continue;
        ADD_FAILURE() << kind.name << " taken: the session left something on " << name << ":\n" << run->all();
        ChildProcess stop(VQ_BUILD_DIR "/tools/opsdesk", {"-p", value, "-s", "left by a session"});
        stop.waitForExit(60000);
      }
    }
  }
  if (taken == 0) GTEST_SKIP() << "no session uses a port of these kinds";
}

// The ways a session's server goes once it has answered its deep ping, as
// a newcomer one step off a page meets them: a configuration that names a
// plug-in class the file has not, a monitor that does not compile, a stop
// from outside while the session waits, a folder the session did not make
// (the server runs on, and nothing comes), a server stopped (SIGSTOP,
// Ctrl-Z) or killed, a broker that takes connections and says nothing, and
// a Ctrl-C while the session waits on any of them. Each session ends,
// within its waits (WAIT_SECONDS 8, a tool's 10 s and the stop's few
// seconds), with a status that is not 0 and the reason, and stops what it
// started, without the test's own clean-up.
struct GoneServerCase {
  const char* name;
  const char* page;
  size_t session;  // of the page, from 0
  std::vector<std::pair<std::string, std::string>> edits;  // text of the script, and what replaces it
  const char* stopAfterFile;  // stopped from outside once this file of $WORK ...
  const char* stopAfterText;  // ... holds this text ("" for none)
  // When to press Ctrl-C: "" never; "ping" once the deep ping has answered;
  // "run:<program>" once the session runs that program and it watches for
  // Ctrl-C; "file:<path>" once that file of $WORK is there.
  const char* interrupt;
  std::vector<std::string> printed;
  bool pauseBroker = false;  // the page's broker stopped (SIGSTOP) before the session
};

// The deep ping of a session's first server, and the same with the server
// stopped, or killed, right after it answered.
const char* const kDeepPing = "$BUILD/tools/opsdesk -p $PORT -W 30 --pid $! --log $WORK/server.log -d || exit\n";
std::pair<std::string, std::string> after(const std::string& line, const std::string& added) { return {line, line + added}; }

const GoneServerCase kGoneServerCases[] = {
    {"a plug-in class the file has not",
     "plugins.md",
     2,
     {{"--config samples/pyplugin/config.yaml", "--config $WORK/textkt.yaml"},
      {". scripts/session.sh\n",
       ". scripts/session.sh\nsed -e \"s#\\${PARENT_DIR}#$PWD/samples/pyplugin#\" -e 's/class: TextKit/class: TextKt/' "
       "samples/pyplugin/config.yaml > $WORK/textkt.yaml\n"}},
     "",
     "",
     "",
     {"Could not find class TextKt"}},
    {"a monitor that does not compile",
     "monitors-and-events.md",
     0,
     {{"--config samples/orders/config.yaml", "--config $WORK/broken.yaml"},
      {". scripts/session.sh\n",
       ". scripts/session.sh\nsed 's/^monitor OrderDesk {/monitor OrderDesk {{/' samples/orders/orders.mon > "
       "$WORK/orders.mon\ncp samples/orders/orders.evt $WORK/\nsed \"s#\\${PARENT_DIR}#$WORK#\" "
       "samples/orders/config.yaml > $WORK/broken.yaml\n"}},
     "",
     "",
     "",
     {"orders.mon"}},
    // Once the deep ping has answered: the server is ready only once its
    // initialization list (the orders too) is in.
    {"a stop from outside", "persistence.md", 0,
     {after("$BUILD/tools/opsdesk -p $PORT -W 30 --pid $! --log $WORK/first.log -d || exit\n",
            "echo answered > $WORK/pinged\n")},
     "pinged", "answered", "",
     {"ended (exit status 0) before this came true: snapshots_reach"}},
    {"a store folder not made", "tables.md", 0, {{"mkdir -p $WORK/stores\n", ""}}, "", "", "",
     {"wait_for: gave up after 8 s waiting for: grep -q ledger persisted"}},
    {"a Ctrl-C while nothing comes", "tables.md", 0, {{"mkdir -p $WORK/stores\n", ""}}, "", "", "ping", {}},
    // The server's end is the session's news, not the page's: the status of
    // its wait says so.
    {"a server killed once its last line came",
     "monitors-and-events.md",
     0,
     {after("wait_for grep -q '^alert o3' $WORK/server.log\n", "kill -9 $!\n")},
     "",
     "",
     "",
     {"Failed to"}},
    {"a server stopped while the session waits for a line",
     "persistence.md",
     0,
     {after("$BUILD/tools/opsdesk -p $PORT -W 30 --pid $! --log $WORK/first.log -d || exit\n", stopLine("$!"))},
     "",
     "",
     "",
     {"is stopped (SIGSTOP or Ctrl-Z)"}},
    {"a server stopped once its last line came",
     "monitors-and-events.md",
     0,
     {after("wait_for grep -q '^alert o3' $WORK/server.log\n", stopLine("$!"))},
     "",
     "",
     "",
     {"no answer came within 10000 ms", "SIGCONT"}},
    // The session's last wait meets a job that cannot end.
    {"a job stopped when the session waits for its end",
     "stream-queries.md",
     0,
     {after("$BUILD/tools/opsdesk -p $PORT -s \"queries done\" || exit\n", "sleep 600 &\n" + stopLine("$!"))},
     "",
     "",
     "",
     {"wait: process", "is stopped (SIGSTOP or Ctrl-Z), so it cannot end"}},
    {"a server stopped before an injection",
     "tables.md",
     0,
     {after(kDeepPing, stopLine("$!"))},
     "",
     "",
     "",
     {"Failed to connect to engine: ", "took the connection but no answer came within 10000 ms"}},
    {"a Ctrl-C while an injection waits on a stopped server",
     "tables.md",
     0,
     {after(kDeepPing, stopLine("$!"))},
     "",
     "",
     "run:feedtool",
     {"feedtool: interrupted"}},
    {"a server stopped before a metrics read",
     "persistence.md",
     0,
     {after("wait_for grep -q '^counted o3' $WORK/first.log\n", stopLine("$!"))},
     "",
     "",
     "",
     {"is stopped (SIGSTOP or Ctrl-Z)"}},
    {"a broker that says nothing", "mqtt.md", 0, {}, "", "", "", {"no broker answers on port"}, true},
    {"a Ctrl-C while the cluster starts", "distributed-tables.md", 0, {}, "", "", "file:redis/node-0/redis.pid", {}},
};

void PrintTo(const GoneServerCase& c, std::ostream* out) { *out << c.name; }

class UserGuideGoneServer : public ::testing::TestWithParam<GoneServerCase> {};

// Whether the session has come to where the case presses Ctrl-C.
bool readyForInterrupt(const std::string& when, ChildProcess& session, const std::string& work) {
  if (when == "ping") return session.find("Deep ping:         SUCCEEDED") >= 0;
  if (when.rfind("run:", 0) == 0) {
    const std::vector<pid_t> tree = treeOf(session.pid());
    return std::any_of(tree.begin(), tree.end(),
                       [&](pid_t pid) { return programOf(pid) == when.substr(4) && catchesSignal(pid, SIGINT); });
  }
  return std::filesystem::exists(work + "/" + when.substr(5));
}

// The ports of the Redis servers a session's cluster start wrote the
// configurations of (under $WORK/redis).
std::vector<int> clusterPorts(const std::string& work) {
  std::vector<int> ports;
  std::error_code error;
  for (const auto& node : std::filesystem::directory_iterator(work + "/redis", error)) {
    std::istringstream config(readFile(node.path().string() + "/redis.conf"));
    for (std::string line; std::getline(config, line);) {
      if (line.rfind("port ", 0) == 0) ports.push_back(std::stoi(line.substr(5)));
    }
  }
  return ports;
}

TEST_P(UserGuideGoneServer, TheSessionEndsWithTheReasonAndLeavesNothingRunning) {
  const GoneServerCase& c = GetParam();
  const Page* page = nullptr;
  for (const Page& candidate : kPages) {
    if (std::string(candidate.name) == c.page) page = &candidate;
  }
  ASSERT_NE(page, nullptr);
  const std::vector<Session> sessions = sessionsOf(*page);
  ASSERT_LT(c.session, sessions.size());
  std::string script = sessions[c.session].script;
  for (const auto& [from, to] : c.edits) {
    const size_t at = script.find(from);
    ASSERT_NE(at, std::string::npos) << from << " is not in:\n" << script;
    script.replace(at, from.size(), to);
  }
  PageRun run(*page);
  if (c.pauseBroker) run.broker()->pause();
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<ChildProcess> session = run.start(script, {}, false, {"WAIT_SECONDS=8"});
  std::string port;
  for (const auto& [name, value] : run.ports()) {
    if (name == "PORT") port = value;
  }
  if (*c.stopAfterText != '\0') {
    const std::string file = run.work() + "/" + c.stopAfterFile;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (readFile(file).find(c.stopAfterText) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (session->waitForExit(50) >= 0) break;
    }
    ChildProcess stop(VQ_BUILD_DIR "/tools/opsdesk", {"-p", port, "-s", "stopped from outside"});
    EXPECT_EQ(stop.waitForExit(60000), 0) << stop.all();
  }
  if (*c.interrupt != '\0') {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!readyForInterrupt(c.interrupt, *session, run.work()) && std::chrono::steady_clock::now() < deadline) {
      ASSERT_LT(session->waitForExit(20), 0) << "the session ended before " << c.interrupt << ":\n" << session->all();
    }
    ASSERT_TRUE(readyForInterrupt(c.interrupt, *session, run.work())) << c.interrupt << ":\n" << session->all();
    interruptTree(session->pid());
  }
  run.finish(*session);
  if (c.pauseBroker) run.broker()->resume();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(45)) << session->all();
  EXPECT_NE(run.status(), 0) << session->all();
  if (*c.interrupt != '\0') {
    EXPECT_EQ(run.status(), 130) << session->all();
  }
  for (const std::string& text : c.printed) EXPECT_GE(session->find(text), 0) << text << ":\n" << session->all();
  EXPECT_LT(session->find("integer expression expected"), 0) << session->all();
  for (const auto& [name, value] : run.ports()) {
    if (run.serves(name) || !answers(std::stoi(value))) continue;
    ADD_FAILURE() << c.name << ": the session left something on " << name << ":\n" << session->all();
    ChildProcess stop(VQ_BUILD_DIR "/tools/opsdesk", {"-p", value, "-s", "left by a session"});
    stop.waitForExit(60000);
  }
  for (const int node : clusterPorts(run.work())) {
    EXPECT_FALSE(answers(node)) << c.name << ": the session left a Redis server on " << node << ":\n" << session->all();
  }
  if (!clusterPorts(run.work()).empty()) {
    ChildProcess stop(kSource + "/scripts/redis-cluster.sh", {"stop", run.work() + "/redis"});
    stop.waitForExit(60000);
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, UserGuideGoneServer, ::testing::ValuesIn(kGoneServerCases),
                         [](const ::testing::TestParamInfo<GoneServerCase>& info) {
                           std::string name;
                           bool upper = true;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             if (*c == ' ' || *c == '-') {
                               upper = true;
                             } else {
                               name += upper ? static_cast<char>(std::toupper(*c)) : *c;
                               upper = false;
                             }
                           }
                           return name;
                         });

INSTANTIATE_TEST_SUITE_P(Docs, UserGuidePage, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<Page>& info) {
                           // "monitors-and-events.md" is MonitorsAndEvents.
                           std::string name;
                           bool upper = true;
                           for (const char* c = info.param.name; *c != '.'; ++c) {
                             if (*c == '-') {
                               upper = true;
                             } else {
                               name += upper ? static_cast<char>(std::toupper(*c)) : *c;
                               upper = false;
                             }
                           }
                           return name;
                         });

// The three ways a page shows a session's output, against what it printed.
TEST(UserGuide, AShownBlockMatchesAsItsInfoStringSays) {
  struct Case {
    const char* info;
    const char* shown;
    const char* printed;
    bool matches;
  };
  const Case cases[] = {
      {"text", "a\nb\n", "a\nb\n", true},
      {"text", "a\nb\n", "b\na\n", false},        // out of order
      {"text", "a\n", "a\nb\n", false},            // a line left out
      {"text", "a\nb\n", "a\n", false},            // a line not printed
      {"text", "a b\n", "x a b\n", false},          // part of a line
      {"text sorted", "a\nb\n", "b\na\n", true},
      {"text sorted", "a\n", "b\na\n", false},
      {"text selection", "a\nc\n", "a\nb\nc\n", true},
      {"text selection", "c\na\n", "a\nb\nc\n", false},  // in order only
      {"text selection", "a b\n", "x a b\n", false},      // whole lines only
      {"text whatever", "a\n", "a\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mismatch({c.info, c.shown}, c.printed).empty(), c.matches)
        << c.info << ": " << c.shown << " against " << c.printed;
  }
}

// The README's first session by script, in a terminal of its own as a
// user's is: Ctrl-C (the interrupt character, which the terminal turns
// into a SIGINT to the script's process group) stops the server, and the
// script ends with the server's exit status, 0, after its "shutdown is
// complete".
TEST(UserGuide, TheServerScriptStoppedWithCtrlCEndsAsItsServerDoes) {
  const std::string port = std::to_string(freePort());
  const std::string script = kSource + "/scripts/run-server.sh";
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl(script.c_str(), script.c_str(), VQ_BUILD_DIR, port.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string output;
  bool interrupted = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{terminal, POLLIN, 0};
    if (::poll(&ready, 1, 200) > 0) {
      char bytes[4096];
      const ssize_t got = ::read(terminal, bytes, sizeof bytes);
      if (got <= 0) break;  // the script and all its children have ended
      output.append(bytes, static_cast<size_t>(got));
    }
    // The script serves once the tick has come and its last tool has
    // ended: the server is its only child, which it waits for.
    if (!interrupted && output.find("got Tick(\"A\",11)") != std::string::npos &&
        childrenOf(pid).size() == 1) {
      ASSERT_EQ(::write(terminal, "\x03", 1), 1);
      interrupted = true;
    }
  }
  // A script that did not end takes its server along (its own session).
  if (!interrupted || std::chrono::steady_clock::now() >= deadline) ::kill(-pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(terminal);
  EXPECT_TRUE(interrupted) << output;
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("shutdown is complete"), std::string::npos) << output;
}

TEST(UserGuide, EveryPageIsRunAndListedInTheReadme) {
  std::set<std::string> run;
  for (const Page& page : kPages) run.insert(page.name);
  const std::string readme = readFile(kSource + "/README.md");
  for (const auto& entry : std::filesystem::directory_iterator(kSource + "/docs")) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".md") continue;
    EXPECT_TRUE(run.count(name)) << name << " is not run by this test";
    EXPECT_NE(readme.find("(docs/" + name + ")"), std::string::npos) << name << " is not in the README's table";
  }
}

}  // namespace
