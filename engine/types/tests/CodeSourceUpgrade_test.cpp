#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "types/CodeSource.h"
#include "logging/LoggingService.h"
#include "testsupport/LogLineRecorder.h"

namespace com::veloq::zavuvivivu {
namespace {

using Ref = CodeSource::Ref;
namespace fs = std::filesystem;

// Sets (or unsets) an environment variable and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

// A product home in a fresh directory, the rules under test, a log of every
// line; all restored afterwards. The registry must end as it started.
class CodeSourceUpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vq-upgrade-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    home = pattern;
    savedRules = CodeSource::upgradeRules;
    before = CodeSource::countAll();
  }
  void TearDown() override {
    CodeSource::upgradeRules = savedRules;
    fs::remove_all(home);
    EXPECT_EQ(before, CodeSource::countAll());
  }

  void install(const std::string& relative, const std::string& text) {
    fs::create_directories(fs::path(home + "/" + relative).parent_path());
    std::ofstream(home + "/" + relative, std::ios::binary) << text;
  }

  // A source rebuilt from the store: a copy whose manifest names types.
  static Ref stored(const std::string& filename, const std::string& text, std::initializer_list<std::string> types) {
    CodeSource::Manifest manifest;
    for (const std::string& type : types) manifest.add(type);
    return Ref(new CodeSource(CodeSource::VUZEZEZOVUVER, filename, text, manifest));
  }

  static std::vector<std::string> filenames(const std::vector<Ref>& sources) {
    std::vector<std::string> names;
    for (const Ref& s : sources) names.push_back(s->getFilename());
    return names;
  }

  static CodeSource::UpgradeRule appRule() {
    return {"com.app.Main", "lib/app.mon", {{"com.app.P1", "lib/p1.mon"}, {"com.app.P2", "lib/p2.mon"}}, {}, ""};
  }

  // The application's rule in force, its file (with appText) and both
  // prerequisites installed.
  void installApp(const std::string& appText) {
    CodeSource::upgradeRules = {appRule()};
    install("lib/app.mon", appText);
    install("lib/p1.mon", "event P1 {}");
    install("lib/p2.mon", "event P2 {}");
  }

  std::string home;
  ScopedEnv homeEnv{"VELOQ_HOME", std::nullopt};
  ScopedEnv offEnv{"VQ_NO_SOURCEFILE_UPGRADE", std::nullopt};
  testsupport::LogLineRecorder log{logging::LoggingService::DEBUG};
  std::vector<CodeSource::UpgradeRule> savedRules;
  size_t before = 0;
};

TEST_F(CodeSourceUpgradeTest, MissingPrerequisitesCompileBeforeTheReplacementLastListedFirst) {
  ScopedEnv env("VELOQ_HOME", home);
  installApp("monitor Main {} // new");
  Ref old = stored("injected/old-app.mon", "monitor Main {}", {"com.app.Main"});

  std::vector<Ref> order = old->upgrade();
  EXPECT_EQ((std::vector<std::string>{"lib/p2.mon", "lib/p1.mon", "lib/app.mon"}), filenames(order));
  for (const Ref& made : order) {
    EXPECT_EQ(CodeSource::VUZEZEZOVUVER, made->getKind());
    EXPECT_TRUE(made->isUnrestricted());
    EXPECT_GT(made->getUid(), old->getUid());
  }
  EXPECT_STREQ("monitor Main {} // new", order.back()->getContent());
  EXPECT_EQ(std::vector<std::string>{"Upgraded injected/old-app.mon in persistence database from " + home +
                                     "/lib/app.mon"},
            log.linesAt(logging::LoggingService::INFO));

  // With P1 produced by a live source, only P2 is brought in.
  order.clear();
  Ref p1 = stored("p1.mon", "event P1 {}", {"com.app.P1"});
  EXPECT_EQ((std::vector<std::string>{"lib/p2.mon", "lib/app.mon"}), filenames(old->upgrade()));
}

TEST_F(CodeSourceUpgradeTest, StoredCopyIsKeptWhenNothingIsToBeReplaced) {
  ScopedEnv env("VELOQ_HOME", home);
  installApp("monitor Main {}");
  struct Case {
    const char* what;
    std::string text;
    std::string type;
    bool upgradesOff;
  };
  const Case cases[] = {
      {"identical to the installed file", "monitor Main {}", "com.app.Main", false},
      {"no rule names its types", "monitor Other {}", "com.app.Other", false},
      {"upgrades turned off by an empty variable", "monitor Main {} // old", "com.app.Main", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<ScopedEnv> off;
    if (c.upgradesOff) off.emplace("VQ_NO_SOURCEFILE_UPGRADE", "");
    Ref old = stored("old.mon", c.text, {c.type});
    const size_t live = CodeSource::countAll();
    std::vector<Ref> order = old->upgrade();
    ASSERT_EQ(1u, order.size());
    EXPECT_EQ(old.get(), order[0].get());
    EXPECT_EQ(live, CodeSource::countAll());
    EXPECT_TRUE(log.lines().empty());
  }
  // No rules at all turns upgrading off too.
  CodeSource::upgradeRules.clear();
  Ref old = stored("old.mon", "monitor Main {} // old", {"com.app.Main"});
  EXPECT_EQ(old.get(), old->upgrade().at(0).get());
}

TEST_F(CodeSourceUpgradeTest, OnlyTheFirstMatchingRuleApplies) {
  ScopedEnv env("VELOQ_HOME", home);
  CodeSource::upgradeRules = {{"com.app.Other", "lib/other.mon", {}, {}, ""},
                              {"com.app.Main", "lib/first.mon", {}, {}, ""},
                              {"com.app.Main", "lib/second.mon", {}, {}, ""}};
  install("lib/first.mon", "monitor Main {} // first");
  install("lib/second.mon", "monitor Main {} // second");
  Ref old = stored("old.mon", "monitor Main {}", {"com.app.Main"});
  EXPECT_EQ(std::vector<std::string>{"lib/first.mon"}, filenames(old->upgrade()));
}

TEST_F(CodeSourceUpgradeTest, FailuresKeepTheStoredCopyAndReleaseWhatWasMade) {
  struct Case {
    const char* what;
    bool withHome;
    std::vector<std::string> installed;
    std::set<std::string> skipHashes;
    std::string line;
    int level;
  };
  Ref old = stored("old.mon", "monitor Main {}", {"com.app.Main"});
  const std::string debug = "Couldn't upgrade old.mon because we couldn't read file ";
  const Case cases[] = {
      {"no product home", false, {"lib/app.mon"}, {}, "Couldn't upgrade old.mon because we don't have an VELOQ_HOME",
       logging::LoggingService::DEBUG},
      {"installed file missing", true, {}, {}, debug + home + "/lib/app.mon", logging::LoggingService::DEBUG},
      {"prerequisite missing", true, {"lib/app.mon", "lib/p1.mon"}, {}, debug + home + "/lib/p2.mon",
       logging::LoggingService::DEBUG},
      {"digest to be skipped", true, {"lib/app.mon"}, {old->getHash()}, "Skipped upgrade of lib/app.mon. Do it by hand",
       logging::LoggingService::INFO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home + "/lib");
    for (const std::string& file : c.installed) install(file, "// " + file);
    CodeSource::UpgradeRule rule = appRule();
    rule.skipHashes = c.skipHashes;
    rule.skipReason = "Do it by hand";
    CodeSource::upgradeRules = {rule};
    std::optional<ScopedEnv> env;
    if (c.withHome) env.emplace("VELOQ_HOME", home);
    log.clear();
    const size_t live = CodeSource::countAll();

    std::vector<Ref> order = old->upgrade();
    ASSERT_EQ(1u, order.size());
    EXPECT_EQ(old.get(), order[0].get());
    EXPECT_EQ(live, CodeSource::countAll());
    const std::vector<std::string> lines = log.linesAt(c.level);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(c.line, lines.back());
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
