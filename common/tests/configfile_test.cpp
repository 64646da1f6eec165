#include "vqcommon/vq_configfile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> entriesOf(VQ_ConfigFileCategory* cat) {
  std::vector<std::string> entries;
  for (const char* e = VQ_ConfigFileCategory_GetFirstEntry(cat); e != nullptr;
       e = VQ_ConfigFileCategory_GetNextEntry(cat)) {
    entries.emplace_back(e);
  }
  return entries;
}

// The entries of a category, or nullopt when the configuration lacks it.
std::optional<std::vector<std::string>> category(VQ_ConfigFile* cfg, const char* name) {
  VQ_ConfigFileCategory* cat = VQ_ConfigFile_GetCategory(cfg, name);
  if (cat == nullptr) return std::nullopt;
  std::vector<std::string> entries = entriesOf(cat);
  EXPECT_EQ(VQ_ConfigFileCategory_GetEntryCount(cat), entries.size());
  VQ_ConfigFileCategory_Release(cat);
  return entries;
}

using Entries = std::vector<std::string>;

// Each test runs with HOME, VELOQ_HOME and the working directory pointed at
// fresh temporary directories.
class ConfigFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/configfile_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "work");
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "veloqhome");
    savedCwd_ = fs::current_path();
    saveEnv("HOME", savedHome_);
    saveEnv("VELOQ_HOME", savedVeloqHome_);
    setenv("HOME", home().c_str(), 1);
    unsetenv("VELOQ_HOME");
    fs::current_path(root_ / "work");
  }

  void TearDown() override {
    VQ_ConfigFile_Unload();
    fs::current_path(savedCwd_);
    restoreEnv("HOME", savedHome_);
    restoreEnv("VELOQ_HOME", savedVeloqHome_);
    fs::remove_all(root_);
  }

  std::string home() const { return (root_ / "home").string(); }
  std::string veloqHome() const { return (root_ / "veloqhome").string(); }

  std::string write(const fs::path& path, const std::string& content) {
    fs::path full = path.is_absolute() ? path : root_ / "work" / path;
    std::ofstream(full, std::ios::binary) << content;
    return full.string();
  }

  // Loads content from a file of its own into a private slot.
  VQ_ConfigFile* loadText(const std::string& content) {
    std::string path = write("text.conf", content);
    VQ_ConfigFile* cfg = nullptr;
    EXPECT_STREQ(VQ_ConfigFile_Load(path.c_str(), &cfg), path.c_str());
    return cfg;
  }

  fs::path root_;

 private:
  static void saveEnv(const char* name, std::optional<std::string>& saved) {
    const char* value = getenv(name);
    if (value != nullptr) saved = value;
  }
  static void restoreEnv(const char* name, const std::optional<std::string>& saved) {
    if (saved) {
      setenv(name, saved->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  fs::path savedCwd_;
  std::optional<std::string> savedHome_;
  std::optional<std::string> savedVeloqHome_;
};

TEST_F(ConfigFileTest, CategoriesCollectTheirEntriesInFileOrder) {
  VQ_ConfigFile* cfg = loadText(
      "a=1\n[Server]\nBindAddress=0.0.0.0\n# note\n[Other]\nx\n[Server]\nAllowClient=10.0.0.0/8\nBindAddress=0.0.0.0\n");
  ASSERT_NE(cfg, nullptr);
  EXPECT_EQ(VQ_ConfigFile_GetCategoryCount(cfg), 3u);
  EXPECT_EQ(category(cfg, ""), Entries({"a=1"}));
  EXPECT_EQ(category(cfg, "Server"), Entries({"BindAddress=0.0.0.0", "AllowClient=10.0.0.0/8", "BindAddress=0.0.0.0"}));
  EXPECT_EQ(category(cfg, "Other"), Entries({"x"}));
  EXPECT_EQ(category(cfg, "Missing"), std::nullopt);
  EXPECT_FALSE(VQ_ConfigFile_IsLoaded());  // a private slot leaves the default alone
  VQ_ConfigFile_Release(cfg);
}

TEST_F(ConfigFileTest, EmptyFileHasOnlyTheDefaultCategory) {
  VQ_ConfigFile* cfg = loadText("");
  ASSERT_NE(cfg, nullptr);
  EXPECT_EQ(VQ_ConfigFile_GetCategoryCount(cfg), 1u);
  VQ_ConfigFileCategory* cat = VQ_ConfigFile_GetCategory(cfg, "");
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(VQ_ConfigFileCategory_GetEntryCount(cat), 0u);
  EXPECT_EQ(VQ_ConfigFileCategory_GetFirstEntry(cat), nullptr);
  EXPECT_EQ(VQ_ConfigFileCategory_GetNextEntry(cat), nullptr);
  VQ_ConfigFileCategory_Release(cat);
  VQ_ConfigFile_Release(cfg);
}

struct LineCase {
  const char* name;
  std::string content;
  Entries expected;  // entries of the default category
};

class ConfigFileLineTest : public ConfigFileTest, public testing::WithParamInterface<LineCase> {};

TEST_P(ConfigFileLineTest, ParsesEntry) {
  VQ_ConfigFile* cfg = loadText(GetParam().content);
  ASSERT_NE(cfg, nullptr);
  EXPECT_EQ(category(cfg, ""), GetParam().expected);
  VQ_ConfigFile_Release(cfg);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigFileLineTest,
    testing::Values(
        LineCase{"QuotesDroppedBlanksKept", "key=\"a b\" 'c d'\n", {"key=a b c d"}},
        LineCase{"EachQuoteHidesTheOther", "a=\"it's\" 'say \"hi\"'\n", {"a=it's say \"hi\""}},
        LineCase{"BackslashTakesNextLiterally", "\\n=\\\"x\\\\\\'\n", {"n=\"x\\'"}},
        LineCase{"EmptyLineAddsNothing", "\n\na\n\n", {"a"}},
        LineCase{"BlankLineIsAnEntry", "   \n", {"   "}},
        LineCase{"CarriageReturnKept", "a=1\r\nb=2\r\n", {"a=1\r", "b=2\r"}},
        LineCase{"LastLineWithoutNewline", "a=1\nb=2", {"a=1", "b=2"}},
        LineCase{"OpenQuoteKeepsNewline", "a=\"open\nb='x\n", {"a=open\n", "b=x\n"}},
        LineCase{"QuoteModeEndsWithLine", "a=\"x\nb=y\n", {"a=x\n", "b=y"}},
        LineCase{"BackslashBeforeNewlineKeepsIt", "a\\\nb\n", {"a\n", "b"}},
        LineCase{"BackslashAtEndOfFileDropped", "a=1\\", {"a=1"}},
        LineCase{"OnlyQuotesGiveNothing", "\"\"''\n", {}},
        LineCase{"CommentOnlyAtLineStart", "#c\n  # kept\n#\n", {"  # kept"}},
        LineCase{"ZeroBytesDropped", std::string("a\0b\n\0\n", 6), {"ab"}},
        LineCase{"DuplicatesKept", "x\nx\n", {"x", "x"}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

struct HeaderCase {
  const char* line;
  const char* category;
};

TEST_F(ConfigFileTest, HeaderNames) {
  const HeaderCase cases[] = {
      {"[Name]", "Name"},       {"[Name", "Name"},        {"[ Name ]", " Name"},   {"[Name] trailing", "Name"},
      {"[Name \t\r", "Name"},   {"[a]b]", "a"},           {"[]", ""},               {"[", ""},
      {"[\"q\"]", "\"q\""},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.line);
    VQ_ConfigFile* cfg = loadText(std::string(c.line) + "\nentry\n");
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(category(cfg, c.category), Entries({"entry"}));
    VQ_ConfigFile_Release(cfg);
  }
}

TEST_F(ConfigFileTest, LongLinesAreNeverSplit) {
  std::string value(200000, 'v');
  VQ_ConfigFile* cfg = loadText("[C]\nk=" + value + "\nnext\n");
  ASSERT_NE(cfg, nullptr);
  EXPECT_EQ(category(cfg, "C"), Entries({"k=" + value, "next"}));
  VQ_ConfigFile_Release(cfg);
}

TEST_F(ConfigFileTest, CategoryWalkVisitsEveryCategoryOnce) {
  VQ_ConfigFile* cfg = loadText("d\n[A]\na\n[B]\nb\n");
  ASSERT_NE(cfg, nullptr);
  EXPECT_EQ(VQ_ConfigFile_GetNextCategory(cfg), nullptr);  // no walk started

  std::vector<Entries> seen;
  for (VQ_ConfigFileCategory* cat = VQ_ConfigFile_GetFirstCategory(cfg); cat != nullptr;
       cat = VQ_ConfigFile_GetNextCategory(cfg)) {
    seen.push_back(entriesOf(cat));
    VQ_ConfigFileCategory_Release(cat);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<Entries>{{"a"}, {"b"}, {"d"}}));
  EXPECT_EQ(VQ_ConfigFile_GetNextCategory(cfg), nullptr);

  // A new walk starts from the beginning again.
  VQ_ConfigFileCategory* first = VQ_ConfigFile_GetFirstCategory(cfg);
  EXPECT_NE(first, nullptr);
  VQ_ConfigFileCategory_Release(first);
  VQ_ConfigFile_Release(cfg);
}

TEST_F(ConfigFileTest, EntryWalkStartsWithFirstEntry) {
  VQ_ConfigFile* cfg = loadText("a\nb\n");
  VQ_ConfigFileCategory* cat = VQ_ConfigFile_GetCategory(cfg, "");
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(VQ_ConfigFileCategory_GetNextEntry(cat), nullptr);  // a new handle stands past the end
  EXPECT_STREQ(VQ_ConfigFileCategory_GetFirstEntry(cat), "a");
  EXPECT_STREQ(VQ_ConfigFileCategory_GetNextEntry(cat), "b");
  EXPECT_EQ(VQ_ConfigFileCategory_GetNextEntry(cat), nullptr);
  EXPECT_EQ(VQ_ConfigFileCategory_GetNextEntry(cat), nullptr);
  EXPECT_STREQ(VQ_ConfigFileCategory_GetFirstEntry(cat), "a");
  VQ_ConfigFileCategory_Release(cat);
  VQ_ConfigFile_Release(cfg);
}

// Where the default search finds the file: which files exist, and which of
// HOME and VELOQ_HOME are set.
struct SearchCase {
  const char* name;
  bool inWorkingDir;
  bool inHome;
  bool inVeloqHome;
  bool homeSet;
  bool veloqHomeSet;
  const char* expected;  // "work", "home", "veloqhome" or null for none
};

class ConfigFileSearchTest : public ConfigFileTest, public testing::WithParamInterface<SearchCase> {};

TEST_P(ConfigFileSearchTest, FindsFileInOrder) {
  const SearchCase& c = GetParam();
  if (c.inWorkingDir) write(".veloq.conf", "from=work\n");
  if (c.inHome) write(root_ / "home" / ".veloq.conf", "from=home\n");
  if (c.inVeloqHome) write(root_ / "veloqhome" / ".veloq.conf", "from=veloqhome\n");
  if (!c.homeSet) unsetenv("HOME");
  if (c.veloqHomeSet) setenv("VELOQ_HOME", veloqHome().c_str(), 1);

  const char* name = VQ_ConfigFile_Load(nullptr, nullptr);
  EXPECT_EQ(VQ_ConfigFile_GetLastError(), nullptr);
  if (c.expected == nullptr) {
    EXPECT_EQ(name, nullptr);
    EXPECT_FALSE(VQ_ConfigFile_IsLoaded());
    EXPECT_EQ(VQ_ConfigFile_Get(), nullptr);
    return;
  }
  std::string expectedName = std::string(c.expected) == "work" ? ".veloq.conf"
                             : std::string(c.expected) == "home"
                                 ? home() + "/.veloq.conf"
                                 : veloqHome() + "/.veloq.conf";
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name), expectedName);
  ASSERT_TRUE(VQ_ConfigFile_IsLoaded());
  EXPECT_EQ(category(VQ_ConfigFile_Get(), ""), Entries({std::string("from=") + c.expected}));
}

INSTANTIATE_TEST_SUITE_P(
    Search, ConfigFileSearchTest,
    testing::Values(SearchCase{"WorkingDirFirst", true, true, true, true, true, "work"},
                    SearchCase{"ThenHome", false, true, true, true, true, "home"},
                    SearchCase{"HomeWinsOverVeloqHome", false, false, true, true, true, nullptr},
                    SearchCase{"VeloqHomeWhenHomeUnset", false, true, true, false, true, "veloqhome"},
                    SearchCase{"NeitherVariableSet", false, true, true, false, false, nullptr},
                    SearchCase{"NoFileAnywhere", false, false, false, true, true, nullptr}),
    [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST_F(ConfigFileTest, NamedFileWinsOverDefaultLocations) {
  write(".veloq.conf", "from=work\n");
  write(root_ / "home" / ".veloq.conf", "from=home\n");
  std::string named = write("named.conf", "from=named\n");
  EXPECT_STREQ(VQ_ConfigFile_Load(named.c_str(), nullptr), named.c_str());
  EXPECT_EQ(category(VQ_ConfigFile_Get(), ""), Entries({"from=named"}));
}

TEST_F(ConfigFileTest, NamedFileThatCannotBeOpenedIsAnErrorNotAFallback) {
  write(".veloq.conf", "from=work\n");
  write(root_ / "home" / ".veloq.conf", "from=home\n");
  EXPECT_EQ(VQ_ConfigFile_Load("missing.conf", nullptr), nullptr);
  EXPECT_FALSE(VQ_ConfigFile_IsLoaded());
  ASSERT_NE(VQ_ConfigFile_GetLastError(), nullptr);
  EXPECT_STREQ(VQ_ConfigFile_GetLastError(), "Cannot open configuration file \"missing.conf\": No such file or directory");

  int marker = 0;
  VQ_ConfigFile* cfg = reinterpret_cast<VQ_ConfigFile*>(&marker);  // stale value the load must clear
  EXPECT_EQ(VQ_ConfigFile_Load("missing.conf", &cfg), nullptr);
  EXPECT_EQ(cfg, nullptr);

  // A later successful load clears the error.
  EXPECT_STREQ(VQ_ConfigFile_Load(nullptr, nullptr), ".veloq.conf");
  EXPECT_EQ(VQ_ConfigFile_GetLastError(), nullptr);
}

TEST_F(ConfigFileTest, EmptyNameSearchesDefaultLocations) {
  write(".veloq.conf", "from=work\n");
  EXPECT_STREQ(VQ_ConfigFile_Load("", nullptr), ".veloq.conf");
}

TEST_F(ConfigFileTest, DirectoryIsAReadError) {
  std::string dir = (root_ / "home").string();
  VQ_ConfigFile* cfg = nullptr;
  EXPECT_EQ(VQ_ConfigFile_Load(dir.c_str(), &cfg), nullptr);
  ASSERT_NE(VQ_ConfigFile_GetLastError(), nullptr);
  EXPECT_EQ(std::string(VQ_ConfigFile_GetLastError()), "Error reading configuration file \"" + dir + "\": Is a directory");
  // Whatever was read stays loaded: here nothing but the default category.
  ASSERT_NE(cfg, nullptr);
  EXPECT_EQ(VQ_ConfigFile_GetCategoryCount(cfg), 1u);
  VQ_ConfigFile_Release(cfg);
}

TEST_F(ConfigFileTest, OversizedFileKeepsOnlyCompleteLinesAndFails) {
  std::string line = std::string(1000, 'x') + "\n";  // the limit falls inside a line
  std::string content;
  while (content.size() <= (4u << 20)) content += line;
  std::string path = write("big.conf", content);
  VQ_ConfigFile* cfg = nullptr;
  EXPECT_EQ(VQ_ConfigFile_Load(path.c_str(), &cfg), nullptr);
  ASSERT_NE(VQ_ConfigFile_GetLastError(), nullptr);
  EXPECT_EQ(std::string(VQ_ConfigFile_GetLastError()),
            "Configuration file \"" + path + "\" is larger than 4194304 bytes");
  ASSERT_NE(cfg, nullptr);
  EXPECT_EQ(category(cfg, ""), Entries((4u << 20) / line.size(), std::string(1000, 'x')));
  VQ_ConfigFile_Release(cfg);
}

TEST_F(ConfigFileTest, DefaultConfigurationLoadsOnce) {
  std::string first = write("first.conf", "n=1\n");
  std::string second = write("second.conf", "n=2\n");
  EXPECT_STREQ(VQ_ConfigFile_Load(first.c_str(), nullptr), first.c_str());

  // A private load in between must not change what the default reports.
  VQ_ConfigFile* mine = nullptr;
  EXPECT_STREQ(VQ_ConfigFile_Load(second.c_str(), &mine), second.c_str());
  VQ_ConfigFile_Release(mine);

  EXPECT_STREQ(VQ_ConfigFile_Load(second.c_str(), nullptr), first.c_str());
  EXPECT_EQ(category(VQ_ConfigFile_Get(), ""), Entries({"n=1"}));

  VQ_ConfigFile_Unload();
  EXPECT_FALSE(VQ_ConfigFile_IsLoaded());
  EXPECT_EQ(VQ_ConfigFile_Get(), nullptr);
  VQ_ConfigFile_Unload();  // nothing loaded: no effect

  EXPECT_STREQ(VQ_ConfigFile_Load(second.c_str(), nullptr), second.c_str());
  EXPECT_EQ(category(VQ_ConfigFile_Get(), ""), Entries({"n=2"}));
}

TEST_F(ConfigFileTest, ReleasingTheDefaultEmptiesItsSlot) {
  write(".veloq.conf", "a\n");
  ASSERT_NE(VQ_ConfigFile_Load(nullptr, nullptr), nullptr);
  VQ_ConfigFile_Release(VQ_ConfigFile_Get());
  EXPECT_FALSE(VQ_ConfigFile_IsLoaded());
  VQ_ConfigFile_Release(nullptr);
}

}  // namespace
