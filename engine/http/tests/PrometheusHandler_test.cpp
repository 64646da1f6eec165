// The engine's metrics: the fixed families with their help and type, the
// metadata labels (a host name that does not resolve among them), counters
// that follow cumulative values, the Java and persistence metrics, user
// statuses (numbers only, escaped names, shared and built-in names), the
// exposition checked by promtool when it is installed, and the "/metrics"
// page with concurrent scrapes.
#include "http/PrometheusHandler.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http/HTTPPrometheusHandler.h"
#include "http/HTTPRequest.h"
#include "management/GenericComponentManagementException.h"
#include "net/HTTPConnectionHandler.h"
#include "testsupport/FakeGenericComponent.h"
#include "testsupport/FakeZavuvivivu.h"
#include "testsupport/ScratchDirectory.h"
#include "testsupport/StatusEngine.h"
#include "server/ZavuvivivuGenericComponentManagementImplementation.h"

extern char** environ;

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeGenericComponent;
using testsupport::FakeZavuvivivu;

struct Fixed {
  const char* name;
  const char* type;
  const char* help;
};

// The 26 metrics of every scrape, with their types and help texts.
const std::vector<Fixed> kFixed = {
    {"uptime_seconds", "counter", "How long the zavuvivivu has been running for"},
    {"consumers_total", "gauge", "Number of external consumers/receivers connected to receive emitted events"},
    {"contexts_total", "gauge", "Number of contexts in the zavuvivivu, including the main context"},
    {"event_types_total", "gauge", "Number of event types defined within the zavuvivivu"},
    {"monitors_total", "gauge", "Number of monitor definitons injected into the zavuvivivu"},
    {"monitor_instances_total", "gauge", "Number of monitor instances"},
    {"java_applications_total", "gauge",
     "Number of Java applications and Java ROZ plug-ins loaded in the zavuvivivu"},
    {"listeners_total", "gauge", "Number of listeners across all contexts"},
    {"sub_listeners_total", "gauge", "Number of sub-event listeners across all contexts"},
    {"queued_input_total", "gauge", "Number of executors on the input queues across all contexts"},
    {"input_total", "counter",
     "Number of events that the zavuvivivu has received from external sources since the zavuvivivu started"},
    {"processed_total", "counter", "Number of events processed across all contexts"},
    {"queued_route_total", "gauge", "Number of routed events on the route queues across all contexts"},
    {"route_total", "counter", "Number of events that have been routed across all contexts"},
    {"queued_output_total", "gauge", "Number of events waiting on output queues"},
    {"created_output_total", "counter",
     "Number of events that have been sent or emitted to external consumers/receivers"},
    {"output_total", "counter", "Number of events that have been delivered to external consumers/receivers"},
    {"queued_input_public_total", "gauge", "Number of events on the input queues of all public contexts"},
    {"slowest_input_queue_size_total", "gauge", "Number of events on the slowest context's queue"},
    {"slowest_input_queue_latency_seconds", "gauge",
     "Time difference in seconds between its current logical time and the most recent time tick added on the "
     "slowest context's queue"},
    {"slowest_output_queue_size_total", "gauge", "Number of events on the slowest consumer's/receiver's queue"},
    {"virtual_memory_bytes", "gauge", "Virtual memory usage"},
    {"physical_memory_bytes", "gauge", "Physical memory usage"},
    {"swap_pages_read_hertz", "gauge", "Swap Pages Read Rate"},
    {"swap_pages_write_hertz", "gauge", "Swap Pages Write Rate"},
    {"metadata", "gauge", "Zavuvivivu Metadata"},
};

const std::vector<std::string> kJava = {"jvm_heap_used_bytes",        "jvm_heap_free_bytes",
                                        "jvm_non_heap_used_bytes",    "jvm_buffer_pool_used_bytes",
                                        "jvm_memory_all_bytes",       "jvm_num_threads"};
const std::vector<std::string> kPersistence = {
    "persistence_snapshots_total", "persistence_last_snapshot_timestamp", "persistence_snapshot_wait_ewma_seconds",
    "persistence_commit_time_ewma_seconds", "persistence_snapshot_rows_changed_ewma_total"};

std::string full(const std::string& name) { return PrometheusHandler::kPrefix + name; }

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The family names of the exposition's TYPE lines.
std::set<std::string> families(const std::string& text) {
  std::set<std::string> out;
  for (const auto& line : lines(text)) {
    if (line.rfind("# TYPE ", 0) == 0) out.insert(line.substr(7, line.find(' ', 7) - 7));
  }
  return out;
}

// The sample lines of a metric (name followed by a blank or a label set).
std::vector<std::string> samples(const std::string& text, const std::string& metric) {
  std::vector<std::string> out;
  for (const auto& line : lines(text)) {
    if (line.rfind(metric, 0) == 0 && line.size() > metric.size() &&
        (line[metric.size()] == ' ' || line[metric.size()] == '{')) {
      out.push_back(line);
    }
  }
  return out;
}

class PrometheusHandlerTest : public ::testing::Test {
 protected:
  std::string scrape(bool persistence = false, bool java = false) {
    metrics.fill_zavuvivivu_statistics(status, component, persistence, java);
    return metrics.to_string();
  }

  ZavuvivivuStatus status;
  FakeGenericComponent component;
  PrometheusHandler metrics;
};

TEST_F(PrometheusHandlerTest, TheFirstScrapeShowsTheFixedMetricsWithTheirHelpAndType) {
  const std::string text = scrape();
  std::set<std::string> expected;
  for (const Fixed& f : kFixed) {
    expected.insert(full(f.name));
    EXPECT_NE(text.find("# HELP " + full(f.name) + " " + f.help + "\n"), std::string::npos) << f.name;
    EXPECT_NE(text.find("# TYPE " + full(f.name) + " " + f.type + "\n"), std::string::npos) << f.name;
  }
  EXPECT_EQ(expected, families(text)) << "no Java, persistence or user metrics";
  EXPECT_EQ(26u, families(text).size());
}

TEST_F(PrometheusHandlerTest, MetadataLabelsTheComponent) {
  const std::string text = scrape();
  auto rows = samples(text, full("metadata"));
  ASSERT_EQ(1u, rows.size());
  const std::string& row = rows[0];
  for (const std::string label :
       {"productVersion=\"10.11.1.0\"", "name=\"fakeEngine\"", "type=\"zavuvivivu\"", "port=\"15903\"",
        "physicalId=\"4242\"", "hostname=\"fakehost\"", "jvmVersion=\"\""}) {
    EXPECT_NE(row.find(label), std::string::npos) << label << " in " << row;
  }
  EXPECT_NE(row.find("pid=\"" + std::to_string(getpid()) + "\""), std::string::npos) << row;
  // Figures with two decimals.
  for (const std::string label : {"physicalCores=\"", "availableMemoryMB=\""}) {
    size_t at = row.find(label);
    ASSERT_NE(at, std::string::npos) << label;
    std::string value = row.substr(at + label.size(), row.find('"', at + label.size()) - at - label.size());
    ASSERT_GE(value.size(), 4u) << value;
    EXPECT_EQ('.', value[value.size() - 3]) << value;
  }
  EXPECT_EQ(' ', row[row.size() - 2]);
  EXPECT_EQ('0', row.back()) << "metadata is always 0";
}

// A host whose own name does not resolve (a container without it in its
// hosts file) is still scraped, its name "unknown" as in the info document.
TEST_F(PrometheusHandlerTest, AHostNameThatDoesNotResolveIsLabelledUnknown) {
  struct Unresolved : FakeGenericComponent {
    std::string getHostname() override {
      throw generic_component::GenericComponentManagementException("hostname not available");
    }
  } unresolved;
  metrics.fill_zavuvivivu_statistics(status, unresolved, false, false);
  auto rows = samples(metrics.to_string(), full("metadata"));
  ASSERT_EQ(1u, rows.size());
  EXPECT_NE(rows[0].find("hostname=\"unknown\""), std::string::npos) << rows[0];
}

TEST_F(PrometheusHandlerTest, ValuesFollowTheStatusAndCountersShowCumulativeValues) {
  status.uptime = 2500;
  status.physicalMemory = 3;  // KiB
  status.numReceived = 5;
  status.numContexts = 4;
  std::string text = scrape();
  EXPECT_EQ(std::vector<std::string>{full("uptime_seconds") + " 2.5"}, samples(text, full("uptime_seconds")));
  EXPECT_EQ(std::vector<std::string>{full("physical_memory_bytes") + " 3072"},
            samples(text, full("physical_memory_bytes")));
  EXPECT_EQ(std::vector<std::string>{full("input_total") + " 5"}, samples(text, full("input_total")));
  status.numReceived = 9;
  status.numContexts = 2;
  text = scrape();
  EXPECT_EQ(std::vector<std::string>{full("input_total") + " 9"}, samples(text, full("input_total")))
      << "a counter shows the engine's value, not a sum of scrapes";
  EXPECT_EQ(std::vector<std::string>{full("contexts_total") + " 2"}, samples(text, full("contexts_total")));
}

TEST_F(PrometheusHandlerTest, EveryBackedUpContextSeenKeepsItsSeries) {
  status.mostBackedUpInputContext = "<none>";
  scrape();
  status.mostBackedUpInputContext = "orders";
  status.mostBackedUpICQueueSize = 7;
  const std::string text = scrape();
  auto rows = samples(text, full("slowest_input_queue_size_total"));
  ASSERT_EQ(2u, rows.size());
  EXPECT_NE(std::find(rows.begin(), rows.end(), full("slowest_input_queue_size_total") + "{queue_name=\"<none>\"} 0"),
            rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), full("slowest_input_queue_size_total") + "{queue_name=\"orders\"} 7"),
            rows.end());
}

TEST_F(PrometheusHandlerTest, JavaAndPersistenceMetricsOnlyWhereTheyApply) {
  status.persistenceSnapshotWaitTimeEwmaMillis = 1500;
  status.jvmNumThreads = 12;
  std::string text = scrape(true, false);
  for (const auto& name : kPersistence) EXPECT_EQ(1u, families(text).count(full(name))) << name;
  for (const auto& name : kJava) EXPECT_EQ(0u, families(text).count(full(name))) << name;
  EXPECT_EQ(std::vector<std::string>{full("persistence_snapshot_wait_ewma_seconds") + " 1500"},
            samples(text, full("persistence_snapshot_wait_ewma_seconds")))
      << "milliseconds, as dashboards read them";
  text = scrape(true, true);
  for (const auto& name : kJava) EXPECT_EQ(1u, families(text).count(full(name))) << name;
  EXPECT_EQ(std::vector<std::string>{full("jvm_num_threads") + " 12"}, samples(text, full("jvm_num_threads")));
  EXPECT_NE(text.find("jvmVersion=\"<unknown name> <unknown version>\""), std::string::npos);
}

struct UserCase {
  const char* name;
  const char* value;
  const char* metric;  // null: not exposed
  const char* shown;
};

TEST_F(PrometheusHandlerTest, UserStatusesWithNumbersBecomeGauges) {
  const std::vector<UserCase> cases = {
      {"orders.open", "12", "orders_open", "12"},
      {"pending.word", "pending", nullptr, nullptr},
      {"a b", "3", nullptr, nullptr},
      {"9lives", "1", "9lives", "1"},  // the prefix makes the name valid
      {"rate-per,sec", "-0.5", "rate_per_sec", "-0.5"},
      {"big", "1e3", "big", "1000"},
      {"spelled.inf", "INFINITY", "spelled_inf", "+Inf"},
      {"spelled.nan", "nan", "spelled_nan", "Nan"},
      {"trailing", "12abc", nullptr, nullptr},
      {"empty", "", nullptr, nullptr},
      {"accent\xC3\xA9", "1", nullptr, nullptr},
  };
  std::map<std::string, std::string> user;
  for (const auto& c : cases) user[std::string("user-") + c.name] = c.value;
  status.userStatus = user;
  const std::string text = scrape();
  for (const auto& c : cases) {
    if (c.metric == nullptr) {
      std::string escaped = std::string(c.name);
      for (char& ch : escaped) ch = (ch == '.' || ch == ',' || ch == '-') ? '_' : ch;
      EXPECT_TRUE(samples(text, full(escaped)).empty()) << c.name;
      EXPECT_TRUE(samples(text, full("user_" + escaped)).empty()) << c.name;
      continue;
    }
    EXPECT_EQ(std::vector<std::string>{full(c.metric) + " " + c.shown}, samples(text, full(c.metric))) << c.name;
    EXPECT_NE(text.find("# HELP " + full(c.metric) + " The user status '" + c.name + "'\n"), std::string::npos)
        << c.name;
    EXPECT_NE(text.find("# TYPE " + full(c.metric) + " gauge\n"), std::string::npos) << c.name;
  }
}

TEST_F(PrometheusHandlerTest, NamesThatEscapeAlikeShareOneGaugeAndBuiltInNamesAreSet) {
  status.userStatus = {{"user-a-b", "1"}, {"user-a.b", "2"}, {"user-contexts_total", "77"}};
  std::string text = scrape();
  EXPECT_EQ(std::vector<std::string>{full("a_b") + " 2"}, samples(text, full("a_b"))) << "the later in name order";
  EXPECT_NE(text.find("# HELP " + full("a_b") + " The user status 'a-b'\n"), std::string::npos)
      << "the help of the status that made the family";
  EXPECT_EQ(std::vector<std::string>{full("contexts_total") + " 77"}, samples(text, full("contexts_total")));
  // A name that collides with a counter cannot be a gauge: skipped.
  status.userStatus = {{"user-input_total", "3"}};
  status.numReceived = 1;
  text = scrape();
  EXPECT_EQ(std::vector<std::string>{full("input_total") + " 1"}, samples(text, full("input_total")));
}

TEST(PrometheusEscape, EscapesSeparatorsAndRefusesInvalidNames) {
  EXPECT_EQ("trw_veloq_zavuvivivu_a_b_c_d", PrometheusHandler::escape_user_statistic("a.b,c-d"));
  EXPECT_EQ("trw_veloq_zavuvivivu_x:y", PrometheusHandler::escape_user_statistic("x:y"));
  for (const char* bad : {"a b", "a/b", "a\"b", "\xC3\xA9"}) {
    try {
      PrometheusHandler::escape_user_statistic(bad);
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ("", e.what()) << bad;
    }
  }
}

// promtool's "check metrics" over text: its exit status and what it printed.
struct PromtoolResult {
  int status = -1;
  std::string output;
};

PromtoolResult promtool(const std::string& text) {
  testsupport::ScratchDirectory scratch("promtool");
  const std::string input = scratch.path() + "/metrics.txt";
  const std::string output = scratch.path() + "/out.txt";
  std::ofstream(input) << text;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  char program[] = "promtool";
  char check[] = "check";
  char metrics[] = "metrics";
  char* argv[] = {program, check, metrics, nullptr};
  pid_t pid = 0;
  PromtoolResult result;
  if (posix_spawnp(&pid, program, &actions, nullptr, argv, environ) == 0) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  result.output = testsupport::readFile(output);
  return result;
}

bool havePromtool() { return access("/usr/bin/promtool", X_OK) == 0 || access("/usr/local/bin/promtool", X_OK) == 0; }

TEST_F(PrometheusHandlerTest, PromtoolFindsNoFormatErrorAndLintsOnlyTheFixedNames) {
  if (!havePromtool()) GTEST_SKIP() << "promtool is not installed";
  status.persistenceNumSnapshots = 3;
  status.mostBackedUpInputContext = "ctx \"quoted\" \\ back";
  status.slowestReceiver = "<none>";
  status.userStatus = {{"user-orders.open", "12"}, {"user-x", "nan"}};
  const std::string text = scrape(true, true);
  PromtoolResult result = promtool(text);
  ASSERT_NE(-1, result.status) << "promtool did not run";
  EXPECT_NE(1, result.status) << "format errors:\n" << result.output;
  std::set<std::string> fixed;
  for (const Fixed& f : kFixed) fixed.insert(full(f.name));
  for (const auto& n : kJava) fixed.insert(full(n));
  for (const auto& n : kPersistence) fixed.insert(full(n));
  for (const auto& line : lines(result.output)) {
    const std::string metric = line.substr(0, line.find(' '));
    if (metric.rfind(PrometheusHandler::kPrefix, 0) != 0) continue;  // promtool's own headings
    EXPECT_EQ(1u, fixed.count(metric)) << "lint finding on a user metric: " << line;
  }
}

// The "/metrics" page, over an engine whose environment holds the engine's
// generic component.
class HTTPPrometheusHandlerTest : public ::testing::Test {
 protected:
  HTTPPrometheusHandlerTest() {
    environment.setGenericComponent(&component);
    engine.environment = &environment;
  }

  FakeZavuvivivu engine;
  testsupport::RecordingEnvironment environment;
  char* argv[1] = {nullptr};
  ZavuvivivuGenericComponentManagementImplementation component{
      "fakeEngine", "zavuvivivu", 4242, 4242, 15903, argv, nullptr, &engine, "10.11.1.0", "1"};
};

TEST_F(HTTPPrometheusHandlerTest, AnswersTheExpositionAsPlainText) {
  static HTTPPrometheusHandler* page = new HTTPPrometheusHandler(HTTPConnectionHandler::getSingleton(), &engine);
  EXPECT_EQ(page, HTTPConnectionHandler::getSingleton()->findRequestHandler("/metrics"));
  engine.status.userStatus = {{"user-orders.open", "12"}};
  HTTPRequest request;
  request.setMethodType(HTTPRequest::GET);
  std::unique_ptr<HTTPResponse> response(page->handleGet(&request));
  EXPECT_EQ(200u, response->getStatus());
  EXPECT_EQ("text/plain; charset=utf-8", response->getHeader("Content-Type"));
  EXPECT_NE(std::string(response->getBody()).find("\ntrw_veloq_zavuvivivu_orders_open 12\n"), std::string::npos);
  request.setMethodType(HTTPRequest::PUT);
  std::unique_ptr<HTTPResponse> put(page->handleRequest(&request));
  EXPECT_EQ(405u, put->getStatus());
}

TEST_F(HTTPPrometheusHandlerTest, ConcurrentScrapesAreSerialised) {
  HTTPPrometheusHandler* page = new HTTPPrometheusHandler(HTTPConnectionHandler::getSingleton(), &engine);
  std::unique_ptr<HTTPPrometheusHandler> owned(page);  // "/metrics" keeps its first handler
  for (int i = 0; i < 50; ++i) engine.status.userStatus["user-s" + std::to_string(i)] = std::to_string(i);
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        HTTPRequest request;
        std::unique_ptr<HTTPResponse> response(page->handleGet(&request));
        if (std::string(response->getBody()).find("trw_veloq_zavuvivivu_s49 49") != std::string::npos) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(80, good.load());
}

TEST_F(HTTPPrometheusHandlerTest, WithoutAGenericComponentTheScrapeFails) {
  HTTPPrometheusHandler page(HTTPConnectionHandler::getSingleton(), &engine);
  HTTPRequest request;
  environment.setGenericComponent(nullptr);
  EXPECT_THROW(delete page.handleGet(&request), std::runtime_error);
  engine.environment = nullptr;
  EXPECT_THROW(delete page.handleGet(&request), std::runtime_error);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
