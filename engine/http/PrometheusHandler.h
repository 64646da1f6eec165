// PrometheusHandler: the engine's metrics as prometheus-cpp families: the
// fixed counters and gauges taken from the status record, the "metadata"
// gauge describing the process, the Java and persistence metrics when they
// apply, and one gauge per user status whose value is a number. Every name
// begins "trw_veloq_zavuvivivu_".
//
// Families are made on first use and never removed; a label set that stops
// occurring keeps its last value. Counters show the engine's cumulative
// values: the library's counters only grow, so each is advanced by the
// difference to the value it shows.
//
// A user status name is escaped (and checked against the metric name
// syntax) once: the result, and the gauge it leads to, are remembered.
//
//   PrometheusHandler metrics;
//   metrics.fill_zavuvivivu_statistics(status, component, false, false);
//   std::string text = metrics.to_string();
//
// Thread safety: none; HTTPPrometheusHandler serialises scrapes.
#ifndef VQENGINE_HTTP_PROMETHEUSHANDLER_H
#define VQENGINE_HTTP_PROMETHEUSHANDLER_H

#include <map>
#include <string>

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include "core/ZavuvivivuStatus.h"

namespace com::veloq::generic_component {
class GenericComponentManagement;
}

namespace com::veloq::zavuvivivu {

class PrometheusHandler {
 public:
  using Labels = std::map<std::string, std::string>;

  // The prefix of every metric name.
  static constexpr const char* kPrefix = "trw_veloq_zavuvivivu_";

  PrometheusHandler();
  PrometheusHandler(const PrometheusHandler&) = delete;
  PrometheusHandler& operator=(const PrometheusHandler&) = delete;

  // The family of name (made with help when new; an existing family keeps
  // its help), its series for labels, showing value.
  void make_or_update_counter(const std::string& name, const std::string& help, double value, const Labels& labels);
  void make_or_update_gauge(const std::string& name, const std::string& help, double value, const Labels& labels);

  // The fixed metrics from status, the component's identity in "metadata",
  // then the Java metrics when java, the persistence metrics when
  // persistence, then the user statuses. A host name that does not resolve
  // is labelled "unknown", as the info document gives it; other failures of
  // the library or of the component pass to the caller.
  void fill_zavuvivivu_statistics(const ZavuvivivuStatus& status,
                                  generic_component::GenericComponentManagement& component, bool persistence,
                                  bool java);
  // One gauge per entry whose value is a number and whose name escapes to a
  // valid metric name; any other entry is skipped without a word. Keys that
  // carry the status record's "user-" prefix are named without it.
  void fill_user_statistics(const std::map<std::string, std::string>& userStatus);
  // kPrefix + name with '.', ',' and '-' made '_'; throws std::runtime_error
  // (empty message) when that is not a valid metric name.
  static std::string escape_user_statistic(const std::string& name);

  // The text exposition of every family.
  std::string to_string();

 private:
  // What one user-status key has led to: once its value was a number, its
  // escaped name (empty when the name does not escape to a valid one) and,
  // once made, its gauge.
  struct UserSeries {
    bool escaped = false;
    std::string metricName;
    prometheus::Gauge* gauge = nullptr;
  };

  prometheus::Gauge& gaugeFor(const std::string& name, const std::string& help, const Labels& labels);
  void fillUserStatus(const std::string& key, const std::string& text, UserSeries& series);

  std::map<std::string, prometheus::Family<prometheus::Counter>*> counters_;
  std::map<std::string, prometheus::Family<prometheus::Gauge>*> gauges_;
  prometheus::Registry registry_{prometheus::Registry::InsertBehavior::Merge};
  prometheus::TextSerializer serializer_;
  // By user-status key, in the status record's order, so that a scrape
  // walks both side by side.
  std::map<std::string, UserSeries> userSeries_;
};

}  // namespace com::veloq::zavuvivivu

#endif
