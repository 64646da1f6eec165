/*
 * Turns an engine status record into Prometheus text. fill_zavuvivivu_statistics sends the fixed
 * figures through the two make_or_update methods, which find or register a family in registry_ and
 * then the series for the labels; the user statuses follow through fill_user_statistics, which
 * remembers the gauge of each key. to_string then serialises whatever the registry holds. The
 * family maps and the remembered series hold bare pointers into registry_, so no family or series
 * may be removed from it while they are in use.
 */
#include "http/PrometheusHandler.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <strings.h>

#include "execution/JavaHooks.h"
#include "management/GenericComponentManagement.h"
#include "management/GenericComponentManagementException.h"
#include "types/RegexFunctions.h"
#include "vqcommon/vq_sysinfo.h"

namespace com::veloq::zavuvivivu {

namespace {

// The syntax of a metric name.
constexpr const char* kMetricNamePattern = "[a-zA-Z_:][a-zA-Z0-9_:]*";
// The prefix of user-status keys in the status record.
constexpr std::string_view kUserKeyPrefix = "user-";

// The text of a user status as a number, with the spellings a lexical
// conversion accepts: the whole text is one decimal or exponent number with
// an optional sign, or (in any letter case, signed or not) "nan", "inf" or
// "infinity". False for anything else.
bool parseNumber(const std::string& text, double& value) {
  // The sign is taken off first and applied at the end, so one path serves both words and digits:
  // "-1.5e3" is read as 1500 and returned as -1500.
  const char* first = text.data();
  const char* last = first + text.size();
  bool negative = false;
  if (first != last && (*first == '+' || *first == '-')) {
    negative = *first == '-';
    ++first;
  }
  // Stops empty text and a lone sign here, before *first is read below.
  if (first == last) return false;
  const size_t length = static_cast<size_t>(last - first);
  auto spelled = [&](const char* word) { return length == std::strlen(word) && strncasecmp(first, word, length) == 0; };
  if (spelled("nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else if (spelled("inf") || spelled("infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else {
    // from_chars takes no sign of its own here (the sign was read above).
    if (*first == '-' || *first == '+') return false;
    // Reading stops at the first character that does not fit, so end has to reach last: "12 MB"
    // yields 12 but is refused. A number outside the range of double, such as "1e999", is refused
    // through error.
    auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error != std::errc() || end != last) return false;
  }
  if (negative) value = -value;
  return true;
}

// A figure with two decimals in fixed notation.
std::string twoDecimals(double value) {
  char text[64];
  // 2.5 becomes "2.50". A figure too long for the 64 characters gives an empty string, not a cut
  // one.
  auto [end, error] = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 2);
  return error == std::errc() ? std::string(text, end) : std::string();
}

std::string prefixed(const char* name) { return std::string(PrometheusHandler::kPrefix) + name; }

// The host's name as the info document gives it: a host whose own name does
// not resolve (a container without its name in its hosts file, say) is
// "unknown" there, and a scrape must not fail for a label.
std::string hostnameOf(generic_component::GenericComponentManagement& component) {
  try {
    return component.getHostname();
  } catch (const generic_component::GenericComponentManagementException&) {
    return "unknown";
  }
}

}  // namespace

PrometheusHandler::PrometheusHandler() = default;

void PrometheusHandler::make_or_update_counter(const std::string& name, const std::string& help, double value,
                                               const Labels& labels) {
  auto found = counters_.find(name);
  if (found == counters_.end()) {
    // The map entry is made only after Register has returned, so a name the library refuses leaves
    // no null or stale pointer behind.
    auto& family = prometheus::BuildCounter().Name(name).Help(help).Register(registry_);
    found = counters_.emplace(name, &family).first;
  }
  // Add returns the existing series when these labels were used before, and otherwise a new one
  // that starts at 0.
  prometheus::Counter& counter = found->second->Add(labels);
  // The library's counters have no setter and never go down: advance by the
  // difference to the engine's cumulative value.
  const double difference = value - counter.Value();
  // With 100 shown and 120 given, 20 is added. With a value below the one shown nothing happens,
  // and the series stays at 100 until the engine's figure passes it.
  if (difference > 0) counter.Increment(difference);
}

prometheus::Gauge& PrometheusHandler::gaugeFor(const std::string& name, const std::string& help,
                                               const Labels& labels) {
  auto found = gauges_.find(name);
  if (found == gauges_.end()) {
    auto& family = prometheus::BuildGauge().Name(name).Help(help).Register(registry_);
    found = gauges_.emplace(name, &family).first;
  }
  // The reference stays good across later calls, as the family owns the series and none is
  // removed; fillUserStatus relies on this when it keeps the address.
  return found->second->Add(labels);
}

void PrometheusHandler::make_or_update_gauge(const std::string& name, const std::string& help, double value,
                                             const Labels& labels) {
  gaugeFor(name, help, labels).Set(value);
}

void PrometheusHandler::fill_zavuvivivu_statistics(const ZavuvivivuStatus& s,
                                                   generic_component::GenericComponentManagement& component,
                                                   bool persistence, bool java) {
  const Labels none;
  auto counter = [&](const char* name, const char* help, double value, const Labels& labels = {}) {
    make_or_update_counter(prefixed(name), help, value, labels);
  };
  auto gauge = [&](const char* name, const char* help, double value, const Labels& labels = {}) {
    make_or_update_gauge(prefixed(name), help, value, labels);
  };
  // Exact up to 2^53; larger figures are rounded to the nearest double.
  auto d = [](uint64_t value) { return static_cast<double>(value); };
  // Uptime and memory sizes are computed in single precision.
  auto bytes = [](uint64_t kib) { return static_cast<double>(static_cast<float>(kib) * 1024.0f); };

  // The status holds milliseconds: 1500 becomes 1.5. Beyond 16,777,216 ms, about 4.7 hours, a
  // float no longer holds every millisecond, but rounding keeps the order, so a growing uptime
  // never appears to fall.
  counter("uptime_seconds", "How long the zavuvivivu has been running for",
          static_cast<double>(static_cast<float>(s.uptime) / 1000.0f));
  gauge("consumers_total", "Number of external consumers/receivers connected to receive emitted events",
        d(s.numConsumers));
  gauge("contexts_total", "Number of contexts in the zavuvivivu, including the main context", d(s.numContexts));
  gauge("event_types_total", "Number of event types defined within the zavuvivivu", d(s.numEventTypes));
  gauge("monitors_total", "Number of monitor definitons injected into the zavuvivivu", d(s.numMonitors));
  gauge("monitor_instances_total", "Number of monitor instances", d(s.numProcesses));
  gauge("java_applications_total", "Number of Java applications and Java ROZ plug-ins loaded in the zavuvivivu",
        d(s.numJavaApplications));
  gauge("listeners_total", "Number of listeners across all contexts", d(s.numListeners));
  gauge("sub_listeners_total", "Number of sub-event listeners across all contexts", d(s.numSubListeners));
  gauge("queued_input_total", "Number of executors on the input queues across all contexts", d(s.numQueuedInput));
  counter("input_total",
          "Number of events that the zavuvivivu has received from external sources since the zavuvivivu started",
          d(s.numReceived));
  counter("processed_total", "Number of events processed across all contexts", d(s.numProcessed));
  // The status record's fast-track figures are the ones published under the name "route", here and
  // in route_total.
  gauge("queued_route_total", "Number of routed events on the route queues across all contexts",
        d(s.numQueuedFastTrack));
  counter("route_total", "Number of events that have been routed across all contexts", d(s.numFastTracked));
  gauge("queued_output_total", "Number of events waiting on output queues", d(s.numOutEventsQueued));
  counter("created_output_total", "Number of events that have been sent or emitted to external consumers/receivers",
          d(s.numEmits));
  counter("output_total", "Number of events that have been delivered to external consumers/receivers",
          d(s.numOutEventsSent));
  gauge("queued_input_public_total", "Number of events on the input queues of all public contexts",
        d(s.numInputQueuedInput));
  // The queue name is part of the series' identity: when the slowest context changes from A to B,
  // B gets a series of its own beside A's.
  gauge("slowest_input_queue_size_total", "Number of events on the slowest context's queue",
        d(s.mostBackedUpICQueueSize), {{"queue_name", s.mostBackedUpInputContext}});
  gauge("slowest_input_queue_latency_seconds",
        "Time difference in seconds between its current logical time and the most recent time tick added on the "
        "slowest context's queue",
        s.mostBackedUpICLatency);
  gauge("slowest_output_queue_size_total", "Number of events on the slowest consumer's/receiver's queue",
        d(s.slowestReceiverQueueSize), {{"receiver_name", s.slowestReceiver}});
  // Memory arrives in units of 1024 bytes, so 2048 is published as 2097152.
  gauge("virtual_memory_bytes", "Virtual memory usage", bytes(s.virtualMemory));
  gauge("physical_memory_bytes", "Physical memory usage", bytes(s.physicalMemory));
  gauge("swap_pages_read_hertz", "Swap Pages Read Rate", s.swapPagesRead);
  gauge("swap_pages_write_hertz", "Swap Pages Write Rate", s.swapPagesWrite);

  // May be null, and building a std::string from a null pointer is undefined, hence the test where
  // the label is made.
  const char* username = component.getUsername();
  // The component is asked again on every fill. If one of these calls throws, the figures above
  // are already updated while the metadata, Java, persistence and user metrics keep their previous
  // state. The virtual machine is asked for its name only when java is set; otherwise that label
  // is empty.
  const Labels metadata{
      {"productVersion", component.getProductVersion()},
      {"name", component.getName()},
      {"type", component.getType()},
      {"pid", std::to_string(component.getPID())},
      {"port", std::to_string(component.getPort())},
      {"physicalId", std::to_string(component.getPhysicalId())},
      {"hostname", hostnameOf(component)},
      {"username", username != nullptr ? username : ""},
      {"physicalCores", twoDecimals(vq_availableCPUs())},
      {"availableMemoryMB", twoDecimals(vq_physicalMemory())},
      {"jvmVersion", java ? javaHooks.jvmNameAndVersion() : std::string()},
  };
  // The value is a constant 0, since the information is in the labels. A change in any of them,
  // the memory figure for instance, starts another series.
  gauge("metadata", "Zavuvivivu Metadata", 0, metadata);

  // When java is false these gauges are left alone: absent if they were never filled, otherwise
  // still at their last values. The persistence block behaves the same way.
  if (java) {
    gauge("jvm_heap_used_bytes", "JVM heap memory usage", d(s.jvmMemoryHeapUsed));
    gauge("jvm_heap_free_bytes", "JVM free heap memory", d(s.jvmMemoryHeapFree));
    gauge("jvm_non_heap_used_bytes", "JVM non-heap memory usage", d(s.jvmMemoryNonHeapUsed));
    gauge("jvm_buffer_pool_used_bytes", "JVM buffer pool usage", d(s.jvmMemoryBufferPoolUsed));
    gauge("jvm_memory_all_bytes", "JVM total memory usage", d(s.jvmMemoryAllUsed));
    gauge("jvm_num_threads", "JVM number of threads", d(s.jvmNumThreads));
  }
  if (persistence) {
    counter("persistence_snapshots_total", "Number of persistence snapshots taken", d(s.persistenceNumSnapshots));
    // As a counter, the timestamp shown can only move forward; an earlier time leaves it
    // unchanged.
    counter("persistence_last_snapshot_timestamp", "UNIX timestamp of the last completed snapshot",
            d(s.persistenceLastSnapshotTime));
    // Dashboards read these two in milliseconds, whatever their names say.
    gauge("persistence_snapshot_wait_ewma_seconds", "Time taken to wait for a snapshot",
          s.persistenceSnapshotWaitTimeEwmaMillis);
    gauge("persistence_commit_time_ewma_seconds", "Time taken to commit to the database",
          s.persistenceCommitTimeEwmaMillis);
    gauge("persistence_snapshot_rows_changed_ewma_total", "Number of rows changed per snapshot",
          s.persistenceLastSnapshotRowsChangedEwma);
  }
  fill_user_statistics(s.userStatus);
}

void PrometheusHandler::fill_user_statistics(const std::map<std::string, std::string>& userStatus) {
  // Both maps are in key order: the remembered series of the next key is
  // the cursor's, or a new one made just before it.
  auto cursor = userSeries_.begin();
  // One pass over both maps. With series a and c remembered and statuses b and c, b skips a, is
  // inserted before c and filled; the cursor then steps to c, which matches. This needs both maps
  // to sort their keys alike.
  for (const auto& [key, text] : userStatus) {
    while (cursor != userSeries_.end() && cursor->first < key) ++cursor;
    // Every key gets an entry, even one whose text is not a number, and entries are never erased,
    // so the map grows with the distinct keys seen. Insertion does not move other map nodes, so
    // the cursor and references stay valid.
    if (cursor == userSeries_.end() || cursor->first != key) cursor = userSeries_.emplace_hint(cursor, key, UserSeries());
    try {
      fillUserStatus(key, text, cursor->second);
    } catch (const std::exception&) {
      // A refusal of the metrics library skips just this entry.
    }
    ++cursor;
  }
}

void PrometheusHandler::fillUserStatus(const std::string& key, const std::string& text, UserSeries& series) {
  double value = 0;
  // Returns before the gauge is touched, so a status that goes from "12" to "n/a" still shows 12.
  if (!parseNumber(text, value)) return;
  std::string_view name = key;
  // The key "user-queue.depth" becomes "queue.depth" here and ends as
  // "trw_veloq_zavuvivivu_queue_depth".
  if (name.starts_with(kUserKeyPrefix)) name.remove_prefix(kUserKeyPrefix.size());
  if (!series.escaped) {
    // Remembered either way: the expression runs once per name.
    series.escaped = true;
    // A throw skips the assignment and leaves metricName empty, which the check below takes as
    // refused. An accepted name is never empty because it begins with kPrefix.
    try {
      series.metricName = escape_user_statistic(std::string(name));
    } catch (const std::runtime_error&) {
    }
  }
  if (series.metricName.empty()) return;
  // The pointer is set only once gaugeFor has returned. If the library refuses the family, for
  // example because a counter already has that name, the exception goes to fill_user_statistics
  // and the next scrape tries again.
  if (series.gauge == nullptr) {
    series.gauge = &gaugeFor(series.metricName, "The user status '" + std::string(name) + "'", {});
  }
  series.gauge->Set(value);
}

std::string PrometheusHandler::escape_user_statistic(const std::string& name) {
  std::string escaped = kPrefix;
  escaped.reserve(escaped.size() + name.size());
  // Characters other than these three are copied unchanged and left to the pattern, which has no
  // place for a space, for instance. Names that differ only in them, such as "a-b" and "a.b",
  // become the same metric and share one gauge.
  for (char c : name) escaped += (c == '.' || c == ',' || c == '-') ? '_' : c;
  if (!RegexFunctions::matches(escaped.c_str(), kMetricNamePattern)) throw std::runtime_error("");
  return escaped;
}

// Includes series the latest fill did not touch, with the values they last had.
std::string PrometheusHandler::to_string() { return serializer_.Serialize(registry_.Collect()); }

}  // namespace com::veloq::zavuvivivu
