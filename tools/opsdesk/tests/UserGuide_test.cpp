// The user's guide under docs/, run as printed: each page's "sh" blocks run
// in bash from the top of the tree, with BUILD and WORK set to this build
// and a scratch folder, PORT, PORT2, HTTP_PORT, LOOP_PORT and ADAPTER_PORT to free
// ports (and MQTT_PORT to a mosquitto of the test's own for a page that
// needs a broker), and each must print every line
// of the "text" block that follows it; a block whose info string names a
// file ("roz file=samples/...") must be that file as it is, so a page that
// shows a sample shows what its session runs. A page that is not in the
// table is an untested page and fails the listing test.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "MosquittoBroker.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDirectory.h"

namespace {

using com::veloq::zavuvivivu::testsupport::ChildProcess;
using com::veloq::zavuvivivu::testsupport::freePort;
using com::veloq::zavuvivivu::testsupport::MosquittoBroker;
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

// What a page's sessions need beyond a build: a broker the test starts.
enum class Needs { kNothing, kBroker };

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

TEST_P(UserGuidePage, EverySessionPrintsWhatThePageShows) {
  const std::vector<Block> blocks = fencedBlocks(readFile(kSource + "/docs/" + GetParam().name));
  std::unique_ptr<MosquittoBroker> broker;
  std::vector<std::string> environment{"BUILD=" VQ_BUILD_DIR};
  if (GetParam().needs == Needs::kBroker) {
    broker = std::make_unique<MosquittoBroker>();
    const std::string url = broker->plainURL();
    environment.push_back("MQTT_PORT=" + url.substr(url.rfind(':') + 1));
  }
  int sessions = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].info != "sh") continue;
    ++sessions;
    ASSERT_TRUE(i + 1 < blocks.size() && blocks[i + 1].info == "text") << "session " << sessions << " shows no output";
    ScratchDirectory work("vq_guide_");
    std::vector<std::string> env = environment;
    env.push_back("PORT=" + std::to_string(freePort()));
    for (const char* name : {"PORT2", "HTTP_PORT", "LOOP_PORT", "ADAPTER_PORT"}) {
      env.push_back(std::string(name) + "=" + std::to_string(freePort()));
    }
    env.push_back("WORK=" + work.path());
    // A session that fails half way must not leave its server behind.
    ChildProcess session("/bin/bash",
                         {"-c", "trap 'kill $(jobs -p) 2>/dev/null' EXIT\ncd '" + kSource + "' && " + blocks[i].text},
                         env);
    const int status = session.waitForExit(180000);
    EXPECT_EQ(status, 0) << "session " << sessions << ":\n" << session.all();
    // The servers a session starts log into its folder: under a sanitizer
    // their reports are failures even when the session's lines all came.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work.path())) {
      if (entry.path().extension() != ".log") continue;
      const std::string log = readFile(entry.path().string());
      for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
        EXPECT_EQ(log.find(report), std::string::npos) << entry.path().string() << ":\n" << log;
      }
    }
    std::istringstream lines(blocks[i + 1].text);
    std::string line;
    while (std::getline(lines, line)) {
      EXPECT_GE(session.find(line), 0) << "session " << sessions << " did not print: " << line << "\n" << session.all();
    }
  }
  EXPECT_GT(sessions, 0);
}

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
