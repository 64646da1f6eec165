// The property table of YAMLParser: built-ins, "-D" properties, properties
// files and "${name}" substitution.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "ConfigTestData.h"
#include "ConfigTestFiles.h"
#include "config/TagSubstitution.h"
#include "config/YAMLParser.h"
#include "connectivity/get.h"
#include "logging/tests/RecordingLoggingService.h"

namespace com::veloq {
namespace {

using logging::RecordingLoggingService;
using tarnwell::connectivity::data_t;
using tarnwell::connectivity::get;
using tarnwell::connectivity::map_t;
using ::testing::Contains;
using testing::errorOf;
using ::testing::HasSubstr;

// Looks the name up without adding it, and returns "<absent>" for a missing one, so that an
// undefined property can be told from one with an empty value, as "e=" gives below.
std::string property(YAMLParser& parser, const std::string& name) {
  auto found = parser.properties.find(data_t(name));
  return found == parser.properties.end() ? "<absent>" : get<std::string>(found->second);
}

TEST(ConfigPropertiesTest, BuiltIns) {
  // Both variables are fixed before the parser is made, so the expectations do not depend on the
  // shell that runs the test.
  setenv("VELOQ_HOME", "/opt/veloq", 1);
  unsetenv("VELOQ_WORK");
  YAMLParser parser;
  EXPECT_EQ(property(parser, "$"), "$");
  EXPECT_EQ(property(parser, "PARENT_DIR"), ".");
  EXPECT_EQ(property(parser, "VELOQ_HOME"), "/opt/veloq");
  EXPECT_EQ(property(parser, "VELOQ_WORK"), "<absent>");
  // ID, START_TIME and ROTATION_TIME have their own tag as value, so substitution leaves those
  // tags in the text as they were.
  EXPECT_EQ(property(parser, "ID"), "${ID}");
  EXPECT_EQ(property(parser, "PID"), std::to_string(getpid()));
  EXPECT_EQ(property(parser, "START_TIME"), "${START_TIME}");
  EXPECT_EQ(property(parser, "ROTATION_TIME"), "${ROTATION_TIME}");
  for (const char* name : {"VELOQ_HOME", "VELOQ_WORK", "PARENT_DIR", "$"}) {
    EXPECT_TRUE(YAMLParser::isBuiltinProperty(name));
  }
  // PID is in the table but does not count as built-in here. A properties file that sets it is
  // therefore only logged and ignored, while one that sets VELOQ_WORK fails, even with that
  // variable unset.
  EXPECT_FALSE(YAMLParser::isBuiltinProperty("PID"));
  unsetenv("VELOQ_HOME");
}

TEST(ConfigPropertiesTest, CommandLineProperties) {
  YAMLParser parser;
  // The text is split at its first '=': "k=v=w" gives key "k" and value "v=w". An empty value is
  // accepted, an empty key or a missing '=' is not.
  parser.setProperty("k=v=w");
  parser.setProperty("e=");
  EXPECT_EQ(property(parser, "k"), "v=w");
  EXPECT_EQ(property(parser, "e"), "");
  EXPECT_EQ(errorOf([&] { parser.setProperty("=v"); }), "Cannot set property with empty key");
  EXPECT_EQ(errorOf([&] { parser.setProperty("k"); }), "Properties must be set with -Dkey=value");
  EXPECT_EQ(errorOf([&] { parser.setProperty("PID=1"); }), "Cannot set property PID because it is already defined");
  EXPECT_EQ(errorOf([&] { parser.setProperty("k=x"); }), "Cannot set property k because it is already defined");
  // The refused second definition has left the first value in place.
  EXPECT_EQ(property(parser, "k"), "v=w");
}

// One text and what replaceTags must make of it with the properties set in the test body: a is
// "x", ax is "y" and ref is "${a}".
struct TagCase {
  const char* in;
  const char* out;
};

class ReplaceTagsTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(ReplaceTagsTest, Substitutes) {
  YAMLParser parser;
  // The two-argument form takes key and value apart, so nothing is split at '='. "ax" exists for
  // the nested case: in "${a${a}}" the inner tag gives "x", the outer name becomes "ax", and the
  // result is "y".
  parser.setProperty("a", "x");
  parser.setProperty("ax", "y");
  parser.setProperty("ref", "${a}");
  ConfigLogger logger(nullptr);
  EXPECT_EQ(YAMLParser::replaceTags(GetParam().in, "f.yaml", logger, parser.properties, '$'), GetParam().out);
}

// Replaced text is not scanned again: "${ref}" stops at "${a}", and "${$}{ID}" yields a literal
// "${ID}", which is how a tag is escaped. Characters that form no complete tag stay: in "$${a}}"
// the first '$' has no '{' after it and the last '}' closes nothing, which leaves "$x}".
INSTANTIATE_TEST_SUITE_P(Cases, ReplaceTagsTest,
                         ::testing::Values(TagCase{"${a${a}}", "y"}, TagCase{"${ID}", "${ID}"},
                                         TagCase{"${$}{ID}", "${ID}"}, TagCase{"100$", "100$"},
                                         TagCase{"a}b", "a}b"}, TagCase{"${unclosed", "${unclosed"},
                                         TagCase{"<${a}|${ax}>", "<x|y>"}, TagCase{"${ref}", "${a}"},
                                         TagCase{"$${a}}", "$x}"}));

TEST(ConfigPropertiesTest, UndefinedTagAndChainTags) {
  YAMLParser parser;
  ConfigLogger logger(nullptr);
  // The error quotes the tag and the whole value. The second name argument is reported as a file
  // when the tag character is '$', and as a chain when it is '@'.
  EXPECT_EQ(errorOf([&] { YAMLParser::replaceTags("a ${nope}", "f.yaml", logger, parser.properties, '$'); }),
            "Replacement tag ${nope} unknown in value \"a ${nope}\", in file \"f.yaml\"");
  map_t chain;
  chain.maybe_insert(std::pair<data_t, data_t>(data_t("n"), data_t("7")));
  // Only the given character starts a tag, so with '@' the "${n}" stays as text although n is
  // defined.
  EXPECT_EQ(YAMLParser::replaceTags("@{n}-${n}", "c1", logger, chain, '@'), "7-${n}");
  EXPECT_EQ(errorOf([&] { YAMLParser::replaceTags("@{m}", "c1", logger, chain, '@'); }),
            "Replacement tag @{m} unknown in value \"@{m}\", in chain \"c1\"");
}

std::string repeated(const std::string& piece, size_t count) {
  std::string text;
  // The full size is known in advance, so building a text of megabytes needs no repeated growth.
  text.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(ConfigPropertiesTest, ValuesOfManyTagsAreSubstitutedInOnePass) {
  // Texts of a few megabytes made of tags, side by side or nested: replacing
  // each tag by rewriting the rest of the text made these take minutes.
  constexpr size_t kTags = 500000;
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // In the "nested" case the innermost "${$}" gives "$", which turns the tag around it into "${$}"
  // again, and so on outwards until a single "$" is left.
  const Case cases[] = {
      {"side by side", repeated("${$}", kTags), std::string(kTags, '$')},
      {"named", repeated("<${a}>", kTags), repeated("<x>", kTags)},
      {"nested", repeated("${", kTags) + "$" + repeated("}", kTags), "$"},
      {"nested names", repeated("${a", kTags) + repeated("}", kTags), "x"},
  };
  map_t properties;
  properties.maybe_insert(std::pair<data_t, data_t>(data_t("$"), data_t("$")));
  properties.maybe_insert(std::pair<data_t, data_t>(data_t("a"), data_t("x")));
  // Needed by "nested names": the innermost "${a}" gives "x", so the tag around it reads "${ax}",
  // which gives "x" again at each level up to the outermost.
  properties.maybe_insert(std::pair<data_t, data_t>(data_t("ax"), data_t("x")));
  for (const Case& c : cases) {
    EXPECT_EQ(substituteTags(c.in, "f.yaml", properties, '$', YAMLParser::kMaxTextPerFile), c.out) << c.name;
  }
}

TEST(ConfigPropertiesTest, SubstitutionLimitCountsTheWholeText) {
  map_t properties;
  properties.maybe_insert(std::pair<data_t, data_t>(data_t("a"), data_t("xx")));
  // The limit is inclusive: "${a}-" becomes "xx-", which is 3 bytes, and passes with 3 but fails
  // with 2.
  EXPECT_EQ(substituteTags("${a}-", "f.yaml", properties, '$', 3), "xx-");
  // The text after the tag counts too, and a replacement longer than the
  // whole limit fails at once.
  EXPECT_EQ(errorOf([&] { substituteTags("${a}-", "f.yaml", properties, '$', 2); }),
            "Replacement tags expand a value to more than 2 bytes, in file \"f.yaml\"");
  EXPECT_EQ(errorOf([&] { substituteTags("@{a}", "c", properties, '@', 0); }),
            "Replacement tags expand a value to more than 0 bytes, in chain \"c\"");
}

TEST(ConfigPropertiesTest, ParentDirIsTheCanonicalDirectoryOfTheFile) {
  ConfigTestFiles files;
  std::string real = files.write("real/a.yaml", "");
  // The link gives the file a second path. PARENT_DIR must come out as the directory behind the
  // link, not as the path the caller used.
  std::filesystem::create_directory_symlink(files.path("real"), files.path("link"));
  YAMLParser parser;
  ConfigLogger logger(nullptr);
  EXPECT_EQ(YAMLParser::replaceTags("${PARENT_DIR}/x", files.path("link/a.yaml"), logger, parser.properties, '$'),
            files.path("real") + "/x");
  // A file that does not exist has no canonical directory, so the tag keeps the "." that the table
  // holds for PARENT_DIR.
  EXPECT_EQ(YAMLParser::replaceTags("${PARENT_DIR}", files.path("absent.yaml"), logger, parser.properties, '$'), ".");
}

// GoogleTest makes a new fixture for each test, so the table, the log and the files start fresh.
// Within one test, several load calls add to the same table.
class LoadPropertiesTest : public ::testing::Test {
 protected:
  // The list is taken by value so that a test can pass a braced list, while loadProperties still
  // gets a named vector.
  void load(std::vector<std::string> paths) {
    ConfigLogger logger(&log);
    parser.loadProperties(paths, logger);
  }

  ConfigTestFiles files;
  YAMLParser parser;
  RecordingLoggingService log{logging::LoggingService::DEBUG};
};

TEST_F(LoadPropertiesTest, FirstDefinitionWinsAndEarlierLinesAreSeen) {
  // Set before any file is loaded, so it is the first definition and the file's line for the same
  // key is ignored.
  parser.setProperty("fromCommandLine=cli");
  std::string first = files.write("first.properties",
                                  "base=/srv\n"
                                  "dir=${base}/data\n"
                                  "fromCommandLine=file\n"
                                  "here=${PARENT_DIR}\n"
                                  "PID=1\n");
  // The line "base=/other" is ignored, so "${base}" on the next line is still "/srv". That makes
  // dir "/srv/data", the value it already has, which is why its redefinition is logged at 7 and
  // the one of base at 6.
  std::string second = files.write("second.properties", "base=/other\ndir=${base}/data\nextra=${dir}\n");
  load({first, second});
  EXPECT_EQ(property(parser, "base"), "/srv");
  EXPECT_EQ(property(parser, "dir"), "/srv/data");
  EXPECT_EQ(property(parser, "fromCommandLine"), "cli");
  EXPECT_EQ(property(parser, "here"), files.dir());
  EXPECT_EQ(property(parser, "extra"), "/srv/data");
  EXPECT_THAT(log.lines, Contains(HasSubstr("6|configuration||Configuration properties file has redefined property "
                                            "\"PID\" at line 5")));
  EXPECT_THAT(log.lines, Contains(HasSubstr("6|configuration||Configuration properties file has redefined property "
                                            "\"base\" at line 1 in file \"" + second + "\", ignoring it.")));
  EXPECT_THAT(log.lines, Contains(HasSubstr("7|configuration||Configuration properties file has redefined property "
                                            "\"dir\" with the same value at line 2")));
}

TEST_F(LoadPropertiesTest, PropertyFromADirectoryRedefinedLaterWarns) {
  std::string inDir = files.write("d/a.properties", "x=1\n");
  // Once its path is in directoryFiles, a file counts as coming from a directory. A later
  // redefinition of its property is then logged at 5 instead of the 6 seen in the test above.
  parser.directoryFiles.insert(inDir);
  load({inDir, files.write("b.properties", "x=2\n")});
  EXPECT_THAT(log.lines, Contains(HasSubstr("5|configuration||Configuration properties file has redefined property "
                                            "\"x\" at line 1")));
}

TEST_F(LoadPropertiesTest, Errors) {
  std::string builtin = files.write("builtin.properties", "a=1\nVELOQ_WORK=/x\n");
  unsetenv("VELOQ_WORK");
  EXPECT_EQ(errorOf([&] { load({builtin}); }),
            "Configuration properties file is not allowed to redefine built-in property \"VELOQ_WORK\" at line 2 in "
            "file \"" + builtin + "\".");
  std::string undefined = files.write("undefined.properties", "# c\nb=${later}\nlater=1\n");
  EXPECT_EQ(errorOf([&] { load({undefined}); }),
            "Replacement tag ${later} unknown in value \"${later}\", in file \"" + undefined + "\" at line 2");
}

TEST_F(LoadPropertiesTest, KeysAndValuesAreCheckedAsTheTableKeepsThem) {
  using namespace std::string_literals;
  // The table keeps texts up to a NUL byte, so a key with a NUL byte after a
  // built-in's name would define that built-in.
  unsetenv("VELOQ_WORK");
  // The s suffix makes a std::string of the whole literal; built from a plain char pointer, the
  // text would end at the NUL byte and the case would test nothing.
  std::string builtin = files.write("nul.properties", "a=1\nVELOQ_WORK\0=/x\n"s);
  EXPECT_EQ(errorOf([&] { load({builtin}); }),
            "Configuration properties file is not allowed to redefine built-in property \"VELOQ_WORK\" at line 2 in "
            "file \"" + builtin + "\".");
  EXPECT_EQ(property(parser, "VELOQ_WORK"), "<absent>");
  // A value is compared as it is kept: the same kept text is no redefinition.
  log.lines.clear();
  // Both values are kept as "same", so the second line is logged at 7, as a repeat and not as a
  // changed value.
  load({files.write("values.properties", "v=same\0one\nv=same\0two\n"s)});
  EXPECT_EQ(property(parser, "v"), "same");
  EXPECT_THAT(log.lines, Contains(HasSubstr("7|configuration||Configuration properties file has redefined property "
                                            "\"v\" with the same value at line 2")));
}

TEST_F(LoadPropertiesTest, TextExpansionIsBounded) {
  const std::string limit = "more than " + std::to_string(YAMLParser::kMaxTextPerFile) + " bytes";
  // Each line doubles the one before: the text grows exponentially with the
  // file.
  std::string doubling = "p0=" + std::string(64, 'x') + "\n";
  // Line i holds 64 * 2^i bytes, so p21 alone would take 128 MiB, from a file of well under a
  // kilobyte of tags and names.
  for (int i = 1; i <= 21; ++i) {
    doubling += "p" + std::to_string(i) + "=${p" + std::to_string(i - 1) + "}${p" + std::to_string(i - 1) + "}\n";
  }
  // Each line copies one long property: the text grows by its length a line.
  std::string copies = "big=" + std::string(size_t{1} << 20, 'x') + "\n";
  // No value here is longer than 1 MiB, but the 80 copies add up to 80 MiB. The case fails only if
  // the limit counts all the lines of a file together, and it needs more copies should the limit
  // be raised past that sum.
  for (int i = 0; i < 80; ++i) copies += "c" + std::to_string(i) + "=${big}\n";
  for (const auto& [name, text] :
       {std::pair{"doubling.properties", doubling}, std::pair{"copies.properties", copies}}) {
    // Each text gets a parser of its own, so neither case sees properties or sizes left by the
    // other.
    YAMLParser fresh;
    std::string file = files.write(name, text);
    ConfigLogger quiet(nullptr);
    std::vector<std::string> paths{file};
    EXPECT_THAT(errorOf([&] { fresh.loadProperties(paths, quiet); }), HasSubstr(limit)) << name;
  }
}

TEST_F(LoadPropertiesTest, DashKeyWarns) {
  // The key ends at the first blank, so a YAML list item in a properties file defines "-", and the
  // colon stays in the value.
  load({files.write("dash.properties", "- a: 1\n")});
  EXPECT_THAT(log.lines, Contains(HasSubstr("5|configuration||Properties file has defined key with name '-' at line 1;")));
  EXPECT_EQ(property(parser, "-"), "a: 1");
}

TEST_F(LoadPropertiesTest, SecretValuesAreNotLogged) {
  // Values are masked by the name of their key, whatever the case of its letters, as "Token"
  // shows. The table keeps the real value; only the log line changes.
  load({files.write("s.properties", "db.password=hunter2\napi.Token=abc\nuser=admin\n")});
  EXPECT_EQ(property(parser, "db.password"), "hunter2");
  EXPECT_THAT(log.lines, Contains(HasSubstr("Loaded configuration property: db.password=****")));
  EXPECT_THAT(log.lines, Contains(HasSubstr("Loaded configuration property: api.Token=****")));
  EXPECT_THAT(log.lines, Contains(HasSubstr("Loaded configuration property: user=admin")));
  // Every recorded line is searched, not just the "Loaded" ones, so a value that slips into
  // another message fails too.
  for (const std::string& line : log.lines) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    EXPECT_EQ(line.find("abc"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace com::veloq
