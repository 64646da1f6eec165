// The codec's configuration: options and their corrections, environment,
// tables, authorization value, SMS address form, status items, and the
// library's entry family.
#include "BrindlemarCodec.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "BrindlemarHarness.h"
#include "CodecHarness.h"
#include "LibrarySymbols.h"
#include "connectivity/get.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

using namespace com::veloq::zavuvivivu::testsupport;
using Texts = std::vector<std::string>;

// Sets (or, with nullopt, unsets) an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before the change, because setenv and unsetenv may invalidate the
    // pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the scope; the tests pass literals.
  const char* name_;
  // Empty when the variable was not set, so that the destructor unsets it again instead of leaving
  // an empty value.
  std::optional<std::string> old_;
};

// Matches a part of a line, so the checks do not depend on what the logger puts around the
// message.
bool contains(const Texts& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(BrindlemarCodec, AConfigurationOfUserAndPasswordTakesTheDefaults) {
  BrindlemarHarness h;
  BrindlemarCodec& codec = h.codec();
  EXPECT_EQ(codec.getSmsSenderName(), "Veloq");
  EXPECT_EQ(text(codec.getSmsSenderAddress()), "tel:veloq");
  EXPECT_TRUE(codec.getAppKeyValue().empty());
  // The largest signed 64-bit value stands for no limit.
  EXPECT_EQ(codec.getMaxBatchSize(), 9223372036854775807L);
  EXPECT_EQ(codec.getThresholds().slow, 1);
  EXPECT_EQ(codec.getThresholds().log, 10);
  EXPECT_EQ(codec.getThresholds().batch, 50);
  // "dTpw" is the Base64 form of "u:p".
  EXPECT_EQ(text(codec.getAuthorizationValue()), "Basic dTpw");
  EXPECT_TRUE(contains(h.log.at(TRW_LOG_INFO),
                       "Brindlemar transport is batching measurements with a maximum batch size of 9223372036854775807"));
  EXPECT_TRUE(contains(h.log.at(TRW_LOG_DEBUG),
                       "Latency Slow Threshold: 1, Latency Log Threshold: 10, Latency Batch Threshold: 50"));
  // The five status items, under chain id, plug-in name and their suffix.
  for (const char* numeric : {".maxLatencyInLastHourMillis", ".requestLatencyEWMAShortMillis",
                              ".requestLatencyEWMALongMillis"}) {
    EXPECT_EQ(h.status(numeric), "0") << numeric;
  }
  const BrindlemarCodec::FindResponseEventInfo* generic = codec.findInfo("com.veloq.brindlemar.GenericRequest");
  // An assertion that ends the test, since the next line dereferences the pointer.
  ASSERT_NE(generic, nullptr);
  EXPECT_EQ(generic->elementKey, "body");
}

// A batch size of zero or less becomes the largest 64-bit value. A negative threshold falls back
// to its default of 1, 10 or 50 seconds, while zero is a valid threshold and stays.
TEST(BrindlemarCodec, OptionsAreCorrectedWhereTheyMeanNoLimitOrAreNegative) {
  const struct {
    const char* config;
    int64_t batch, slow, log, batchSecs;
  } cases[] = {
      {"{username: u, password: p, maxBatchSize: 0}", 9223372036854775807L, 1, 10, 50},
      {"{username: u, password: p, maxBatchSize: -5}", 9223372036854775807L, 1, 10, 50},
      {"{username: u, password: p, maxBatchSize: 200}", 200, 1, 10, 50},
      {"{username: u, password: p, latencySecsSlowThreshold: -1, latencySecsLogThreshold: -3, "
       "batchLatencySecsThreshold: -9}",
       9223372036854775807L, 1, 10, 50},
      {"{username: u, password: p, latencySecsSlowThreshold: 0, latencySecsLogThreshold: 0, "
       "batchLatencySecsThreshold: 0}",
       9223372036854775807L, 0, 0, 0},
  };
  for (const auto& c : cases) {
    BrindlemarHarness h(c.config);
    EXPECT_EQ(h.codec().getMaxBatchSize(), c.batch) << c.config;
    EXPECT_EQ(h.codec().getThresholds().slow, c.slow) << c.config;
    EXPECT_EQ(h.codec().getThresholds().log, c.log) << c.config;
    EXPECT_EQ(h.codec().getThresholds().batch, c.batchSecs) << c.config;
    // The log must name the corrected size, not the configured one: -5 is logged as
    // 9223372036854775807.
    EXPECT_TRUE(contains(h.log.at(TRW_LOG_INFO), "maximum batch size of " + std::to_string(c.batch))) << c.config;
  }
}

// Covers a missing element, a misspelt one and one of the wrong type. Names are case-sensitive:
// "maxBatchsize" is refused with a hint at the right spelling and not silently ignored.
TEST(BrindlemarCodec, ConfigurationErrorsFailConstruction) {
  const struct {
    const char* config;
    const char* failure;
  } cases[] = {
      {"{username: u}", "BrindlemarCodec missing required configuration element password"},
      {"{password: p}", "BrindlemarCodec missing required configuration element username"},
      {"{username: u, password: p, maxBatchsize: 3}", "Unknown configuration element maxBatchsize in BrindlemarCodec; did you mean maxBatchSize?"},
      {"{username: u, password: p, maxBatchSize: many}", "BrindlemarCodec configuration maxBatchSize must be an integer"},
  };
  for (const auto& c : cases) {
    // The harness is built inside the lambda, so that the error thrown by the construction can be
    // compared as a text.
    EXPECT_EQ(failureOf([&] { BrindlemarHarness h(c.config); }), c.failure) << c.config;
  }
}

TEST(BrindlemarCodec, TheConfigurationLineLeavesOutPasswordAndApplicationKey) {
  BrindlemarHarness h("{username: u, password: hunter2, appKey: k3y-value, tenantId: t1}");
  Texts debug = h.log.at(TRW_LOG_DEBUG);
  // Without this line in the log the two negative checks below would pass for nothing; the tenant
  // id then shows that configured values do appear in it.
  ASSERT_TRUE(contains(debug, "config: "));
  EXPECT_TRUE(contains(debug, "t1"));
  EXPECT_FALSE(contains(debug, "hunter2"));
  EXPECT_FALSE(contains(debug, "k3y-value"));
  // The key is left out of the log only; the codec still holds it for its requests.
  EXPECT_EQ(text(h.codec().getAppKeyValue()), "k3y-value");
}

// The lengths cover each Base64 padding: "user:pass" has nine bytes and needs none, "a:" has two
// and ends in one "=", and ":" has one and ends in two. The last case holds bytes above 0x7F,
// which must be encoded as they are.
TEST(BrindlemarCodec, AuthorizationIsBasicOverUserColonPassword) {
  const struct {
    const char* user;
    const char* password;
    const char* value;
  } cases[] = {
      {"user", "pass", "Basic dXNlcjpwYXNz"}, {"", "", "Basic Og=="},    {"a", "", "Basic YTo="},
      {"ab", "c", "Basic YWI6Yw=="},         {"\xc3\xa9", "", "Basic w6k6"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(BrindlemarCodec::createAuthHeader(c.user, c.password)), c.value) << c.user << ":" << c.password;
  }
}

// The colon alone decides: "sip:x" keeps its own scheme and "tel:+1" is not prefixed twice, while
// the empty address becomes the bare "tel:".
TEST(BrindlemarCodec, SmsAddressesGetTheTelSchemeUnlessTheyHoldAColon) {
  const struct {
    const char* address;
    const char* formatted;
  } cases[] = {{"12345", "tel:12345"}, {"+4912", "tel:+4912"}, {"sip:x", "sip:x"}, {"tel:+1", "tel:+1"}, {"", "tel:"}};
  for (const auto& c : cases) EXPECT_EQ(text(BrindlemarCodec::formatAddress(c.address)), c.formatted) << c.address;
  // The configured sender address takes the same form. It is quoted because YAML would read a
  // plain +4930 as an integer.
  BrindlemarHarness h("{username: u, password: p, smsSenderAddress: '+4930'}");
  EXPECT_EQ(text(h.codec().getSmsSenderAddress()), "tel:+4930");
}

// Both variables are needed, and the isolation value is compared with its case: "multi_tenant"
// does not count.
TEST(BrindlemarCodec, MultiTenantNeedsBaseUrlAndTheExactIsolation) {
  const struct {
    std::optional<std::string> baseUrl;
    std::optional<std::string> isolation;
    bool multiTenant;
  } cases[] = {
      {"http://x", "MULTI_TENANT", true},
      {"http://x", "multi_tenant", false},
      {std::nullopt, "MULTI_TENANT", false},
      {"http://x", std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Declared before the harness, so the variables are set when the codec is built and are
    // restored only after it is destroyed.
    ScopedEnv base("KZT_BASEURL", c.baseUrl);
    ScopedEnv isolation("KZT_MICROSERVICE_ISOLATION", c.isolation);
    BrindlemarHarness h;
    EXPECT_EQ(h.codec().isMultiTenant(), c.multiTenant) << c.baseUrl.value_or("-") << " " << c.isolation.value_or("-");
  }
}

// 1500000000 seconds is 02:40 UTC on 14 July 2017, and 04:40 in Berlin, which is two hours ahead
// in summer. The last case sets both variables and shows that TZ wins.
TEST(BrindlemarCodec, TheTimeZoneComesFromTZElseVqIntTZ) {
  const struct {
    std::optional<std::string> tz;
    std::optional<std::string> intTz;
    const char* time;
  } cases[] = {
      {"UTC", std::nullopt, "2017-07-14T02:40:00.000Z"},
      {"Europe/Berlin", std::nullopt, "2017-07-14T04:40:00.000+02:00"},
      {std::nullopt, "Europe/Berlin", "2017-07-14T04:40:00.000+02:00"},
      {"UTC", "Europe/Berlin", "2017-07-14T02:40:00.000Z"},
  };
  for (const auto& c : cases) {
    ScopedEnv tz("TZ", c.tz);
    ScopedEnv intTz("VQ_INT_TZ", c.intTz);
    BrindlemarHarness h;
    map_t payload;
    payload[data_t("time")] = data_t(1500000000.0);
    // Converts in place: the number under "time" is replaced by the text.
    h.codec().convertEpochToISO8601(payload, "time");
    EXPECT_EQ(text(payload[data_t("time")]), c.time) << c.tz.value_or("-") << " " << c.intTz.value_or("-");
  }
}

// The option changes the element key of the generic request alone; FindAlarm keeps "alarm". A type
// that is not a query, such as Alarm, has no entry and gives a null pointer.
TEST(BrindlemarCodec, TheGenericResponseFieldIsConfigurable) {
  BrindlemarHarness h("{username: u, password: p, genericResponseBodyMap: content}");
  EXPECT_EQ(h.codec().findInfo("com.veloq.brindlemar.GenericRequest")->elementKey, "content");
  EXPECT_EQ(h.codec().findInfo("com.veloq.brindlemar.FindAlarm")->elementKey, "alarm");
  EXPECT_EQ(h.codec().findInfo("com.veloq.brindlemar.Alarm"), nullptr);
}

// Checks both directions: no exported symbol falls outside the family, and each listed entry point
// is present. A new export must therefore follow the name pattern, or this test fails.
TEST(BrindlemarLibrary, ExportsTheCodecFamilyOnly) {
  std::set<std::string> symbols = exportedSymbols(VQ_PLUGIN_LIBRARY);
  for (const std::string& symbol : symbols) {
    // regex_match compares the whole name, so a symbol that merely contains the pattern fails; the
    // optional underscore admits the check entry, which starts with one.
    EXPECT_TRUE(std::regex_match(symbol, std::regex("_?trw_[A-Za-z_]+_BrindlemarCodec"))) << symbol;
  }
  for (const char* entry :
       {"trw_plugin_api_version_BrindlemarCodec", "trw_plugin_product_version_BrindlemarCodec",
        "trw_create_plugin_with_params_BrindlemarCodec", "trw_destroy_plugin_BrindlemarCodec",
        "trw_plugin_start_BrindlemarCodec", "trw_plugin_hostReady_BrindlemarCodec",
        "trw_plugin_shutdown_BrindlemarCodec", "trw_plugin_setNextTowardsHost_BrindlemarCodec",
        "trw_plugin_setNextTowardsTransport_BrindlemarCodec", "trw_plugin_sendBatchTowardsHost_BrindlemarCodec",
        "trw_plugin_sendBatchTowardsTransport_BrindlemarCodec", "_trw_plugin_checkIsCodec_BrindlemarCodec"}) {
    EXPECT_EQ(symbols.count(entry), 1u) << entry;
  }
}

TEST(BrindlemarLibrary, ACreateWithoutPasswordLogsTheReasonAndMakesNothing) {
  PluginLogScope log(TRW_LOG_DEBUG);
  StandInEnvironment environment;
  StandInConnectivityManager host(&environment);
  // RTLD_NOW resolves the undefined functions while loading, so a missing one fails here with a
  // reason from dlerror and not at a later call.
  void* library = ::dlopen(VQ_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  using Create = trw_plugin_t (*)(const char*, const char*, trw_underlying_data_t, void*, void*);
  using Version = uint64_t (*)();
  // dlsym returns an untyped pointer, so nothing checks these signatures: they must be kept equal
  // to those of the exported functions by hand.
  auto create = reinterpret_cast<Create>(::dlsym(library, "trw_create_plugin_with_params_BrindlemarCodec"));
  auto version = reinterpret_cast<Version>(::dlsym(library, "trw_plugin_api_version_BrindlemarCodec"));
  ASSERT_NE(create, nullptr);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), 4u);
  data_t config(yamlMap("{username: u}"));
  // The constructor's exception must not leave the C entry point: the caller gets a null plug-in,
  // and the reason goes to the error log.
  EXPECT_EQ(create("BrindlemarCodec", "chain1", config.raw(), &host, nullptr), nullptr);
  EXPECT_EQ(log.at(TRW_LOG_ERROR),
            (Texts{"<connectivity.BrindlemarCodec.chain1> Exception from create: BrindlemarCodec missing required "
                   "configuration element password"}));
  ::dlclose(library);
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
