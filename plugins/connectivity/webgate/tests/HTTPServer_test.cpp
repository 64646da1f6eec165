#include "HTTPServer.h"

#include <Poco/InflatingStream.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "StreamException.h"
#include "WebgateHarness.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

namespace ts = com::veloq::zavuvivivu::testsupport;
using testing::TempFolder;
using testing::UsersFile;
using testing::yaml;

// Transports made directly from their configuration, as a chain's creation
// would make them.
struct TransportScope {
  // Parses the text and passes the map to the overload below, so both forms of configuration are
  // built in the same way.
  std::unique_ptr<HTTPServer> make(const std::string& configuration) { return make(yaml(configuration)); }
  // The transport is given a pointer to this scope's host, so the scope has to outlive whatever it
  // makes. Tests declare the scope first, which destroys it last.
  std::unique_ptr<HTTPServer> make(const map_t& configuration) {
    list_t channels;
    // The names given here come back in the log prefix "<connectivity.webgate.web-instance>" that
    // the warning tests expect.
    chainmanagers::ManagedTransportConstructorParameters p("webgate", "web-instance", configuration, &host, "",
                                                           channels, nullptr);
    return std::make_unique<HTTPServer>(p);
  }
  std::string error(const std::string& configuration) { return error(yaml(configuration)); }
  // A transport that can be built is destroyed again at once, as only the outcome matters. Just
  // std::runtime_error and types derived from it are turned into text; another exception leaves
  // the function and fails the test.
  std::string error(const map_t& configuration) {
    try {
      make(configuration);
      return "<none>";
    } catch (const std::runtime_error& e) {
      return e.what();
    }
  }

  // Declared first, so the log is captured before the other members are built and until after they
  // are gone.
  ts::PluginLogScope log{TRW_LOG_DEBUG};
  // Must stay above host, whose initialiser takes its address: members are built in the order of
  // their declaration.
  ts::StandInEnvironment environment;
  ts::SdkChainHost host{&environment};
};

TEST(HTTPServer, RefusesBadConfigurations) {
  TransportScope scope;
  TempFolder folder;
  // The file exists and is readable but holds comments and blank lines alone, so it reaches the
  // check that at least one user was found.
  std::string comments = folder.write("comments", "# nobody\n// here\n\n");
  struct Case {
    std::string yaml;
    // Several unknown keys are reported in one message. In the case with maxRequestByte and
    // responseTimeoutM the order differs from the one written, so the expected text follows the
    // order of the message, not of the YAML.
    std::string expected;
  } cases[] = {
      {"automaticResponses: true", "HTTPServer configuration missing required element - allowedMethods"},
      {"allowedMethods: GET", "HTTPServer missing required configuration element automaticResponses"},
      {"{allowedMethods: '', automaticResponses: true}",
       "HTTPServer configuration allowedMethods must be a string or a list of strings, not \"\""},
      {"{allowedMethods: [], automaticResponses: true}",
       "HTTPServer configuration allowedMethods must be a string or a list of strings, not []"},
      {"{allowedMethods: {a: b}, automaticResponses: true}",
       "HTTPServer configuration allowedMethods must be a string or a list of strings, not {a:b}"},
      {"{allowedMethods: GET, automaticResponses: true, authentication: {authenticationType: basic}}",
       "HTTPServer configuration authentication/authenticationType must be none or HTTP_BASIC, not \"basic\""},
      {"{allowedMethods: GET, automaticResponses: true, authentication: {maxAttempts: 0}}",
       "HTTPServer configuration authentication/maxAttempts must be between 1 and 65535, not \"0\""},
      {"{allowedMethods: GET, automaticResponses: true, authentication: {coolDownSecs: 86401}}",
       "HTTPServer configuration authentication/coolDownSecs must be between 1 and 86400, not \"86401\""},
      {"{allowedMethods: GET, automaticResponses: true, authentication: {extra: 1}}",
       "Unknown configuration element authentication/extra in HTTPServer"},
      {"{allowedMethods: GET, automaticResponses: true, other: 1}",
       "Unknown configuration element other in HTTPServer"},
      {"{allowedMethods: GET, automaticResponses: true, maxRequestByte: 5, responseTimeoutM: 5}",
       "Unknown configuration element responseTimeoutM in HTTPServer; did you mean responseTimeoutMs?; unknown "
       "configuration element maxRequestByte in HTTPServer; did you mean maxRequestBytes?"},
      {"{allowedMethods: GET, automaticResponses: true, responseCompression: IfRequested}",
       "HTTPServer configuration responseCompression can be set to either never or ifRequested, not \"IfRequested\""},
      {"{allowedMethods: GET, automaticResponses: true, maxRequestBytes: -1}",
       "HTTPServer configuration maxRequestBytes cannot be less than 0, not \"-1\""},
      {"{allowedMethods: GET, automaticResponses: true, responseTimeoutMs: -1}",
       "HTTPServer configuration responseTimeoutMs cannot be less than 0, not \"-1\""},
      {"{allowedMethods: GET, automaticResponses: true, authentication: {authenticationType: Http_Basic}}",
       "HTTPServer configuration authentication/authenticationType is specified therefore you must also specify "
       "authentication/allowedUsersFile"},
      {"{allowedMethods: GET, automaticResponses: true, authentication: {authenticationType: HTTP_BASIC, "
       "allowedUsersFile: /no/such}}",
       "HTTPServer configuration authentication/allowedUsersFile - file does not exist /no/such"},
      {"{allowedMethods: GET, automaticResponses: true, authentication: {authenticationType: HTTP_BASIC, "
       "allowedUsersFile: " +
           folder.path() + "}}",
       "HTTPServer configuration authentication/allowedUsersFile - not a file: " + folder.path()},
      {"{allowedMethods: GET, automaticResponses: true, authentication: {authenticationType: HTTP_BASIC, "
       "allowedUsersFile: " +
           comments + "}}",
       "HTTPServer configuration authentication/allowedUsersFile - No valid users were found in " + comments},
  };
  for (const Case& c : cases) EXPECT_EQ(scope.error(c.yaml), c.expected) << c.yaml;
  // The accepted counterpart: a list may hold an empty entry beside a real one, although an empty
  // string alone is refused above; a lower-case method is taken; and 0 is the lowest valid
  // maxRequestBytes, where -1 is refused.
  EXPECT_EQ(scope.error("{allowedMethods: [get, ''], automaticResponses: true, maxRequestBytes: 0}"), "<none>");

  // Built by hand to put a real integer into the list. The refusal for a list entry names the
  // type, "not int", with no comma before it, whereas a number given in place of the list is shown
  // by its value, "not 7".
  map_t numberInList = yaml("automaticResponses: true");
  list_t methods;
  methods.push_back(data_t("GET"));
  methods.push_back(data_t(3L));
  numberInList[data_t("allowedMethods")] = data_t(std::move(methods));
  EXPECT_EQ(scope.error(numberInList),
            "HTTPServer configuration allowedMethods must be a string or a list of strings not int");
  map_t number = yaml("automaticResponses: true");
  number[data_t("allowedMethods")] = data_t(7L);
  EXPECT_EQ(scope.error(number),
            "HTTPServer configuration allowedMethods must be a string or a list of strings, not 7");
}

// A misspelt key is named as such, with the key it is nearest, before a
// required key it was meant to be is found missing.
TEST(HTTPServer, AMisspeltKeyIsNamedBeforeTheKeyItMeantIsFoundMissing) {
  // The first two cases also lack a required key, because the misspelt one stands in its place.
  // Were required keys checked first, the message would say that allowedMethods is missing and not
  // point to the typing error.
  TransportScope scope;
  const struct {
    const char* yaml;
    // The suggestion also covers names that differ in case alone, such as responseTimeoutMS, and
    // for nested keys it repeats the path, as in authentication/coolDownSecs.
    const char* expected;
  } cases[] = {
      {"{allowedMethod: [POST], automaticResponses: true}",
       "Unknown configuration element allowedMethod in HTTPServer; did you mean allowedMethods?"},
      {"{allowedMethods: [POST], automaticResponse: true}",
       "Unknown configuration element automaticResponse in HTTPServer; did you mean automaticResponses?"},
      {"{allowedMethods: [POST], automaticResponses: true, responseTimeoutMS: 5}",
       "Unknown configuration element responseTimeoutMS in HTTPServer; did you mean responseTimeoutMs?"},
      {"{allowedMethods: [POST], automaticResponses: true, maxRequestByte: 5}",
       "Unknown configuration element maxRequestByte in HTTPServer; did you mean maxRequestBytes?"},
      {"{allowedMethods: [POST], automaticResponses: true, authentication: {authenticationtype: HTTP_BASIC}}",
       "Unknown configuration element authentication/authenticationtype in HTTPServer; did you mean "
       "authentication/authenticationType?"},
      {"{allowedMethods: [POST], automaticResponses: true, authentication: {coolDownSec: 5}}",
       "Unknown configuration element authentication/coolDownSec in HTTPServer; did you mean "
       "authentication/coolDownSecs?"},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.error(c.yaml), c.expected) << c.yaml;
}

// The transport's numbers and flag are read as the manager's are: one
// integer of the option's range from end to end, blanks around it allowed,
// or true or false in any case; a refusal keeps the option reader's words
// and adds the value as written.
TEST(HTTPServer, NumbersAndTheFlagAreReadWholeAndARefusalNamesTheValueAsWritten) {
  TransportScope scope;
  struct Case {
    const char* settings;
    // Quoting shows the value exactly as given, blanks included: ' -5' is reported as " -5". For
    // values past the upper bound the message names the bound, so 31536000001 is told "at most
    // 31536000000", one less.
    std::string expected;
  } cases[] = {
      {"maxRequestBytes: ' 2000 '", "<none>"},
      {"maxRequestBytes: '+2000'", "<none>"},
      {"responseTimeoutMs: ' 100'", "<none>"},
      {"authentication: {maxAttempts: ' 5 ', coolDownSecs: '60 '}", "<none>"},
      {"maxRequestBytes: 2000x", "HTTPServer configuration maxRequestBytes must be an integer, not \"2000x\""},
      {"maxRequestBytes: 2000.5", "HTTPServer configuration maxRequestBytes must be an integer, not \"2000.5\""},
      {"maxRequestBytes: '0x10'", "HTTPServer configuration maxRequestBytes must be an integer, not \"0x10\""},
      // Past what 64 bits hold: told the bound, as any integer past it is.
      {"maxRequestBytes: '99999999999999999999'",
       "HTTPServer configuration maxRequestBytes must be at most 9223372036854775807, not \"99999999999999999999\""},
      {"responseTimeoutMs: '99999999999999999999'",
       "HTTPServer configuration responseTimeoutMs must be at most 31536000000, not \"99999999999999999999\""},
      {"responseTimeoutMs: '9223372036854775807'",
       "HTTPServer configuration responseTimeoutMs must be at most 31536000000, not \"9223372036854775807\""},
      {"maxRequestBytes: ' -5'", "HTTPServer configuration maxRequestBytes cannot be less than 0, not \" -5\""},
      {"responseTimeoutMs: 100abc", "HTTPServer configuration responseTimeoutMs must be an integer, not \"100abc\""},
      {"responseTimeoutMs: '31536000001'",
       "HTTPServer configuration responseTimeoutMs must be at most 31536000000, not \"31536000001\""},
      {"authentication: {maxAttempts: 3x}",
       "HTTPServer configuration authentication/maxAttempts must be between 1 and 65535, not \"3x\""},
      {"authentication: {coolDownSecs: ''}",
       "HTTPServer configuration authentication/coolDownSecs must be between 1 and 86400, not \"\""},
      {"automaticResponses: yes-please",
       "HTTPServer configuration automaticResponses must be a boolean, not \"yes-please\""},
      {"automaticResponses: [true]", "HTTPServer configuration automaticResponses must be a boolean, not [true]"},
      {"automaticResponses: 'TRUE'", "<none>"},
      {"responseCompression: [never]",
       "HTTPServer configuration responseCompression must be a string, not [never]"},
      {"authentication: {authenticationType: [none]}",
       "HTTPServer configuration authentication/authenticationType must be none or HTTP_BASIC, not [none]"},
      {"authentication: none", "HTTPServer configuration authentication incorrectly nested map"},
  };
  for (const Case& c : cases) {
    // Each case starts from a complete, valid configuration, so a refusal can come from the
    // setting under test alone.
    map_t config = yaml("{allowedMethods: POST, automaticResponses: false}");
    // Overwrites a key that is already there, which lets a case replace automaticResponses, and
    // adds the key otherwise. Keys and values are copied explicitly out of the temporary map.
    for (auto& [key, value] : yaml(c.settings)) config[key.copy()] = value.copy();
    EXPECT_EQ(scope.error(config), c.expected) << c.settings;
  }
  // From here the values are typed, not text. The refusals then show them without quotes: 2000.5
  // here, against "2000.5" for the text form in the table.
  map_t typed = yaml("{allowedMethods: POST, automaticResponses: true}");
  typed[data_t("maxRequestBytes")] = data_t(2000.5);
  EXPECT_EQ(scope.error(typed), "HTTPServer configuration maxRequestBytes must be an integer, not 2000.5");
  typed[data_t("maxRequestBytes")] = data_t(int64_t{-1});
  EXPECT_EQ(scope.error(typed), "HTTPServer configuration maxRequestBytes cannot be less than 0, not -1");
  // Put back to a valid number, so that the next refusal is caused by the flag alone. An integer 1
  // is not accepted as true.
  typed[data_t("maxRequestBytes")] = data_t(int64_t{2000});
  typed[data_t("automaticResponses")] = data_t(int64_t{1});
  EXPECT_EQ(scope.error(typed), "HTTPServer configuration automaticResponses must be a boolean, not 1");
  typed[data_t("automaticResponses")] = data_t(true);
  // allowedUsersFile is checked for its type even though no authenticationType is given and the
  // file would not be used.
  typed[data_t("authentication")] = data_t(map_t{{data_t("allowedUsersFile"), data_t(int64_t{5})}});
  EXPECT_EQ(scope.error(typed), "HTTPServer configuration authentication/allowedUsersFile must be a string, not 5");
}

// Settings that others leave without effect are taken and said at once.
TEST(HTTPServer, SettingsThatOthersLeaveWithoutEffectAreWarnedOf) {
  const struct {
    const char* settings;
    // An empty list means that the settings must pass without any warning.
    std::vector<std::string> warnings;
  } cases[] = {
      {"{automaticResponses: true, responseTimeoutMs: 100}",
       {"HTTPServer configuration responseTimeoutMs is given but automaticResponses is true: no request waits for a "
        "reply, so it takes no effect"}},
      {"{automaticResponses: false, responseTimeoutMs: 100}", {}},
      {"{automaticResponses: false, authentication: {maxAttempts: 5, coolDownSecs: 60}}",
       {"HTTPServer configuration authentication/maxAttempts is given but authentication/authenticationType is none: "
        "it takes no effect",
        "HTTPServer configuration authentication/coolDownSecs is given but authentication/authenticationType is "
        "none: it takes no effect"}},
      {"{automaticResponses: false, authentication: {authenticationType: none, coolDownSecs: 60}}",
       {"HTTPServer configuration authentication/coolDownSecs is given but authentication/authenticationType is "
        "none: it takes no effect"}},
      {"{automaticResponses: false}", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    // A new scope for each case starts with an empty log, so warnings of earlier cases cannot mix
    // in.
    TransportScope scope;
    map_t config = yaml(c.settings);
    config[data_t("allowedMethods")] = data_t("POST");
    EXPECT_EQ(scope.error(config), "<none>");
    std::vector<std::string> expected;
    for (const std::string& warning : c.warnings) expected.push_back("<connectivity.webgate.web-instance> " + warning);
    // The full list is compared, so the order of the warnings counts and an extra one fails the
    // test.
    EXPECT_EQ(scope.log.at(TRW_LOG_WARN), expected);
  }
}

// A method name outside the standard ones is kept (an extension method is
// lawful) and named at once; the standard ones, in any case, are taken
// without a word.
TEST(HTTPServer, AnAllowedMethodThatIsNoStandardOneIsWarnedOf) {
  TransportScope scope;
  // Of the five names PSOT alone is unknown. post, Get and patch differ from the standard names in
  // case only and must cause no warning, so exactly one line is expected.
  EXPECT_EQ(scope.error("{allowedMethods: [PSOT, post, Get, DELETE, patch], automaticResponses: true}"), "<none>");
  EXPECT_EQ(scope.log.at(TRW_LOG_WARN),
            std::vector<std::string>{
                "<connectivity.webgate.web-instance> HTTPServer configuration allowedMethods names PSOT, which is not "
                "a standard HTTP method (CONNECT, "
                "DELETE, GET, HEAD, OPTIONS, PATCH, POST, PUT, TRACE): kept, and a request of a method the list does "
                "not name is answered 405"});
}

// A line that is not a bcrypt hash is refused with the command that writes
// one.
TEST(HTTPServer, RefusesBadUsersFileLines) {
  // Shared by the two cases whose part after the colon is not a bcrypt hash: one is empty, the
  // other has the prefix of a different hash format.
  const std::string kNotBcrypt =
      "This is not a valid crypted file, it should be generated using htpasswd -B (a line per user: the name, a "
      "colon and a bcrypt hash, as htpasswd -nbB name password prints it)";
  TransportScope scope;
  TempFolder folder;
  const std::string hash = "$2y$04$abcdefghijklmnopqrstuuYDFzVkt7zU6FbkwOtEm25NsTuIRwnG2";
  struct Case {
    // The last case is the accepted one: comment lines, blank lines, CR LF line ends and blanks
    // around the entry are all tolerated as long as one well-formed user remains.
    std::string contents;
    std::string expected;
  } cases[] = {
      {"bob:\n", kNotBcrypt},
      {"bob:$1$abc\n", kNotBcrypt},
      {"bob:" + hash + ":x\n",
       "There are additional \":\" in the uername or password, \":\" cannot be used as part of the username or "
       "password"},
      {"bob\n", "Badly formed user credentials"},
      {"  # comment\r\n// other\r\n\r\n  bob:" + hash + "  \r\n", ""},
  };
  for (const Case& c : cases) {
    // Every case writes the same file name again, so the contents under test are the current
    // case's own.
    std::string file = folder.write("users", c.contents);
    std::string expected =
        c.expected.empty() ? "<none>" : "HTTPServer configuration authentication/allowedUsersFile - " + c.expected;
    EXPECT_EQ(scope.error("{allowedMethods: GET, automaticResponses: true, authentication: {authenticationType: "
                          "HTTP_BASIC, allowedUsersFile: " +
                          file + "}}"),
              expected)
        << c.contents;
  }
}

// The highest q-value wins, names match in any case, and q=0 rules a coding out however many zeros
// follow the point. In "br, deflate;q=0.1, identity;q=0.1" br is not supported and deflate wins
// the tie with identity.
TEST(HTTPServer, NegotiatesTheResponseCodingByQValue) {
  TransportScope scope;
  auto compressing = scope.make("{allowedMethods: GET, automaticResponses: true, responseCompression: ifRequested}");
  auto never = scope.make("{allowedMethods: GET, automaticResponses: true}");
  struct Case {
    const char* accept;
    const char* expected;
    // A warning is due when the client asked for codings and none could be used. An empty header
    // asks for nothing, so it gives identity silently.
    bool warns;
  } cases[] = {
      {"gzip, deflate", "gzip", false},
      {"deflate;q=0.9, gzip;q=0.5", "deflate", false},
      {"gzip;q=0", "identity", true},
      {"gzip;q=0.0", "identity", true},
      {"br", "identity", true},
      {"GZIP", "gzip", false},
      {"", "identity", false},
      {"br, deflate;q=0.1, identity;q=0.1", "deflate", false},
      {"gzip;q=0.000, deflate", "deflate", false},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so the size checked below counts the warnings of this one call.
    scope.log.clear();
    EXPECT_EQ(compressing->getContentEncoding(c.accept), c.expected) << c.accept;
    EXPECT_EQ(scope.log.at(TRW_LOG_WARN).size(), c.warns ? 1u : 0u) << c.accept;
    // The transport without responseCompression answers identity for every header in the table. It
    // is asked after the warnings were counted, so its call cannot disturb that check.
    EXPECT_EQ(never->getContentEncoding(c.accept), "identity") << c.accept;
  }
  // The exception leaves the function and is not turned into identity; over HTTP the same kind of
  // header is answered with 500.
  EXPECT_THROW(compressing->getContentEncoding("gzip;q=high"), std::invalid_argument);
}

TEST(HTTPServer, CompressesPayloadsThatInflateBack) {
  std::string text;
  // The lines repeat after every 97, giving 236900 bytes in all. Such regular text must shrink to
  // less than a quarter, 59225 bytes, under both codings.
  for (int i = 0; i < 30000; ++i) text += "line " + std::to_string(i % 97) + "\n";
  for (SupportedMediaType type : {MEDIA_GZIP, MEDIA_DEFLATE}) {
    std::istringstream plain(text);
    buffer_t compressed = getCompressedPayload(plain, type);
    ASSERT_GT(compressed.size(), 0u);
    EXPECT_LT(compressed.size(), text.size() / 4);
    // The length is passed explicitly because compressed data can contain zero bytes, at which a
    // plain C string would end.
    std::istringstream packed(std::string(reinterpret_cast<const char*>(compressed.data()), compressed.size()));
    // The reader has to match the framing: gzip has its own header and trailer, while the deflate
    // coding is read as a zlib stream, not as raw deflate data.
    Poco::InflatingInputStream inflating(
        packed, type == MEDIA_GZIP ? Poco::InflatingStreamBuf::STREAM_GZIP : Poco::InflatingStreamBuf::STREAM_ZLIB);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string back((std::istreambuf_iterator<char>(inflating)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, text);
  }
  std::istringstream empty("");
  buffer_t nothing = getCompressedPayload(empty, MEDIA_GZIP);
  EXPECT_GT(nothing.size(), 0u);  // the gzip frame of an empty input
}

TEST(HTTPServer, TheMediaTypeTableHasTheFourCodings) {
  const auto& table = mediaTypes();
  // With the size fixed at four, the four lookups below cover the whole table, so an added coding
  // fails here until this test is extended. A missing key would make at() throw.
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table.at("empty"), MEDIA_EMPTY);
  EXPECT_EQ(table.at("identity"), MEDIA_IDENTITY);
  EXPECT_EQ(table.at("gzip"), MEDIA_GZIP);
  EXPECT_EQ(table.at("deflate"), MEDIA_DEFLATE);
  // The same spelling rule that turns the charset of a reply into "utf-8" in its Content-Type
  // header, called here without a transport.
  EXPECT_EQ(HTTPServer::normaliseCharset("UTF8"), "utf-8");
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
