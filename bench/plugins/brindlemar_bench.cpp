// BrindlemarCodec against hand-written building of the same messages, in
// the same run (goal: within 2x for each pair):
// - a host batch of 10,000 measurements into collection requests of 1,000
//   (dates to ISO 8601 text, read-only fields removed, credentials added),
//   against a loop that builds the same ten requests with gmtime_r and
//   snprintf for the dates;
// - one date, convertEpochToISO8601 (ICU) against gmtime_r + snprintf;
// - a collection answer of 1,000 alarms through sendBatchTowardsHost into
//   result events (dates read back to seconds), against a loop that builds
//   the same result messages with sscanf and timegm.
// The inputs are made while the timer is paused; the requests and events
// go to an element that counts and frees them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "BrindlemarCodec.h"
#include "StandInConnectivityHost.h"
#include "YamlConfig.h"
#include "connectivity/get.h"

namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
namespace ts = com::veloq::zavuvivivu::testsupport;
using cx::plugins::BrindlemarCodec;

// The sizes depend on each other: 10000 / 1000 gives the ten requests of an iteration.
// kMeasurements has to stay a multiple of kBatch, because the hand-written loop sends full batches
// only and the count check divides the two.
constexpr int kMeasurements = 10000;
constexpr int kBatch = 1000;
constexpr int kAlarms = 1000;
const std::string kPrefix = BrindlemarCodec::eventTypePrefix;

// Creates the key or replaces its value. The value is taken as an rvalue, so callers move it in or
// pass a temporary; one that is needed again is handed over as copy().
void set(cx::map_t& map, const char* key, cx::data_t&& value) { map[cx::data_t(key)] = std::move(value); }

// Counts what it is given and lets it go.
struct Sink : cx::HostSide, cx::TransportSide {
  void sendBatchTowardsHost(cx::Message* first, cx::Message* last) override { take(first, last); }
  void sendBatchTowardsTransport(cx::Message* first, cx::Message* last) override { take(first, last); }
  void take(cx::Message* first, cx::Message* last) {
    // The range is half open, last being one past the end. Moving each message into a local frees
    // its contents within the iteration, so that cost falls inside the timed call and the caller
    // keeps emptied messages.
    for (cx::Message* m = first; m != last; ++m) {
      cx::Message gone(std::move(*m));
      ++count;
    }
  }
  long count = 0;
};

// Member order matters: host holds the address of environment and the codec is given that of host,
// so destruction in reverse order takes the codec down first.
struct Codec {
  Codec() {
    ::setenv("TZ", "UTC", 1);
    // TZ is set before the codec exists. The number makes each name distinct (bench1, bench2,
    // ...), as Google Benchmark may run a function several times and each run builds a new Codec.
    // maxBatchSize repeats kBatch as text; change both together.
    codec = std::make_unique<BrindlemarCodec>(cx::PluginConstructorParameters::CodecConstructorParameters(
        "BrindlemarCodec", "bench" + std::to_string(++made), ts::yamlMap("{username: u, password: p, maxBatchSize: '1000'}"),
        &host, nullptr));
    // The codec's chain owns this sink once it is handed over below. The raw pointer only reads
    // the count and is valid no longer than codec. The sink towards the host is not kept, so its
    // count can't be read.
    auto* s = new Sink;
    sink = s;
    codec->setNextTowardsHost(std::unique_ptr<cx::HostSide>(new Sink));
    codec->setNextTowardsTransport(std::unique_ptr<cx::TransportSide>(s));
  }
  static inline int made = 0;
  ts::StandInEnvironment environment;
  ts::StandInConnectivityManager host{&environment};
  std::unique_ptr<BrindlemarCodec> codec;
  Sink* sink;
};

// Times lie one second apart, from 1500000000 for i = 0 to 1500009999 for the last, so each
// payload needs a date of its own.
cx::map_t measurementPayload(int i) {
  cx::map_t series;
  set(series, "value", cx::data_t(21.5));
  set(series, "unit", cx::data_t("C"));
  cx::map_t fragment;
  set(fragment, "T", cx::data_t(std::move(series)));
  cx::map_t source;
  set(source, "id", cx::data_t("4711"));
  cx::map_t payload;
  set(payload, "source", cx::data_t(std::move(source)));
  set(payload, "type", cx::data_t("kzt_TemperatureMeasurement"));
  set(payload, "time", cx::data_t(1500000000.0 + i));
  set(payload, "kzt_Temperature", cx::data_t(std::move(fragment)));
  return payload;
}

std::vector<cx::Message> measurements() {
  std::vector<cx::Message> batch;
  batch.reserve(kMeasurements);
  for (int i = 0; i < kMeasurements; ++i) {
    cx::map_t http;
    set(http, "path", cx::data_t("/measurement/measurements"));
    cx::map_t metadata;
    set(metadata, "trw.type", cx::data_t(kPrefix + "Measurement"));
    set(metadata, "http", cx::data_t(std::move(http)));
    batch.emplace_back(cx::data_t(measurementPayload(i)), std::move(metadata));
  }
  return batch;
}

// "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'" of seconds.
std::string isoText(double seconds) {
  // The cast drops the fraction, which becomes the milliseconds: 1500000000.25 splits into
  // 1500000000 and 250, giving "2017-07-14T02:40:00.250Z". Seconds are expected to be zero or
  // more, since the cast rounds towards zero.
  time_t whole = static_cast<time_t>(seconds);
  int millis = static_cast<int>((seconds - static_cast<double>(whole)) * 1000);
  struct tm parts;
  // gmtime_r fills the caller's struct in UTC. Years count from 1900 and months from 0, hence the
  // additions below: 117 becomes 2017 and 6 becomes 07.
  gmtime_r(&whole, &parts);
  // Room for any int in every field, though a date of the samples needs 24.
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
  return text;
}

void BM_BrindlemarCodec_MeasurementBatch(benchmark::State& state) {
  Codec c;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh batch for each iteration, as messages are moved from on the way. Its destruction at
    // the end of the body is timed, here and in the hand-written loop alike.
    std::vector<cx::Message> batch = measurements();
    state.ResumeTiming();
    c.codec->sendBatchTowardsTransport(batch.data(), batch.data() + batch.size());
  }
  // The sink counts requests, not measurements, over all iterations: 3 iterations must give 30. A
  // codec that merged or split batches differently would make the comparison void.
  if (c.sink->count != static_cast<long>(state.iterations()) * (kMeasurements / kBatch)) state.SkipWithError("count");
  state.SetItemsProcessed(state.iterations() * kMeasurements);
}
BENCHMARK(BM_BrindlemarCodec_MeasurementBatch)->Unit(benchmark::kMillisecond);

// The same ten requests, built by hand.
void BM_HandWritten_MeasurementBatch(benchmark::State& state) {
  Sink sink;
  // Built once, outside the timed loop; each request then pays for a copy only.
  const cx::data_t authorization = BrindlemarCodec::createAuthHeader("u", "p");
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<cx::Message> batch = measurements();
    state.ResumeTiming();
    cx::list_t gathered;
    auto flush = [&] {
      cx::map_t payload;
      set(payload, "measurements", cx::data_t(std::move(gathered)));
      // A moved-from list has no guaranteed content, so it is replaced by an empty one before the
      // next measurement is gathered.
      gathered = cx::list_t();
      cx::map_t headers;
      set(headers, "authorization", authorization.copy());
      cx::map_t http;
      set(http, "path", cx::data_t("/measurement/measurements"));
      set(http, "method", cx::data_t("POST"));
      set(http, "headers", cx::data_t(std::move(headers)));
      cx::map_t metadata;
      set(metadata, "http", cx::data_t(std::move(http)));
      set(metadata, "contentType", cx::data_t(BrindlemarCodec::measurementCollectionContentType));
      set(metadata, "requestId", cx::data_t(0L));
      set(metadata, "trw.type", cx::data_t(kPrefix + "Measurement"));
      // A single object counts as an array of one, so &request + 1 is a valid end. The sink
      // empties the message before it goes out of scope.
      cx::Message request(cx::data_t(std::move(payload)), std::move(metadata));
      sink.sendBatchTowardsTransport(&request, &request + 1);
    };
    for (cx::Message& m : batch) {
      cx::map_t& payload = cx::get<cx::map_t>(m.getPayload());
      cx::data_t& time = payload[cx::data_t("time")];
      // The text is complete before the assignment destroys the number it was made from.
      time = cx::data_t(isoText(cx::get<double>(time)));
      // This moves the whole payload away; the references payload and time must not be used after
      // it.
      gathered.push_back(std::move(m.getPayload()));
      if (gathered.size() == kBatch) flush();
    }
  }
  state.SetItemsProcessed(state.iterations() * kMeasurements);
}
BENCHMARK(BM_HandWritten_MeasurementBatch)->Unit(benchmark::kMillisecond);

void BM_BrindlemarCodec_ConvertEpochToISO8601(benchmark::State& state) {
  Codec c;
  cx::map_t payload;
  double seconds = 1500000000.0;
  for (auto _ : state) {
    set(payload, "time", cx::data_t(seconds));
    c.codec->convertEpochToISO8601(payload, "time");
    benchmark::DoNotOptimize(payload);
    // Moves on to another second, so no two iterations convert the same date.
    seconds += 1.0;
  }
}
BENCHMARK(BM_BrindlemarCodec_ConvertEpochToISO8601);

void BM_GmtimeSnprintf_ConvertEpochToISO8601(benchmark::State& state) {
  cx::map_t payload;
  double seconds = 1500000000.0;
  for (auto _ : state) {
    set(payload, "time", cx::data_t(seconds));
    cx::data_t& time = payload[cx::data_t("time")];
    time = cx::data_t(isoText(cx::get<double>(time)));
    benchmark::DoNotOptimize(payload);
    seconds += 1.0;
  }
}
BENCHMARK(BM_GmtimeSnprintf_ConvertEpochToISO8601);

// The requestId of 5 below has to equal the reqId of the query in
// BM_BrindlemarCodec_AlarmCollection, which is what ties the answer to it.
cx::Message alarmCollection() {
  cx::list_t alarms;
  for (int i = 0; i < kAlarms; ++i) {
    cx::map_t source;
    set(source, "id", cx::data_t("4711"));
    cx::map_t alarm;
    set(alarm, "id", cx::data_t(std::to_string(i)));
    set(alarm, "type", cx::data_t("kzt_Overheat"));
    set(alarm, "severity", cx::data_t("MAJOR"));
    set(alarm, "time", cx::data_t("2020-01-01T00:00:00.000Z"));
    set(alarm, "source", cx::data_t(std::move(source)));
    alarms.push_back(cx::data_t(std::move(alarm)));
  }
  cx::map_t payload;
  set(payload, "alarms", cx::data_t(std::move(alarms)));
  cx::map_t http;
  set(http, "statusCode", cx::data_t(200L));
  cx::map_t metadata;
  set(metadata, "http", cx::data_t(std::move(http)));
  set(metadata, "contentType", cx::data_t("application/vnd.com.vorlane.brindlemar.alarmcollection+json"));
  set(metadata, "requestId", cx::data_t(5L));
  return cx::Message(cx::data_t(std::move(payload)), std::move(metadata));
}

void BM_BrindlemarCodec_AlarmCollection(benchmark::State& state) {
  Codec c;
  // The query the answers belong to: one page, asked for explicitly.
  cx::map_t query;
  set(query, "reqId", cx::data_t(5L));
  set(query, "currentPage", cx::data_t("1"));
  cx::map_t http;
  set(http, "method", cx::data_t("GET"));
  set(http, "path", cx::data_t("/alarm/alarms"));
  set(http, "queryString", cx::data_t(std::move(query)));
  cx::map_t metadata;
  set(metadata, "trw.type", cx::data_t(kPrefix + "FindAlarm"));
  set(metadata, "http", cx::data_t(std::move(http)));
  cx::Message request(cx::data_t(), std::move(metadata));
  // Sent once, before timing starts; the answers of all iterations refer to this one request.
  c.codec->sendBatchTowardsTransport(&request, &request + 1);
  for (auto _ : state) {
    state.PauseTiming();
    cx::Message answer = alarmCollection();
    state.ResumeTiming();
    c.codec->sendBatchTowardsHost(&answer, &answer + 1);
  }
  state.SetItemsProcessed(state.iterations() * kAlarms);
}
BENCHMARK(BM_BrindlemarCodec_AlarmCollection)->Unit(benchmark::kMicrosecond);

// The same result events and acknowledgement, built by hand.
void BM_HandWritten_AlarmCollection(benchmark::State& state) {
  Sink sink;
  for (auto _ : state) {
    state.PauseTiming();
    cx::Message answer = alarmCollection();
    state.ResumeTiming();
    std::vector<cx::Message> results;
    cx::map_t& payload = cx::get<cx::map_t>(answer.getPayload());
    for (cx::data_t& element : cx::get<cx::list_t>(payload[cx::data_t("alarms")])) {
      cx::map_t& alarm = cx::get<cx::map_t>(element);
      cx::data_t& time = alarm[cx::data_t("time")];
      // Zeroed because sscanf sets only six of the fields and timegm reads the struct as a whole.
      struct tm parts = {};
      int millis = 0;
      // The pointer is into the text held by time, so parsing must finish before time is
      // overwritten. The fraction is read as a whole number, which makes it milliseconds only when
      // it has three digits.
      std::sscanf(cx::get<const char*>(time), "%d-%d-%dT%d:%d:%d.%dZ", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                  &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis);
      parts.tm_year -= 1900;
      parts.tm_mon -= 1;
      // For the sample date the fields become 120 and 0, and timegm gives 1577836800. Dividing by
      // 1000.0 rather than 1000 keeps the fraction: 250 adds 0.25.
      time = cx::data_t(static_cast<double>(timegm(&parts)) + millis / 1000.0);
      // The element is moved into the result below, which ends the use of alarm and time; the time
      // therefore has to be replaced first.
      cx::map_t result;
      set(result, "reqId", cx::data_t(5L));
      set(result, "alarm", std::move(element));
      cx::map_t metadata;
      set(metadata, "trw.type", cx::data_t(kPrefix + "FindAlarmResponse"));
      set(metadata, "trw.channel", cx::data_t("brindlemar.findalarm.response"));
      results.emplace_back(cx::data_t(std::move(result)), std::move(metadata));
    }
    sink.sendBatchTowardsHost(results.data(), results.data() + results.size());
    // One acknowledgement for each answer, sent after its 1,000 results.
    cx::map_t ack;
    set(ack, "reqId", cx::data_t(5L));
    cx::map_t ackMetadata;
    set(ackMetadata, "trw.type", cx::data_t(kPrefix + "FindAlarmResponseAck"));
    set(ackMetadata, "trw.channel", cx::data_t("brindlemar.findalarm.response"));
    cx::Message done(cx::data_t(std::move(ack)), std::move(ackMetadata));
    sink.sendBatchTowardsHost(&done, &done + 1);
  }
  state.SetItemsProcessed(state.iterations() * kAlarms);
}
BENCHMARK(BM_HandWritten_AlarmCollection)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
