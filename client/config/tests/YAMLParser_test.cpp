/*
 * Checks how YAML and properties files are loaded, substituted, linked by includes and merged into
 * one configuration, and which error text a refusal gives. A test writes files to a scratch
 * directory, queues their paths on a parser and runs it; the merged data, the lists of loaded
 * files, the recorded log lines or the caught message are then compared. Tests with several
 * failing cases mostly take a fresh parser for each, since queue, properties and configuration
 * live in the parser. The last tests work on text without files, damaged text among it.
 */
#include "config/YAMLParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "ConfigTestData.h"
#include "ConfigTestFiles.h"
#include "DamagedTexts.h"
#include "connectivity/Data_tToString.h"
#include "connectivity/get.h"
#include "logging/tests/RecordingLoggingService.h"

namespace com::veloq {
namespace {

using logging::RecordingLoggingService;
using tarnwell::connectivity::data_t;
using tarnwell::connectivity::Data_tToString;
using tarnwell::connectivity::get;
using tarnwell::connectivity::list_t;
using tarnwell::connectivity::map_t;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Renders data in a short form such as [1,2] or {x:.}, which shows no quotes; where the type
// matters a test checks type() as well.
std::string text(const data_t& value) { return value.apply_visitor(Data_tToString()); }

// Throws on an absent key, so the test fails with the key's name instead of dereferencing end().
// The result refers into the map and is valid only as long as the map holds it.
const data_t& at(const map_t& map, const std::string& key) {
  auto found = map.find(data_t(key));
  if (found == map.end()) throw std::runtime_error("no key " + key);
  return found->second;
}

class YAMLParserTest : public ::testing::Test {
 protected:
  // Loads paths (joined by ':' into one entry when join) and returns the
  // (properties, YAML) files loaded.
  std::pair<std::vector<std::string>, std::vector<std::string>> load(std::vector<std::string> paths) {
    for (std::string& path : paths) parser.configPaths.push_back(path);
    return parser.parseConfiguration(&log);
  }
  // Returns the message of the error that loading throws, or "<no error>" when it succeeds, so
  // success can be checked with the same call.
  std::string errorOf(std::vector<std::string> paths) {
    return testing::errorOf([&] { load(std::move(paths)); });
  }
  const data_t& section(const std::string& key) { return at(parser.configuration, key); }

  ConfigTestFiles files;
  YAMLParser parser;
  // Records down to debug level, because some tests look for lines that start with 7.
  RecordingLoggingService log{logging::LoggingService::DEBUG};
};

// Plain scalars keep the spelling of the file: neither true, 1e3 nor 0x10 is converted, and '2' in
// quotes gives the same text as 2 without them.
TEST_F(YAMLParserTest, ScalarsStayStrings) {
  load({files.write("a.yaml",
                    "# comment\n"
                    "zavuvivivu:\n"
                    "  flag: true\n"
                    "  big: 1e3\n"
                    "  hex: 0x10\n"
                    "  nothing:\n"
                    "  list: [1, '2']\n")});
  const map_t& z = get<map_t>(section("zavuvivivu"));
  EXPECT_EQ(at(z, "flag").type(), trw_string);
  EXPECT_EQ(text(at(z, "flag")), "true");
  EXPECT_EQ(text(at(z, "big")), "1e3");
  EXPECT_EQ(text(at(z, "hex")), "0x10");
  // A key with nothing after it becomes an empty map, not a null or an empty string.
  EXPECT_EQ(at(z, "nothing").type(), trw_map);
  EXPECT_TRUE(get<map_t>(at(z, "nothing")).empty());
  EXPECT_EQ(text(at(z, "list")), "[1,2]");
}

// Repeating zavuvivivu/a is allowed because both files give it the value 1; MergeConflicts shows
// the differing case. Maps are merged at depth, and top-level lists are appended in loading order.
TEST_F(YAMLParserTest, MergesTwoFiles) {
  std::string a = files.write("a.yaml", "zavuvivivu: {a: '1', b: {x: '1'}}\nplugins: [p1, p2]\n");
  std::string b = files.write("b.yaml", "zavuvivivu: {a: '1', b: {x: '1'}, c: '3'}\nplugins: [p3]\nserver: {}\n");
  auto [properties, yaml] = load({a, b});
  EXPECT_TRUE(properties.empty());
  EXPECT_THAT(yaml, ElementsAre(a, b));
  const map_t& z = get<map_t>(section("zavuvivivu"));
  EXPECT_EQ(z.size(), 3u);
  EXPECT_EQ(text(at(z, "c")), "3");
  EXPECT_EQ(text(section("plugins")), "[p1,p2,p3]");
  EXPECT_TRUE(get<map_t>(section("server")).empty());
}

TEST_F(YAMLParserTest, MergeConflicts) {
  struct Case {
    const char* first;
    const char* second;
    const char* error;
  };
  // In the flow map of the last case the second b is the eleventh character of the line, hence
  // column 11. A top-level element has to be a map or list and keep that kind across files; a
  // deeper scalar may repeat only with the same value.
  for (const Case& c : {Case{"zavuvivivu: {a: 1}", "zavuvivivu: {a: 2}",
                             "Redefinition of configuration element zavuvivivu/a in file <2> (first defined in file <1>)"},
                        Case{"x: [1]", "x: {a: 1}", "Inconsistent type map for duplicate top-level configuration element x, expected list in file "},
                        Case{"y: {}", "x: 1", "Content of top-level configuration element x is not a map or list in file "},
                        Case{"x: {}", "- 1", "Configuration is expected to be in a dictionary, not a list, in file "},
                        Case{"x: {}", "just text", "Configuration is expected to be in a dictionary, not a single value, in file "},
                        // The second key's place, as the parser's own errors give theirs.
                        Case{"x: {}", "a: 1\na: 2", "Duplicate key in YAML dictionary: a (in file <2> at line 2, column 1)"},
                        Case{"x: {}", "a: {b: 1, b: 1}",
                             "Duplicate key in YAML dictionary: b (in file <2> at line 1, column 11)"}}) {
    YAMLParser fresh;
    const std::string second = files.write("2.yaml", c.second);
    const std::string first = files.write("1.yaml", c.first);
    // One entry with both paths, split at ':' and loaded from left to right, so the first file is
    // the one that defines.
    fresh.configPaths.push_back(first + ":" + second);
    std::string error = c.error;
    // The paths are not known until the scratch files are written, so the expected text carries
    // three-character marks that are swapped here.
    if (const size_t at = error.find("<2>"); at != std::string::npos) error.replace(at, 3, second);
    if (const size_t at = error.find("<1>"); at != std::string::npos) error.replace(at, 3, first);
    try {
      fresh.parseConfiguration(nullptr);
      ADD_FAILURE() << c.second;
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(error));
    }
  }
}

TEST_F(YAMLParserTest, RefusesWrongSuffixesAndMissingPaths) {
  std::string yml = files.write("c.yml", "x: {}\n");
  // Suffixes are matched exactly: neither .yml nor .YAML stands for .yaml.
  EXPECT_EQ(errorOf({yml}), "Invalid configuration (YAML or Properties) file \"" + yml + "\"");
  std::string upper = files.write("c.YAML", "x: {}\n");
  EXPECT_EQ(errorOf({upper}), "Invalid configuration (YAML or Properties) file \"" + upper + "\"");
  std::string a = files.write("a.yaml", "x: {}\n");
  // Two colons in a row leave an empty path between them, which is reported rather than skipped.
  EXPECT_EQ(errorOf({a + "::" + a}),
            "Failed to load the config file or directory \"\", file or directory doesn't exist");
  EXPECT_THAT(errorOf({files.write("tabs.yaml", "x:\n\ta: 1\n")}),
              HasSubstr("file has tabs instead of spaces used for indents. "));
  EXPECT_THAT(errorOf({files.write("bad.yaml", "x: [1,\n")}), HasSubstr("file is an invalid yaml file. "));
  // An empty entry stays queued after its error, so it comes last.
  EXPECT_EQ(errorOf({""}), "Failed to load the config file \"\", file doesn't exist");
}

// A file in another encoding is refused naming it and the first byte that
// is no UTF-8, instead of being read on as garbled keys and values.
TEST_F(YAMLParserTest, AFileThatIsNotUTF8IsRefusedNamingTheByte) {
  // The offset counts bytes from 0: "serv" takes 0 to 3, so E9 is at 4. C3 at the end lacks its
  // second byte, C0 AF is an overlong form of '/', and ED A0 80 is a surrogate, which UTF-8 does
  // not allow. The UTF-16 text contains NUL bytes, so its length of 8 is given.
  const struct {
    const char* name;
    std::string bytes;
    size_t offset;
  } cases[] = {
      {"latin1key.yaml", "serv\xe9r: {maxConnections: '5'}\n", 4},
      {"latin1value.yaml", "server: {name: caf\xe9}\n", 18},
      {"utf16.yaml", std::string("\xff\xfes\0e\0r\0", 8), 0},
      {"cut.yaml", "x: {a: \xc3", 7},
      {"overlong.yaml", "x: {a: \xc0\xaf}\n", 7},
      {"surrogate.yaml", "x: {a: \xed\xa0\x80}\n", 7},
  };
  for (const auto& c : cases) {
    const std::string path = files.write(c.name, c.bytes);
    const std::string error = errorOf({path});
    EXPECT_THAT(error, HasSubstr("config file " + path + ", it is not UTF-8")) << c.name;
    // The blanks around the number keep 4 from matching a longer number such as 40.
    EXPECT_THAT(error, HasSubstr(" at offset " + std::to_string(c.offset) + " ")) << c.name << ": " << error;
    parser.configPaths.clear();
  }
  // UTF-8 with its byte-order mark, and characters past one byte, are read.
  const std::string good = files.write("good.yaml", "\xef\xbb\xbfx: {name: caf\xc3\xa9 \xf0\x9f\x98\x80}\n");
  EXPECT_EQ(errorOf({good}), "<no error>");
}

TEST_F(YAMLParserTest, PathsToDevicesAndPipesFail) {
  // /dev/zero never ends and a pipe without a writer never opens: reading
  // one whole used up the memory or stalled start-up. Links with the
  // suffixes lead to them, named or included.
  std::filesystem::create_symlink("/dev/zero", files.path("zero.yaml"));
  std::filesystem::create_symlink("/dev/zero", files.path("zero.properties"));
  ASSERT_EQ(mkfifo(files.path("pipe.yaml").c_str(), 0600), 0);
  std::string includer = files.write("includer.yaml", "includes: ['${PARENT_DIR}/zero.properties']\nx: {}\n");
  struct Case {
    std::string path;
    std::string failing;
    std::string from;
  };
  // The error names the link, not its target, and for the includer it names the included path and
  // then the file that asked for it.
  for (const Case& c : {Case{files.path("zero.yaml"), files.path("zero.yaml"), ""},
                        Case{files.path("zero.properties"), files.path("zero.properties"), ""},
                        Case{files.path("pipe.yaml"), files.path("pipe.yaml"), ""},
                        Case{includer, files.dir() + "/zero.properties", ", included by " + includer}}) {
    YAMLParser fresh;
    fresh.configPaths.push_back(c.path);
    EXPECT_EQ(testing::errorOf([&] { fresh.parseConfiguration(nullptr); }),
              "Failed to load the config file \"" + c.failing + "\", it is neither a regular file nor a directory" +
                  c.from)
        << c.path;
  }
}

// An include that is not there is named with the file that asked for it.
TEST_F(YAMLParserTest, AMissingIncludeNamesTheFileThatIncludesIt) {
  // The tag ${PARENT_DIR} has already become the includer's directory when the path is reported.
  std::string includer = files.write("main.yaml", "includes: ['${PARENT_DIR}/gone.yaml']\nx: {}\n");
  EXPECT_EQ(errorOf({includer}), "Failed to load the config file or directory \"" + files.dir() +
                                     "/gone.yaml\", file or directory doesn't exist, included by " + includer);
}

TEST_F(YAMLParserTest, LoadsADirectoryInByteOrder) {
  files.write("d/b.yaml", "order: [b]\n");
  files.write("d/A.yaml", "order: [A]\n");
  files.write("d/z.properties", "p=1\n");
  files.write("d/notes.txt", "hello\n");
  files.write("d/sub/c.yaml", "order: [c]\n");
  files.write("empty/notes.txt", "");
  // A directory gives its files sorted by name, 'A' (65) before 'b' (98), whatever order they were
  // written in. sub/c.yaml is not loaded, as subdirectories are not entered, and a directory with
  // nothing to load brings a message but no error.
  auto [properties, yaml] = load({files.path("d"), files.path("empty")});
  EXPECT_THAT(properties, ElementsAre(files.path("d") + "/z.properties"));
  EXPECT_THAT(yaml, ElementsAre(files.path("d") + "/A.yaml", files.path("d") + "/b.yaml"));
  EXPECT_EQ(text(section("order")), "[A,b]");
  EXPECT_THAT(log.lines, Contains(HasSubstr("7|configuration||Ignoring unsupported configuration file type \"" +
                                            files.path("d") + "/notes.txt\"")));
  EXPECT_THAT(log.lines, Contains(HasSubstr("6|configuration||No supported configuration files (property or yaml) "
                                            "found in the directory \"" + files.path("empty") + "\"")));
}

TEST_F(YAMLParserTest, SubstitutesFromPropertiesFilesAndCommandLine) {
  // Set as if from the command line, this wins over host=ignored in the properties file below.
  parser.setProperty("host=example.org");
  std::string yaml = files.write("a.yaml",
                                 "server:\n"
                                 "  url: http://${host}:${port}/\n"
                                 "  ${key}: here\n"
                                 "  dir: ${PARENT_DIR}\n"
                                 "  logFile: log-${ID}.txt\n");
  // The properties file is named after the YAML file yet still applies to it.
  std::string props = files.write("p.properties", "port=8080\nkey=k1\nhost=ignored\n");
  auto [properties, yamlFiles] = load({yaml, props});
  EXPECT_THAT(properties, ElementsAre(props));
  const map_t& server = get<map_t>(section("server"));
  EXPECT_EQ(text(at(server, "url")), "http://example.org:8080/");
  EXPECT_EQ(text(at(server, "k1")), "here");
  EXPECT_EQ(text(at(server, "dir")), files.dir());
  // An ID tag in logFile is left in place, whereas UndefinedPropertyIsReported shows an unknown
  // tag stopping the load.
  EXPECT_EQ(text(at(server, "logFile")), "log-${ID}.txt");
}

TEST_F(YAMLParserTest, UndefinedPropertyIsReported) {
  std::string yaml = files.write("a.yaml", "server: {url: '${nope}'}\n");
  EXPECT_EQ(errorOf({yaml}), "Replacement tag ${nope} unknown in value \"${nope}\", in file \"" + yaml + "\"");
}

TEST_F(YAMLParserTest, IncludesChain) {
  std::string a = files.write("a.yaml", "includes: ['${PARENT_DIR}/b.yaml']\nlist: [a]\n");
  // c.yaml needs a property from p.properties, which is listed after it, so properties have to be
  // in place before YAML text is substituted.
  std::string b = files.write("b.yaml", "includes: ['${PARENT_DIR}/sub/c.yaml', '${PARENT_DIR}/p.properties']\nlist: [b]\n");
  std::string c = files.write("sub/c.yaml", "list: ['${fromProps}', '${PARENT_DIR}']\n");
  std::string p = files.write("p.properties", "fromProps=c\n");
  auto [properties, yaml] = load({a});
  EXPECT_THAT(yaml, ElementsAre(a, b, c));
  EXPECT_THAT(properties, ElementsAre(p));
  // The last element is the sub directory: ${PARENT_DIR} follows the file it stands in, not the
  // one that was named first.
  EXPECT_EQ(text(section("list")), "[a,b,c," + files.path("sub") + "]");
  // The includes element steers loading only and is taken out of the result.
  EXPECT_EQ(parser.configuration.find(data_t("includes")), parser.configuration.end());
}

// Each key names the file that set it, through folders and includes: an
// entry under a top-level key its own file (the first, when another file
// repeats it), a deeper key its entry's, a top-level key that several
// files add to all of them; a key no file set, none.
TEST_F(YAMLParserTest, EachKeyNamesTheFileThatSetIt) {
  const std::string main = files.write("main.yaml",
                                       "includes: ['${PARENT_DIR}/more/plugins.yaml']\n"
                                       "server: {allowClient: [notacidr]}\n"
                                       "list: [a]\n");
  const std::string plugins = files.write("more/plugins.yaml",
                                          "eplPlugins: {p: {pythonFile: p.py}}\n"
                                          "server: {allowClient: [notacidr], bindAddress: 999.1.1.1}\n");
  const std::string first = files.write("dir/a.yaml", "dynamicChainManagers: {broker: {transport: mqtt}}\nlist: [b]\n");
  const std::string second = files.write("dir/b.yaml", "dynamicChainManagers: {web: {managerConfig: {port: 1}}}\n");
  // main.yaml comes before both the file it includes and the queued directory, so it is the first
  // to set server/allowClient and is named first among the files for list.
  load({main, files.path("dir")});
  // eplPlugins/q exists nowhere and still names plugins.yaml, the sole file that set eplPlugins.
  // The brokerURL key is absent too and takes the file of broker, though dynamicChainManagers as a
  // whole comes from two files.
  const struct {
    const char* keyPath;
    std::string file;
  } cases[] = {
      {"server/allowClient", main},
      {"server/bindAddress", plugins},
      {"eplPlugins/p/pythonFile", plugins},
      {"eplPlugins/q", plugins},
      {"dynamicChainManagers/broker/managerConfig/brokerURL", first},
      {"dynamicChainManagers/web/managerConfig/port", second},
      {"dynamicChainManagers", "one of " + first + ", " + second},
      {"list", "one of " + main + ", " + first},
      {"zavuvivivu/initialization/list", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parser.sources.fileOf(c.keyPath), c.file) << c.keyPath;
    // inFile gives the same answer ready to append to a message, with " in " before it, and stays
    // empty when no file is known.
    EXPECT_EQ(parser.sources.inFile(c.keyPath), c.file.empty() ? "" : " in " + c.file) << c.keyPath;
  }
}

// An include loop is refused naming its files, however each names the
// next (as given on the command line, by its canonical path, or as
// ./b.yaml); a file that two others include is read once.
TEST_F(YAMLParserTest, AnIncludeLoopIsRefusedNamingItsFiles) {
  // a.yaml names b.yaml as given on the command line; b.yaml names a.yaml by
  // its canonical path, a different text for the same file.
  files.write("a.yaml", "includes: ['" + files.path("b.yaml") + "']\nlist: [a]\n");
  files.write("b.yaml", "includes: ['${PARENT_DIR}/a.yaml', '" + files.path("./b.yaml") + "']\nlist: [b]\n");
  // Makes the relative name a.yaml below resolve inside the scratch directory.
  std::filesystem::current_path(files.dir());
  // The message shows canonical paths, so the expected ones are resolved too; the scratch
  // directory may itself lie behind a link.
  const std::string a = std::filesystem::canonical(files.path("a.yaml")).string();
  const std::string b = std::filesystem::canonical(files.path("b.yaml")).string();
  EXPECT_EQ(errorOf({"a.yaml"}), "Configuration includes form a loop: " + a + " includes " + b + " includes " + a);
}

TEST_F(YAMLParserTest, AFileThatIncludesItselfIsRefused) {
  const std::string c = std::filesystem::canonical(files.write("c.yaml", "includes: ['${PARENT_DIR}/c.yaml']\n")).string();
  EXPECT_EQ(errorOf({c}), "Configuration includes form a loop: " + c + " includes " + c);
}

TEST_F(YAMLParserTest, AFileTwoOthersIncludeIsLoadedOnce) {
  files.write("top.yaml", "includes: ['${PARENT_DIR}/left.yaml', '${PARENT_DIR}/right.yaml']\nlist: [top]\n");
  files.write("left.yaml", "includes: ['${PARENT_DIR}/shared.yaml']\nlist: [left]\n");
  files.write("right.yaml", "includes: ['${PARENT_DIR}/shared.yaml']\nlist: [right]\n");
  files.write("shared.yaml", "list: [shared]\n");
  std::filesystem::current_path(files.dir());
  auto [properties, yaml] = load({"top.yaml"});
  EXPECT_EQ(yaml.size(), 4u);
  // The order is level by level: both files that top.yaml includes come before shared.yaml, which
  // they include. A second load of it would show as a second "shared".
  EXPECT_EQ(text(section("list")), "[top,left,right,shared]");
  EXPECT_EQ(parser.configuration.find(data_t("includes")), parser.configuration.end());
}

// Include graphs of every shape: a loop is refused naming its chain
// (directories with a trailing '/'), whichever edge closes it and through
// however many files and directories; shapes without a loop load, a file
// that several include once.
struct IncludeGraph {
  // Becomes part of the test's name, so it has to be unique and made of letters and digits.
  const char* name;
  // Files (name relative to the scratch directory, then YAML), then links
  // (name, target as written).
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::pair<std::string, std::string>> links;
  // What is named on the command line, relative.
  std::string entry;
  // The loop's chain, relative ('/' ending a directory; "<link> -> <file>"
  // for a step an include named through a link); empty when it loads.
  std::vector<std::string> loop;
};

// Shows a failing case by its name instead of the raw bytes GoogleTest would print for the struct.
void PrintTo(const IncludeGraph& graph, std::ostream* out) { *out << graph.name; }

class IncludeGraphTest : public ::testing::TestWithParam<IncludeGraph> {};

// Runs one graph and compares the whole message, so a chain that starts at the wrong file or
// misses a folder fails. A graph with an empty loop has to load without an error.
TEST_P(IncludeGraphTest, EveryLoopIsRefusedNamingItsChain) {
  const IncludeGraph& graph = GetParam();
  ConfigTestFiles files;
  for (const auto& [name, yaml] : graph.files) files.write(name, yaml);
  for (const auto& [name, target] : graph.links) std::filesystem::create_symlink(target, files.path(name));
  YAMLParser parser;
  RecordingLoggingService log{logging::LoggingService::DEBUG};
  parser.configPaths.push_back(files.path(graph.entry));
  const std::string error = testing::errorOf([&] { parser.parseConfiguration(&log); });
  if (graph.loop.empty()) {
    EXPECT_EQ(error, "<no error>");
    return;
  }
  std::string expected = "Configuration includes form a loop: ";
  for (size_t i = 0; i < graph.loop.size(); ++i) {
    std::string step = graph.loop[i];
    std::string link;
    // "link.yaml -> a.yaml" splits into the link link.yaml and the step a.yaml; 4 is the length of
    // the arrow with its blanks.
    if (const size_t arrow = step.find(" -> "); arrow != std::string::npos) {
      link = step.substr(0, arrow);
      step.erase(0, arrow + 4);
    }
    // The slash only marks a directory. It is taken off before the path is resolved and put back
    // after, so the text ends in exactly one.
    const bool folder = !step.empty() && step.back() == '/';
    if (folder) step.pop_back();
    const std::string shown = std::filesystem::canonical(files.path(step)).string() + (folder ? "/" : "");
    // For a step reached through a link, the link's path comes first and the target follows in
    // parentheses. The link is not put through canonical(), which would give the target instead.
    expected += (i == 0 ? "" : " includes ") + (link.empty() ? shown : files.path(link) + " (a link to " + shown + ")");
  }
  EXPECT_EQ(error, expected);
}

// Chains leave out the way into the loop: in DiamondWithABackEdge top.yaml is not part of it, so
// the text starts at b.yaml. A folder counts as a step of its own, and its file follows as
// included by it. One file may close the loop under another name, as in
// CommandLineFileGivenThroughALink, where cur.yaml and l1.yaml are the same. The last three graphs
// reach a file or folder in more than one way without coming back, so they load.
INSTANTIATE_TEST_SUITE_P(
    Shapes, IncludeGraphTest,
    ::testing::Values(
        IncludeGraph{"DiamondWithABackEdge",
                     {{"top.yaml", "includes: ['${PARENT_DIR}/b.yaml', '${PARENT_DIR}/c.yaml']\n"},
                      {"b.yaml", "includes: ['${PARENT_DIR}/c.yaml']\nlist: [b]\n"},
                      {"c.yaml", "includes: ['${PARENT_DIR}/b.yaml']\nlist: [c]\n"}},
                     {},
                     "top.yaml",
                     {"b.yaml", "c.yaml", "b.yaml"}},
        IncludeGraph{"FolderWhoseFileIncludesTheTop",
                     {{"top.yaml", "includes: ['${PARENT_DIR}/d']\n"},
                      {"d/f.yaml", "includes: ['${PARENT_DIR}/../top.yaml']\nlist: [f]\n"}},
                     {},
                     "top.yaml",
                     {"top.yaml", "d/", "d/f.yaml", "top.yaml"}},
        IncludeGraph{"FileIncludingItsOwnFolder",
                     {{"t/top.yaml", "includes: ['${PARENT_DIR}']\nlist: [top]\n"}},
                     {},
                     "t/top.yaml",
                     {"t/top.yaml", "t/", "t/top.yaml"}},
        IncludeGraph{"FolderOnTheCommandLineWhoseFileIncludesIt",
                     {{"t/top.yaml", "includes: ['${PARENT_DIR}']\nlist: [top]\n"}},
                     {},
                     "t",
                     {"t/", "t/top.yaml", "t/"}},
        IncludeGraph{"ThreeFiles",
                     {{"a.yaml", "includes: ['${PARENT_DIR}/b.yaml']\n"},
                      {"b.yaml", "includes: ['${PARENT_DIR}/c.yaml']\n"},
                      {"c.yaml", "includes: ['${PARENT_DIR}/a.yaml']\n"}},
                     {},
                     "a.yaml",
                     {"a.yaml", "b.yaml", "c.yaml", "a.yaml"}},
        IncludeGraph{"BackEdgeThroughTwoFolders",
                     {{"top.yaml", "includes: ['${PARENT_DIR}/d1']\n"},
                      {"d1/a.yaml", "includes: ['${PARENT_DIR}/../d2']\n"},
                      {"d2/b.yaml", "includes: ['${PARENT_DIR}/../d1/a.yaml']\n"}},
                     {},
                     "top.yaml",
                     {"d1/a.yaml", "d2/", "d2/b.yaml", "d1/a.yaml"}},
        IncludeGraph{"LinkToTheIncluder",
                     {{"a.yaml", "includes: ['${PARENT_DIR}/link.yaml']\n"}},
                     {{"link.yaml", "a.yaml"}},
                     "a.yaml",
                     {"a.yaml", "link.yaml -> a.yaml"}},
        // The first step is shown as --config named it.
        IncludeGraph{"CommandLineFileGivenThroughALink",
                     {{"l1.yaml", "includes: ['${PARENT_DIR}/l2.yaml']\n"},
                      {"l2.yaml", "includes: ['${PARENT_DIR}/l1.yaml']\n"}},
                     {{"cur.yaml", "l1.yaml"}},
                     "cur.yaml",
                     {"cur.yaml -> l1.yaml", "l2.yaml", "l1.yaml"}},
        IncludeGraph{"LinkedFolderInTheMiddle",
                     {{"top.yaml", "includes: ['${PARENT_DIR}/via']\n"},
                      {"d/f.yaml", "includes: ['${PARENT_DIR}/../top.yaml']\nlist: [f]\n"}},
                     {{"via", "d"}},
                     "top.yaml",
                     {"top.yaml", "via -> d/", "d/f.yaml", "top.yaml"}},
        IncludeGraph{"Diamond",
                     {{"top.yaml", "includes: ['${PARENT_DIR}/b.yaml', '${PARENT_DIR}/c.yaml']\n"},
                      {"b.yaml", "includes: ['${PARENT_DIR}/d.yaml']\nlist: [b]\n"},
                      {"c.yaml", "includes: ['${PARENT_DIR}/d.yaml', '${PARENT_DIR}/b.yaml']\nlist: [c]\n"},
                      {"d.yaml", "list: [d]\n"}},
                     {},
                     "top.yaml",
                     {}},
        IncludeGraph{"FolderTwoFilesInclude",
                     {{"top.yaml", "includes: ['${PARENT_DIR}/b.yaml', '${PARENT_DIR}/d']\n"},
                      {"b.yaml", "includes: ['${PARENT_DIR}/d']\n"},
                      {"d/x.yaml", "list: [x]\n"}},
                     {},
                     "top.yaml",
                     {}},
        IncludeGraph{"FolderFileIncludingASibling",
                     {{"d/a.yaml", "includes: ['${PARENT_DIR}/b.yaml']\nlist: [a]\n"}, {"d/b.yaml", "list: [b]\n"}},
                     {},
                     "d",
                     {}}),
    [](const ::testing::TestParamInfo<IncludeGraph>& info) { return std::string(info.param.name); });

// A link that leads back to itself is named as the loop it is, not as a
// name of nothing.
TEST_F(YAMLParserTest, ALinkToItselfIsALoopOfLinks) {
  const std::string top = files.write("top.yaml", "includes: ['${PARENT_DIR}/self.yaml']\n");
  // The target is relative and so resolves to the link itself, which the system reports as too
  // many links, not as a missing file.
  std::filesystem::create_symlink("self.yaml", files.path("self.yaml"));
  EXPECT_EQ(errorOf({top}), "Failed to load the config file or directory \"" + files.path("self.yaml") +
                                "\", it is a link that leads back to itself (a loop of links), included by " + top);
}

TEST_F(YAMLParserTest, IncludesNestedTooDeeplyFail) {
  // Writes i0.yaml up to i65.yaml for a limit of 64, which makes 66 files. The last one includes a
  // file that is not written, so the depth error has to come before a missing file is noticed.
  for (int i = 0; i <= YAMLParser::kMaxIncludeDepth + 1; ++i) {
    files.write("i" + std::to_string(i) + ".yaml", "includes: ['${PARENT_DIR}/i" + std::to_string(i + 1) +
                                                       ".yaml']\nx: {}\n");
  }
  EXPECT_THAT(errorOf({files.path("i0.yaml")}), HasSubstr("Configuration includes are nested more than 64 levels deep"));
}

TEST_F(YAMLParserTest, IncludesMustBeAListOfStrings) {
  struct Case {
    const char* yaml;
    const char* error;
  };
  // A key without a value is read as an empty map, so "includes:" alone gives the same message as
  // a filled map.
  for (const Case& c : {Case{"includes: [{a: b}]\n",
                             "Configuration error: includes element must be a string not a map"},
                        Case{"includes: {a: b}\n", "Configuration error: includes must be a list not a map"},
                        Case{"includes:\n", "Configuration error: includes must be a list not a map"}}) {
    YAMLParser fresh;
    fresh.configPaths.push_back(files.write("a.yaml", c.yaml));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(testing::errorOf([&] { fresh.parseConfiguration(nullptr); }), c.error) << c.yaml;
    // Without a logging service the failure is told by the exception alone; nothing may appear on
    // standard error.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.yaml;
  }
}

TEST_F(YAMLParserTest, DeepNestingFailsCleanly) {
  std::string block;
  // Each level is indented by two more blanks, giving 300 nested maps against the limit of 200.
  for (int i = 0; i < 300; ++i) block += std::string(static_cast<size_t>(i) * 2, ' ') + "k:\n";
  EXPECT_THAT(errorOf({files.write("block.yaml", block)}), HasSubstr("is nested more than 200 levels deep"));
  // So many open brackets could exhaust the stack of a recursive reader. Only an ordinary load
  // error is asked for, whichever check notices first.
  std::string flow = "x: " + std::string(100000, '[') + std::string(100000, ']') + "\n";
  EXPECT_THAT(errorOf({files.write("flow.yaml", flow)}), HasSubstr("Failed to load the config file "));
  // An alias inside its own anchor makes a node that contains itself.
  const char* cycles[] = {"x: &a [*a]\n", "x: &a {k: *a}\n", "x: &a {*a : 1}\n"};
  // The cycle runs through a list element, a map value and a map key in turn. Such a node has no
  // bottom, so the depth limit is what ends the walk.
  for (size_t i = 0; i < std::size(cycles); ++i) {
    std::string name = "cycle" + std::to_string(i) + ".yaml";
    EXPECT_THAT(errorOf({files.write(name, cycles[i])}), HasSubstr("is nested more than 200 levels deep")) << cycles[i];
  }
}

TEST_F(YAMLParserTest, AliasExpansionIsBounded) {
  std::string yaml = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  // Each line lists the one before ten times: a holds 10 values, b 100, and h 100,000,000, from a
  // file of less than 400 bytes. The load has to stop on the count of values instead of building
  // them.
  for (char level = 'b'; level <= 'h'; ++level) {
    yaml += std::string(1, level) + ": &" + level + " [";
    for (int i = 0; i < 10; ++i) yaml += std::string(i ? ", *" : "*") + static_cast<char>(level - 1);
    yaml += "]\n";
  }
  EXPECT_THAT(errorOf({files.write("laughs.yaml", yaml)}), HasSubstr("values"));
}

TEST_F(YAMLParserTest, TextExpansionIsBounded) {
  // Taken from the parser's constant, so the expected text follows a changed limit; the two inputs
  // below must still exceed it.
  const std::string limit = "more than " + std::to_string(YAMLParser::kMaxTextPerFile) + " bytes";
  // Aliases of one long scalar: few values, much text.
  std::string aliases = "x:\n  a: &a " + std::string(4096, 'x') + "\n";
  // b repeats 4096 bytes 32 times for 128 KiB, c reaches 4 MiB and d 128 MiB, while d stands for
  // just 32,768 values.
  for (char level = 'b'; level <= 'd'; ++level) {
    aliases += "  " + std::string(1, level) + ": &" + level + " [";
    for (int i = 0; i < 32; ++i) aliases += std::string(i ? ", *" : "*") + static_cast<char>(level - 1);
    aliases += "]\n";
  }
  // One scalar naming a long property many times.
  std::string tags = "x: {v: '";
  for (int i = 0; i < 100; ++i) tags += "${big}";
  tags += "'}\n";
  struct Case {
    const char* name;
    std::string yaml;
  };
  for (const Case& c : {Case{"aliases.yaml", aliases}, Case{"tags.yaml", tags}}) {
    YAMLParser fresh;
    // This is 1 MiB set from outside the file; named 100 times it makes 100 MiB from a few hundred
    // bytes of YAML. The aliases case does not use it.
    fresh.setProperty("big", std::string(size_t{1} << 20, 'y'));
    fresh.configPaths.push_back(files.write(c.name, c.yaml));
    EXPECT_THAT(testing::errorOf([&] { fresh.parseConfiguration(nullptr); }), HasSubstr(limit)) << c.name;
  }
}

TEST_F(YAMLParserTest, SecretsAreMaskedInDebugLines) {
  parser.setProperty("db.password=hunter2");
  load({files.write("a.yaml", "server: {user: admin, password: '${db.password}', nested: [{apiKey: abc123}]}\n")});
  // Masking concerns the log alone: the configuration holds the real password.
  EXPECT_EQ(text(at(get<map_t>(section("server")), "password")), "hunter2");
  EXPECT_THAT(log.lines, Contains(HasSubstr("Parsing configuration with properties: {")));
  EXPECT_THAT(log.lines, Contains(HasSubstr("db.password:****")));
  EXPECT_THAT(log.lines, Contains(HasSubstr("YAML :: Config loaded. Configuration: ")));
  // Goes over every recorded line, since a secret may also show in a line the checks above do not
  // name. abc123 sits under apiKey in a map inside a list.
  for (const std::string& line : log.lines) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    EXPECT_EQ(line.find("abc123"), std::string::npos) << line;
  }
}

TEST(YAMLParserStringTest, ParseStringKnowsOnlyParentDir) {
  ConfigLogger logger(nullptr);
  // Text has no file around it, so ${PARENT_DIR} becomes the current directory, written as a dot.
  EXPECT_EQ(text(YAMLParser::parseString("x: ${PARENT_DIR}", logger)), "{x:.}");
  EXPECT_THROW(YAMLParser::parseString("x: ${PID}", logger), std::runtime_error);
}

TEST(YAMLParserStringTest, EveryCutOrMutationOfValidYamlConvertsOrFailsClearly) {
  // Damaged files reach the conversion as odd node graphs (aliases of
  // unfinished nodes, keys that are collections, nulls anywhere); each must
  // give data or std::runtime_error, never a crash.
  const std::vector<std::string> valid = {
      "a: &x {k: [1, '2', \"\\u00e9\"], ? [c, d] : e}\nb:\n  - *x\n  - {<<: *x, f: ${PARENT_DIR}}\n",
      "s: |\n  text\n---\nl:\n- - n\n  - ~\n- !!str 1\n"};
  // The pieces are mostly YAML's own marks, so damage tends to change the structure and not just a
  // scalar. The NUL is built with a length, as a plain literal would end before it.
  const std::vector<std::string> noise = {"[", "]", "{",  "}",  ": ", "- ", "&x ", "*x",
                                          "? ", "\n", "\t", "'", "\"", "${", std::string(1, '\0')};
  std::vector<std::string> inputs = damagedTexts(valid, noise, 300, true);
  ConfigLogger logger(nullptr);
  for (const std::string& input : inputs) {
    // The returned data is dropped: finishing and throwing std::runtime_error both pass. Another
    // exception type leaves the loop and fails the test.
    try {
      YAMLParser::parseString(input, logger);
    } catch (const std::runtime_error&) {
    }
  }
}

}  // namespace
}  // namespace com::veloq
