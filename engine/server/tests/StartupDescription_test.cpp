// The start-up description: which environment entries are reported and how,
// the per-receiver limits as logged, the "Input value -" lines in order, and
// secrets masked wherever arguments and options are logged.
#include "server/StartupDescription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ZavuvivivuConfig.h"
#include "testsupport/LogLineRecorder.h"
#include "transport/MessageReceiver_Proxy.h"

namespace com::veloq::zavuvivivu {
namespace {

using Lines = std::vector<std::string>;

// Twelve entries go in and eight come out. PATH and HOME are dropped, and so are veloq_x and vq_b,
// because the VELOQ and VQ_ prefixes are matched in upper case only. A secret entry keeps its name
// and loses its value, while VQ_NOVALUE, which has no "=", is reported as it stands.
TEST(StartupDescriptionTest, TheReportedEnvironmentIsSelectedSortedUniqueAndMasked) {
  std::vector<std::string> entries = {"VQ_B=1",        "PATH=/bin",           "veloq_x=lower",   "VELOQ_HOME=/opt",
                                      "LANGUAGE=en",   "SSL_KEY_PASSWORD=pw", "VQ_API_TOKEN=t1", "TZ=UTC",
                                      "vq_b=1",        "HOME=/root",          "VQ_A=2",          "VQ_NOVALUE"};
  std::vector<char*> environ;
  // The loop takes a reference because data() must point into the strings held by entries. A copy
  // would die at the end of its round and leave a dangling pointer. For the same reason entries
  // must not grow after this loop.
  for (std::string& entry : entries) environ.push_back(entry.data());
  // The array is passed without a count, so the null pointer is what marks its end, as in a
  // process's own environ.
  environ.push_back(nullptr);
  // The order is that of the bytes, over the whole entry: VQ_A=2 comes before VQ_API_TOKEN because
  // "=" (61) sorts before "P" (80).
  EXPECT_EQ(startup::reportedEnvironment(environ.data()),
            (Lines{"LANGUAGE=en", "SSL_KEY_PASSWORD=****", "TZ=UTC", "VELOQ_HOME=/opt", "VQ_A=2", "VQ_API_TOKEN=****",
                   "VQ_B=1", "VQ_NOVALUE"}));
  // A null environment gives an empty list rather than a crash.
  EXPECT_TRUE(startup::reportedEnvironment(nullptr).empty());
}

// The limits are looked up in three steps: the configured value, then the static default of the
// messaging layer, then a built-in 10 (seconds, or mebibytes). The test walks the steps from the
// middle: defaults set, defaults zero, then a configured value.
TEST(StartupDescriptionTest, ReceiverLimitsFallBackToTheMessagingDefaultsThenTen) {
  // These defaults are static members shared by the whole process, so they are saved here and put
  // back at the end. The checks between are EXPECT and not ASSERT, so a failed one still reaches
  // the restore.
  const float savedTime = transport::MessageReceiver_Proxy::default_maxOutstandingTime;
  const uint64_t savedMemory = transport::MessageReceiver_Proxy::default_maxOutstandingMemory;
  ZavuvivivuConfig config;
  // 2.5 has an exact binary form, so the float default compares equal to the double literal below.
  // A value such as 0.1 would not.
  transport::MessageReceiver_Proxy::default_maxOutstandingTime = 2.5f;
  transport::MessageReceiver_Proxy::default_maxOutstandingMemory = 4096;
  EXPECT_EQ(startup::receiverQueueSeconds(config), 2.5);
  EXPECT_EQ(startup::receiverQueueBytes(config), 4096u);
  // A default of 0 counts as not set, which leads to the last step: 10 seconds, and 10 * 1024 *
  // 1024 = 10485760 bytes.
  transport::MessageReceiver_Proxy::default_maxOutstandingTime = 0;
  transport::MessageReceiver_Proxy::default_maxOutstandingMemory = 0;
  EXPECT_EQ(startup::receiverQueueSeconds(config), 10);
  EXPECT_EQ(startup::receiverQueueBytes(config), 10485760u);
  // The option is in kb and the result in bytes: 5 * 1024 = 5120.
  config.maxOutstandingKb = 5;
  EXPECT_EQ(startup::receiverQueueBytes(config), 5120u);
  ZavuvivivuConfig huge;
  huge.maxOutstandingKb = std::numeric_limits<long>::max();
  EXPECT_GT(startup::receiverQueueBytes(huge), 0u);  // saturates instead of wrapping
  // Without the restore, later tests in this process would see defaults of 0.
  transport::MessageReceiver_Proxy::default_maxOutstandingTime = savedTime;
  transport::MessageReceiver_Proxy::default_maxOutstandingMemory = savedMemory;
}

TEST(StartupDescriptionTest, TheQueueLimitsAreLoggedAtSinglePrecision) {
  testsupport::LogLineRecorder log(logging::LoggingService::INFO);
  ZavuvivivuConfig config;
  // 0.1 is chosen because it shows the narrowing: as a float it becomes 0.10000000149011612, and
  // the log line prints 15 significant digits of that. A value passed through as a double would be
  // logged as 0.1.
  config.maxOutstandingAck = 0.1;
  config.maxOutstandingKb = 64;
  config.setInputQueueSize(500);
  startup::logQueueLimits(&log, config);
  EXPECT_EQ(log.lines(), (Lines{"Input value - per receiver queue size  = 0.100000001490116 s",
                                "Input value - per receiver queue size  = 64 kb",
                                "Input value - input queue size         = 500"}));
}

// A limit below 0 is not an error. Both options are warned of by name and value, and the default
// is then used and logged like any other limit.
TEST(StartupDescriptionTest, LimitsBelowZeroAreWarnedOfBeforeTheDefaultIsLogged) {
  testsupport::LogLineRecorder log(logging::LoggingService::INFO);
  ZavuvivivuConfig config;
  config.maxOutstandingAck = -3.0;
  config.maxOutstandingKb = -1;
  startup::logQueueLimits(&log, config);
  EXPECT_EQ(log.linesAt(logging::LoggingService::WARN),
            (Lines{"Option -m (--maxoutstandingack) -3 is below 0: the default per receiver queue size is used",
                   "Option -M (--maxoutstandingkb) -1 is below 0: the default per receiver queue size is used"}));
  // Index 2 is the first line after the two warnings, which proves the order. Only the beginning
  // is compared, since the number that follows depends on the process-wide receiver defaults.
  EXPECT_EQ(log.lines().at(2).rfind("Input value - per receiver queue size  = ", 0), 0u);
  // A recorder of its own keeps the warnings above out of this check: an untouched configuration
  // must give no warning.
  testsupport::LogLineRecorder zero(logging::LoggingService::INFO);
  startup::logQueueLimits(&zero, ZavuvivivuConfig());
  EXPECT_TRUE(zero.linesAt(logging::LoggingService::WARN).empty()) << "0 is the documented default";
}

// A value the command line converted is said with the value typed, before
// the below-0 line that names the value taken.
TEST(StartupDescriptionTest, ValuesTakenOtherwiseThanTypedAreWarnedOf) {
  testsupport::LogLineRecorder log(logging::LoggingService::INFO);
  ZavuvivivuConfig config;
  // The number is 3000000000 wrapped to 32 bits: 3000000000 - 4294967296 = -1294967296. The test
  // stores both the wrapped value and its message itself, so no command line is parsed here.
  config.maxOutstandingKb = -1294967296L;
  config.takenOtherwise.push_back("Option -M value \"3000000000\" is taken as -1294967296 (a 32-bit signed number)");
  startup::logQueueLimits(&log, config);
  EXPECT_EQ(log.linesAt(logging::LoggingService::WARN),
            (Lines{"Option -M value \"3000000000\" is taken as -1294967296 (a 32-bit signed number)",
                   "Option -M (--maxoutstandingkb) -1294967296 is below 0: the default per receiver queue size is "
                   "used"}));
}

// Three lines come from the messaging call and six from the engine call, nine in all. The calls
// are made in that order on one recorder, so the indexes below run across both.
TEST(StartupDescriptionTest, TheMessagingAndEngineInputsComeInOrder) {
  testsupport::LogLineRecorder log(logging::LoggingService::INFO);
  ZavuvivivuConfig config;
  config.port = 15910;
  // This flag is what the "unreliable" output queue mode in the expected lines goes with.
  config.disconnectSlowConsumers = true;
  config.inputLogFile = std::string("in.log");
  config.configLogFile = std::string("config.log");
  config.setShutdownTimeoutSecs(30);
  config.setDisableOptimizations();
  config.runtimeCompiled = true;
  startup::logMessagingInputs(&log, config, 250);
  startup::logEngineInputs(&log, config);
  Lines lines = log.lines();
  // This has to be an ASSERT: the iterators and indexes below would run past the end of a shorter
  // list.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3),
            (Lines{"Input value - port                     = 15910", "Input value - output queue batch size  = 250",
                   "Input value - output queue mode        = unreliable"}));
  // Only the label is compared, so the test does not depend on which log level is in force.
  EXPECT_TRUE(lines[3].starts_with("Input value - loglevel                 = ")) << lines[3];
  EXPECT_EQ(Lines(lines.begin() + 4, lines.end()),
            (Lines{"Input value - inputLog                 = in.log",
                   "Input value - configLog                 = config.log",
                   "Input value - shutdownTimeoutSecs      = 30",
                   "Compiler optimizations                 = disabled - debugger available; for best performance and "
                   "scalability, remove \"-g\" option (disables use of the debugger)",
                   "Using ROZ runtime                      = compiled"}));
}

// With no log files configured, five lines are left of the six: the configLog line is missing
// altogether, while the inputLog line stays and carries the warning as its value. The indexes
// after it therefore move up by one.
TEST(StartupDescriptionTest, WithoutLogsTheInputLogIsAWarningAndTheConfigLogIsLeftOut) {
  testsupport::LogLineRecorder log(logging::LoggingService::INFO);
  ZavuvivivuConfig config;
  startup::logEngineInputs(&log, config);
  Lines lines = log.lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "Input value - inputLog                 = ** Warning input log not enabled **");
  // The configuration sets no timeout here, so 90 is the default in seconds.
  EXPECT_EQ(lines[2], "Input value - shutdownTimeoutSecs      = 90");
  EXPECT_EQ(lines[3],
            "Compiler optimizations                 = enabled - the debugger cannot be used; specify command line "
            "option \"-g\" to use it.");
  EXPECT_EQ(lines[4], "Using ROZ runtime                      = interpreted");
}

// The name of a property decides whether its value is masked, and the name itself stays readable.
// The same rule is checked on two paths: the raw command line, where -D may follow -J, and the JVM
// options taken from the configuration.
TEST(StartupDescriptionTest, SecretPropertiesAreMaskedInTheCommandLineAndJvmOptions) {
  testsupport::LogLineRecorder log(logging::LoggingService::INFO);
  // The arguments are named strings because argv needs writable char pointers that stay valid
  // during the call.
  std::string a0 = "zavuvivivu", a1 = "-Ddb.password=hunter2", a2 = "-J-Dapi.token=abc", a3 = "-Dcolour=blue";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  startup::logProcess(&log, 4, argv);
  EXPECT_EQ(log.lines().at(0),
            "Zavuvivivu command line: zavuvivivu -Ddb.password=**** -J-Dapi.token=**** -Dcolour=blue");

  // The recorder is emptied so that the comparison of the full list below sees only the lines of
  // logJavaAndClock.
  log.clear();
  ZavuvivivuConfig config;
  config.jvmOptions = {"-Xmx1g", "-Dkeystore.secret=s3", "-Dregion=eu"};
  config.distMemStoreConfigDir = std::string("/etc/stores");
  startup::logJavaAndClock(&log, config);
  // JVM options keep the order in which they were configured. The last two lines show the
  // defaults: no external clocking, and stdout when no log file is named.
  EXPECT_EQ(log.lines(), (Lines{"Input value - DistMemStore config     = /etc/stores",
                                "Input value - JVM Option               = -Xmx1g",
                                "Input value - JVM Option               = -Dkeystore.secret=****",
                                "Input value - JVM Option               = -Dregion=eu",
                                "External clocking                      = disabled",
                                "Input value - logfile                  = stdout"}));
}

TEST(StartupDescriptionTest, TheHostDescriptionSaysWhenTheNameIsUnknown) {
  testsupport::LogLineRecorder log(logging::LoggingService::INFO);
  startup::logHost(&log, "");
  ASSERT_FALSE(log.lines().empty());
  // An empty name stands for a failed lookup, and the notice about it comes first.
  EXPECT_EQ(log.lines()[0], "** Could not determine local hostname **");
  log.clear();
  startup::logHost(&log, "example");
  // The text stops before the user's name, which differs between the machines that run the test.
  EXPECT_TRUE(log.lines()[0].starts_with("Running on host 'example' as user '")) << log.lines()[0];
  EXPECT_TRUE(log.has("Running with process Id " + std::to_string(::getpid()) + "."));
}

// There is nothing to compare: the test passes when the calls return without using the null
// logger. logProcess gets a null argv as well, which is allowed with a count of 0.
TEST(StartupDescriptionTest, ANullLoggerWritesNothing) {
  ZavuvivivuConfig config;
  startup::logHost(nullptr, "h");
  startup::logProcess(nullptr, 0, nullptr);
  startup::logMessagingInputs(nullptr, config, 1);
  startup::logEnvironment(nullptr);
  startup::logAllocator(nullptr);
  startup::logQueueLimits(nullptr, config);
  startup::logJavaAndClock(nullptr, config);
  startup::logEngineInputs(nullptr, config);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
