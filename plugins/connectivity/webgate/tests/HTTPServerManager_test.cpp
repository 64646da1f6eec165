/*
 * Builds the web server's manager from many configurations and checks either the exact refusal it
 * throws or what it exposes once made. Refusal cases run through constructionError, which makes a
 * harness and turns the outcome into a string, so a table of configurations can be compared with a
 * table of messages. Configurations come as YAML, whose scalars reach the manager as text, or
 * through withValue, which plants a typed value that YAML text would not give. The remaining tests
 * keep the harness, or the manager itself, and read back addresses, static files, status items,
 * running averages and the host-ready flag.
 */
#include "HTTPServerManager.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "WebgateHarness.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

namespace ts = com::veloq::zavuvivivu::testsupport;
using testing::TempFolder;
using testing::WebgateHarness;

const char kTransport[] = "allowedMethods: POST\nautomaticResponses: true";

std::string constructionError(map_t config) {
  try {
    WebgateHarness harness(std::move(config), testing::yaml(kTransport));
    return "<none>";
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

// The manager's YAML is parsed here, outside the other overload's try block, so text that does not
// parse surfaces as an exception and is not mistaken for a refusal by the manager.
std::string constructionError(const std::string& managerYaml) { return constructionError(testing::yaml(managerYaml)); }

// A configuration from YAML with key set to a value of another kind than text.
map_t withValue(const std::string& managerYaml, const char* key, data_t value) {
  map_t config = testing::yaml(managerYaml);
  config[data_t(key)] = std::move(value);
  return config;
}

// Takes its elements by value and moves them in. They may differ in kind, as in the list of "a"
// and 3 that a bindAddress case needs.
list_t listOf(data_t a, data_t b) {
  list_t list;
  list.push_back(std::move(a));
  list.push_back(std::move(b));
  return list;
}

// Typed values are printed bare in a refusal (not 3), where text is printed in quotes (not "0").
// The first case also holds a static file that does not exist, so its message shows that
// bindAddress is checked before staticFiles. A keepAliveTimeSecs of 1.5 is above the lower bound
// and still refused with that bound, because it is not an integer.
TEST(HTTPServerManager, RefusesValuesOfTheWrongKind) {
  struct Case {
    map_t config;
    std::string expected;
  } cases[] = {
      {withValue("{port: 8080, staticFiles: {/x: {file: /nope, contentType: a/b}}}", "bindAddress", data_t(3L)),
       "HTTPServer manager configuration bindAddress must be a string or a list of strings, not 3"},
      {withValue("{}", "bindAddress", data_t(listOf(data_t("a"), data_t(3L)))),
       "HTTPServer manager configuration bindAddress must be a string or a list of strings not a list of int"},
      {withValue("{}", "staticFiles", data_t(map_t{{data_t("/x"), data_t(3L)}})),
       "HTTPServer manager staticFiles elements must be maps not int"},
      {withValue("{}", "staticFiles", data_t(true)),
       "HTTPServer manager configuration staticFiles must be a map not bool"},
      {withValue("{}", "port", data_t(70000L)),
       "HTTPServer manager configuration port must be between 1 and 65535, not 70000"},
      {withValue("{}", "port", data_t(listOf(data_t(31930L), data_t(1L)))),
       "HTTPServer manager configuration port must be between 1 and 65535, not [31930,1]"},
      {withValue("{}", "tlsKeyFile", data_t(5L)),
       "HTTPServer manager configuration tlsKeyFile must be a string, not 5"},
      {withValue("{}", "concurrentChains", data_t(1L)),
       "HTTPServer manager configuration concurrentChains must be a boolean, not 1"},
      {withValue("{}", "keepAliveTimeSecs", data_t(1.5)),
       "HTTPServer manager configuration keepAliveTimeSecs must be at least 0, not 1.5"},
  };
  // The loop takes each case by non-const reference because its configuration is moved away. The
  // failure output therefore names the expected message, as the configuration is spent by then.
  for (Case& c : cases) EXPECT_EQ(constructionError(std::move(c.config)), c.expected) << c.expected;
}

// Several cases hold two faults, and the message tells which check runs first. A bad bindAddress
// wins over a missing static file, and the missing static file wins over a null port, which gives
// the order bindAddress, staticFiles, port. With tls on, both file options must be present before
// either path is looked at, and the key is looked at before the certificate.
TEST(HTTPServerManager, RefusesBadConfigurationsInTheOrderOfItsChecks) {
  TempFolder folder;
  // A file that really exists carries the cases past the existence check to the later ones, such
  // as the missing contentType. Its path is pasted unquoted into flow YAML, so the folder's path
  // must hold no comma, brace or other character that YAML would read as syntax.
  std::string file = folder.write("index.html", "<p>hi</p>");
  struct Case {
    std::string yaml;
    std::string expected;
  } cases[] = {
      {"{port: 8080, bindAddress: 'a:0', staticFiles: {/x: {file: /nope, contentType: a/b}}}",
       "HTTPServer manager configuration bindAddress port numbers must be in the range 1...65535, not \"a:0\""},
      {"{staticFiles: {/x: {file: /nope, contentType: a/b}}, port: null}",
       "HTTPServer manager staticFiles - file does not exist /nope"},
      {"{staticFiles: [a]}", "HTTPServer manager configuration staticFiles must be a map not list"},
      {"{staticFiles: {/x: 3}}", "HTTPServer manager staticFiles elements must be maps not string"},
      {"{staticFiles: {/x: {file: " + file + "}}}",
       "HTTPServer manager staticFiles elements missing required configuration element contentType"},
      {"{staticFiles: {/x: {file: " + file + ", contentType: a/b, extra: 1}}}",
       "Unknown configuration element extra in HTTPServer manager staticFiles elements"},
      {"{staticFiles: {/x: {file: " + folder.path() + ", contentType: a/b}}}",
       "HTTPServer manager staticFiles - " + folder.path() + " is not a file"},
      {"{port: 0}", "HTTPServer manager configuration port must be between 1 and 65535, not \"0\""},
      {"{maxConnections: 1}", "HTTPServer manager configuration maxConnections must be between 2 and 2147483647, not \"1\""},
      {"{tls: maybe}", "HTTPServer manager configuration tls must be a boolean, not \"maybe\""},
      {"{maxConnection: 4}",
       "Unknown configuration element maxConnection in HTTPServer manager; did you mean maxConnections?"},
      {"{tls: true, tlsKeyFile: " + file + "}",
       "HTTPServer manager configuration tlsKeyFile and tlsCertificateFile must be specified when tls is true"},
      {"{tls: true, tlsKeyFile: /nokey, tlsCertificateFile: /nocert}",
       "HTTPServer manager configuration tlsKeyFile - file does not exist: /nokey"},
      {"{tls: true, tlsKeyFile: " + file + ", tlsCertificateFile: " + folder.path() + "}",
       "HTTPServer manager configuration tlsCertificateFile - not a file: " + folder.path()},
      {"{bindAddress: 'localhost:'}",
       "HTTPServer manager configuration bindAddress port numbers must be in the range 1...65535, not "
       "\"localhost:\""},
  };
  for (const Case& c : cases) EXPECT_EQ(constructionError(c.yaml), c.expected) << c.yaml;
  // tls off: the file options are not looked at.
  EXPECT_EQ(constructionError("{tls: false, tlsKeyFile: /nokey, tlsCertificateFile: /nocert}"), "<none>");
}

// A misspelt key is named as such, before a required key it was meant to be
// is found missing, with the key it is nearest when one is near.
TEST(HTTPServerManager, AMisspeltKeyIsNamedBeforeAnyOtherCheck) {
  // The cases with port 0 would be refused for their range too, so their messages prove that
  // unknown keys are looked for first. A swap (prot) and a wrong case (Port) still find port,
  // while colour is near no key and gets no suggestion. With two slips the parts are joined by ";
  // " and the second begins in lower case.
  const struct {
    const char* yaml;
    const char* expected;
  } cases[] = {
      {"{prot: 8080}", "Unknown configuration element prot in HTTPServer manager; did you mean port?"},
      {"{Port: 8080}", "Unknown configuration element Port in HTTPServer manager; did you mean port?"},
      {"{port: 0, keepAliveTimeSec: 5}",
       "Unknown configuration element keepAliveTimeSec in HTTPServer manager; did you mean keepAliveTimeSecs?"},
      {"{port: 8080, bindAdress: 127.0.0.1}",
       "Unknown configuration element bindAdress in HTTPServer manager; did you mean bindAddress?"},
      {"{port: 8080, colour: blue}", "Unknown configuration element colour in HTTPServer manager"},
      // Every slip at once, each with the key it is nearest.
      {"{port: 0, keepAliveTimeSec: 5, maxConection: 3}",
       "Unknown configuration element keepAliveTimeSec in HTTPServer manager; did you mean keepAliveTimeSecs?; "
       "unknown configuration element maxConection in HTTPServer manager; did you mean maxConnections?"},
  };
  for (const auto& c : cases) EXPECT_EQ(constructionError(c.yaml), c.expected) << c.yaml;
}

// An explicit null counts as a port entry, so it reaches the manager unfilled and is printed as
// {}. The 8080 inside bindAddress does not stand in for it.
TEST(HTTPServerManager, APortIsRequiredEvenWhenEveryBindAddressNamesOne) {
  // The harness fills in a port only when the configuration has none.
  EXPECT_EQ(constructionError("{port: null, bindAddress: 'localhost:8080'}"),
            "HTTPServer manager configuration port must be between 1 and 65535, not {}");
  EXPECT_EQ(constructionError("{port: '8080'}"), "<none>");
}

// Every number of the manager is read whole, as the server's own settings
// are: a value that is not one integer of its range from end to end is
// refused naming the key, what was wrong and the value as written; blanks
// around it are a YAML scalar's.
TEST(HTTPServerManager, NumbersAreReadWholeAndARefusalNamesTheValueAsWritten) {
  // The values sit just outside their ranges or past what an integer type holds.
  // 18446744073709551616 is 2 to the 64th: wrapped to 64 bits it would become 0, which
  // keepAliveTimeSecs accepts, so overflow has to be detected and not merely range-checked
  // afterwards. For a key with just a lower bound, an overflowing value is answered with the upper
  // limit, since "at least 0" would not explain the refusal.
  struct Case {
    const char* key;
    const char* value;
    const char* expected;
  } cases[] = {
      {"port", "abc", "between 1 and 65535"},
      {"port", "31930x", "between 1 and 65535"},
      {"port", "65536", "between 1 and 65535"},
      {"connectionTimeoutSecs", "99999999999999999999", "at most 9223372036854775807"},
      {"keepAliveTimeSecs", "18446744073709551616", "at most 9223372036854775807"},
      {"port", "99999999999999999999", "between 1 and 65535"},
      {"connectionTimeoutSecs", "0", "at least 1"},
      {"requestHeadTimeoutSecs", "-1", "at least 1"},
      {"requestBodyTimeoutSecs", "1.5", "at least 1"},
      {"keepAliveTimeSecs", "1.5", "at least 0"},
      {"keepAliveTimeSecs", "abc", "at least 0"},
      {"keepAliveTimeSecs", "5x", "at least 0"},
      {"keepAliveTimeSecs", "-1", "at least 0"},
      {"maxConnections", "many", "between 2 and 2147483647"},
      {"maxConnections", "0", "between 2 and 2147483647"},
      {"maxConnections", "2147483648", "between 2 and 2147483647"},
      {"maxConnections", "9223372036854775807", "between 2 and 2147483647"},
      {"maxConnections", "18446744073709551616", "between 2 and 2147483647"},
      {"maxConnectionsPerClient", "0", "at least 1"},
      {"maxOpenConnections", "0", "at least 1"},
      {"maxBufferedRequestBytes", "1e9", "at least 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + ": " + c.value);
    // The value is planted as text without passing through YAML, so the manager sees exactly these
    // characters and quotes them back.
    EXPECT_EQ(constructionError(withValue("{}", c.key, data_t(c.value))),
              std::string("HTTPServer manager configuration ") + c.key + " must be " + c.expected + ", not \"" +
                  c.value + "\"");
  }
  // The quotes keep the blanks inside the YAML scalar, so the manager itself has to tolerate them.
  // A leading plus is accepted here as well, unlike in the port of a bindAddress.
  EXPECT_EQ(constructionError("{port: ' 8080 ', keepAliveTimeSecs: ' 5 ', connectionTimeoutSecs: '+30'}"), "<none>");
  EXPECT_EQ(constructionError(withValue("{}", "maxConnections", data_t(4L))), "<none>");
  // One past the largest 32-bit signed integer, given as a number: the same bound applies as for
  // text, but the value appears without quotes.
  EXPECT_EQ(constructionError(withValue("{}", "maxConnections", data_t(int64_t{2147483648}))),
            "HTTPServer manager configuration maxConnections must be between 2 and 2147483647, not 2147483648");
}

// A port of -1 marks an address that names none. Order and duplicates are kept: [x:2, x:2] gives
// two equal entries.
TEST(HTTPServerManager, ParsesBindAddressesInOrder) {
  using Addresses = std::vector<std::pair<std::string, int64_t>>;
  // The text after a single colon is the port, so '+80', which has no colon, is wholly a host, and
  // ':8080' is a port without a host. '::1' has more than one colon and is taken whole as an IPv6
  // address; brackets are needed to add a port to it and are stripped from the result.
  struct Case {
    std::string yaml;
    Addresses expected;
  } cases[] = {
      {"localhost:8080", {{"localhost", 8080}}},
      {"localhost", {{"localhost", -1}}},
      {"[a:1, b]", {{"a", 1}, {"b", -1}}},
      {"''", {}},
      {"'+80'", {{"+80", -1}}},
      {"':8080'", {{"", 8080}}},
      {"[x:2, x:2]", {{"x", 2}, {"x", 2}}},
      {"'[::1]:8080'", {{"::1", 8080}}},
      {"'::1'", {{"::1", -1}}},
      {"'[::1]'", {{"::1", -1}}},
  };
  for (const Case& c : cases) {
    // Unquoted localhost:8080 stays one scalar because no blank follows its colon. The bracketed
    // addresses are quoted since YAML would otherwise start a list at the [.
    WebgateHarness harness("bindAddress: " + c.yaml, kTransport);
    EXPECT_EQ(harness.manager->getBindAddresses(), c.expected) << c.yaml;
  }
  // A port is read whole, and a refusal gives the bound, then the address
  // as written.
  for (const std::string bad : {"a:0", "a:65536", "a: 80", "a:80 ", "a:80x", "a:-1", "a:+80", "a:", "a:0x50",
                                "[::1]:", "[::1]:80x"}) {
    // The quotes preserve the trailing blank of "a:80 " and keep "a: 80" from being read as a
    // mapping. Blanks and signs that a plain number setting tolerates are refused here.
    EXPECT_EQ(constructionError("{bindAddress: '" + bad + "'}"),
              "HTTPServer manager configuration bindAddress port numbers must be in the range 1...65535, not \"" + bad +
                  "\"")
        << bad;
  }
  // These faults lie in the host part, so the message gives a reason in place of the port range,
  // even where the port, as in [x]:80, is fine.
  for (const auto& [bad, why] : std::vector<std::pair<std::string, std::string>>{
           {"[::1", "its IPv6 address has no closing ]"},
           {"[x]:80", "what stands between [ and ] is no IPv6 address"},
           {"a:b:80", "it has more than one colon and is no IPv6 address (give [address]:port for one with a port)"}}) {
    EXPECT_EQ(constructionError("{bindAddress: '" + bad + "'}"),
              "HTTPServer manager configuration bindAddress \"" + bad + "\" cannot be used: " + why)
        << bad;
  }
}

TEST(HTTPServerManager, ReadsStaticFilesWithAndWithoutACharset) {
  TempFolder folder;
  std::string file = folder.write("a.txt", "A");
  std::string link = folder.path() + "/link.txt";
  // The link must exist before the harness is built, because construction checks that each static
  // file is there. A link to a regular file passes that check.
  ASSERT_TRUE(testing::runCommand("ln -s " + file + " " + link));
  WebgateHarness harness("staticFiles: {/a: {file: " + file +
                             ", contentType: text/plain, charset: utf-8}, /l: {file: " + link +
                             ", contentType: text/plain}}",
                         kTransport);
  const auto& files = harness.manager->getStaticFiles();
  ASSERT_EQ(files.size(), 2u);
  // The path is kept as it was configured.
  EXPECT_EQ(files.at("/a").file, file);
  EXPECT_EQ(files.at("/a").charset, "utf-8");
  // Leaving out charset is no error, whereas leaving out contentType is refused.
  EXPECT_EQ(files.at("/l").charset, "");
}

// The manager is constructed directly here, so that the test chooses the chain definitions handed
// to it. Zero and two definitions are the counts on either side of the one allowed.
TEST(HTTPServerManager, RequiresExactlyOneChainDefinition) {
  ts::PluginLogScope log;
  ts::StandInEnvironment environment;
  // The host is given a pointer to the environment, so the environment is declared first and
  // destroyed after it.
  ts::SdkChainHost host(&environment);
  map_t config = testing::yaml("port: 8080");
  list_t chain;
  chain.push_back(data_t(map_t{{data_t("hostEnd"), data_t(map_t())}}));
  chain.push_back(data_t(map_t{{data_t("webgate"), data_t(testing::yaml(kTransport))}}));
  map_t none;
  // Each definition gets its own copy of the chain, which leaves the original list usable for the
  // second one.
  map_t two{{data_t("a"), data_t(chain.copy())}, {data_t("b"), data_t(chain.copy())}};
  for (const map_t* definitions : {&none, &two}) {
    try {
      HTTPServerManager manager(
          chainmanagers::ChainManagerConstructorParameters(config, "m", "webgate", &host, *definitions, nullptr));
      // Without this, a constructor that did not throw would skip the catch block and the test
      // would pass with nothing checked.
      ADD_FAILURE() << "made";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(),
                   "This manager only supports a single chain definition, but there was not exactly one specified.");
    }
  }
}

// The harness is neither started nor made ready here, so these are the values published by
// construction alone.
TEST(HTTPServerManager, PublishesItsStatusItems) {
  WebgateHarness harness("", kTransport);
  EXPECT_EQ(harness.status(".status"), "STARTING");
  EXPECT_EQ(harness.status(".KPIs"),
            "web.eventsTowardsHost,web.failedRequests,web.staticFileRequests,web.authenticationFailures,"
            "web.requestSizeEWMAShortBytes,web.requestSizeEWMALongBytes,web.responseSizeEWMAShortBytes,"
            "web.responseSizeEWMALongBytes,web.requestSizeMaxInLastHourBytes,web.responseSizeMaxInLastHourBytes,"
            "web.numChains");
  EXPECT_EQ(harness.status(".failedRequests.marginal"), "1");
  EXPECT_EQ(harness.status(".authenticationFailures.marginal"), "1");
  // Counters and sizes read "0" from the beginning, so a reader of the status finds the items
  // before any request has come.
  for (const char* zero : {".numChains", ".eventsTowardsHost", ".staticFileRequests", ".authenticationFailures",
                           ".failedRequests", ".requestSizeEWMAShortBytes", ".responseSizeMaxInLastHourBytes"}) {
    EXPECT_EQ(harness.status(zero), "0") << zero;
  }
}

// The short average moves half of the way to a new sample and the long one a tenth: from 100, a
// sample of 200 gives 150 and 110. Both take the very first sample as it is; blended with the
// initial 0, 100 would have given 50 and 10.
TEST(HTTPServerManager, SizeAveragesAndHourMaximaFollowTheSamples) {
  WebgateHarness harness("", kTransport);
  HTTPServerManager& m = *harness.manager;
  m.updateRequestMetrics(100);
  EXPECT_EQ(harness.status(".requestSizeEWMAShortBytes"), "100");
  EXPECT_EQ(harness.status(".requestSizeEWMALongBytes"), "100");
  m.updateRequestMetrics(200);
  EXPECT_EQ(harness.status(".requestSizeEWMAShortBytes"), "150");
  EXPECT_EQ(harness.status(".requestSizeEWMALongBytes"), "110");
  EXPECT_EQ(harness.status(".requestSizeMaxInLastHourBytes"), "200");
  m.updateRequestMetrics(101);  // short: 125.5, published truncated
  EXPECT_EQ(harness.status(".requestSizeEWMAShortBytes"), "125");
  // The maximum stays at 200 although the latest sample is 101.
  EXPECT_EQ(harness.status(".requestSizeMaxInLastHourBytes"), "200");
  // While an average is exactly 0 the next sample replaces it outright.
  m.updateResponseMetrics(0);
  // The sample of 0 before it leaves the average at 0, so 40 is taken whole. Blending would give
  // 20 for the short average and 4 for the long one.
  m.updateResponseMetrics(40);
  EXPECT_EQ(harness.status(".responseSizeEWMAShortBytes"), "40");
  EXPECT_EQ(harness.status(".responseSizeEWMALongBytes"), "40");
  EXPECT_EQ(harness.status(".responseSizeMaxInLastHourBytes"), "40");
  // The long request average after the sample of 101 is 110 - 0.9 = 109.1, published as 109.
  // Reading it after the response samples also shows that the two directions are kept apart.
  EXPECT_EQ(harness.status(".requestSizeEWMALongBytes"), "109");
}

// isFirstHostReady is no plain query: its first call returns true and sets what hostIsReady
// reports, and a later call returns false. An extra call, even for logging, would use up the one
// true answer, so the order of these four checks matters.
TEST(HTTPServerManager, OnlyTheFirstHostReadyCounts) {
  WebgateHarness harness("", kTransport);
  EXPECT_FALSE(harness.manager->hostIsReady());
  EXPECT_TRUE(harness.manager->isFirstHostReady());
  EXPECT_FALSE(harness.manager->isFirstHostReady());
  EXPECT_TRUE(harness.manager->hostIsReady());
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
