/*
 * Checks the platform layer against the real system: number and string conversion, paths,
 * directories, streams, environment, ids, resource reports, latency tracing, signals, process exit
 * and tuning values. Many tests walk a table of cases and print the input that failed. Threaded
 * tests go through onThreads, which gives each thread its own seed and joins them all before
 * results are read. Files are made inside a TempDir, and heap strings are held in Text, which
 * frees them. Several tests change process-wide state, such as environment variables, the latency
 * flags or the root used for system information, so they set it before the call that reads it.
 */
#include <gtest/gtest.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../../threads/tests/RandomPause.h"
#include "logging/tests/RecordingLoggingService.h"
#include "platform/Platform.h"
#include "platform/PlatformText.h"
#include "platform/ResourceLimits.h"
#include "vqcommon/vq_sysinfo.h"

namespace {

using com::veloq::logging::RecordingLoggingService;
using com::veloq::testing::RandomPause;

// Runs body(thread, pause) on threads threads at once, each with its own
// RandomPause, and joins them.
template <typename Body>
void onThreads(int threads, unsigned seed, Body body) {
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    // body can be captured by reference because the threads are joined before this function
    // returns. t is copied, since the loop changes it while the threads are running.
    running.emplace_back([&body, t, seed] {
      // Seeds stay distinct between rounds as long as fewer than 100 threads run: seed 3 gives 301
      // to 304 for four threads, seed 4 starts at 401.
      RandomPause pause(seed * 100 + static_cast<unsigned>(t) + 1);
      body(t, pause);
    });
  }
  // After the joins the caller may read what the bodies wrote without a lock, and its locals that
  // they captured are no longer in use.
  for (std::thread& thread : running) thread.join();
}

// Deleter for strings that come from malloc, which delete must not release. The cast is needed
// because the strings are handed over as const char*. unique_ptr skips the deleter for null, so a
// Text can also hold a null result.
struct Free {
  void operator()(const void* block) const { free(const_cast<void*>(block)); }
};
using Text = std::unique_ptr<const char, Free>;

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/vq_platform_XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a reader called next sees the whole content.
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::trunc) << content;
}

// A file that cannot be opened gives an empty string, not an error. UniqueIds relies on that where
// there is no /proc/self/cgroup.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- Number text ----

TEST(PlatformNumberText, Char8ToInt64) {
  // No real offset is negative, so -1 cannot be mistaken for a position in the text.
  constexpr int kUnchanged = -1;
  // Blanks after the number are accepted even when trailing text is not: "\t+7 \t" is read to
  // offset 5, while "7 x" is refused. A leading zero stays decimal, so "0123" is 123. A prefix
  // without digits is refused in both modes. Large values wrap modulo 2^64: 18446744073709551617
  // is 2^64 + 1 and gives 1, and sixteen F digits give -1.
  struct Case {
    const char* text;
    bool allowTrailing;
    int64_t value;
    int endOffset;  // where *end points afterwards, or kUnchanged
  } cases[] = {
      {"  -42", false, -42, 5},
      {"\t+7 \t", false, 7, 5},
      {"12ab", false, 0, kUnchanged},
      {"12ab", true, 12, 2},
      {"7 x", false, 0, kUnchanged},
      {"7 x", true, 7, 1},
      {"0x1F", false, 31, 4},
      {"0XfF", false, 255, 4},
      {"0b101", false, 5, 5},
      {"0B11", false, 3, 4},
      {"0b102", false, 0, kUnchanged},
      {"0b102", true, 2, 4},
      {"0123", false, 123, 4},
      {"0", false, 0, 1},
      {"-0x10", false, -16, 5},
      {"0x", false, 0, kUnchanged},
      {"0x", true, 0, kUnchanged},
      {"0b", true, 0, kUnchanged},
      {"", false, 0, kUnchanged},
      {"+", true, 0, kUnchanged},
      {"-", true, 0, kUnchanged},
      {"- 5", true, 0, kUnchanged},
      {"x1", true, 0, kUnchanged},
      {"18446744073709551616", false, 0, 20},
      {"18446744073709551617", false, 1, 20},
      {"9223372036854775807", false, INT64_MAX, 19},
      {"-9223372036854775808", false, INT64_MIN, 20},
      {"0xFFFFFFFFFFFFFFFF", false, -1, 18},
  };
  for (const Case& c : cases) {
    // Reset for each case, because the value alone cannot tell a refused text from a zero: "0"
    // gives 0 and moves end to offset 1, while "12ab" without trailing text gives 0 and leaves end
    // null.
    const char* end = nullptr;
    EXPECT_EQ(Platform::char8ToInt64(c.text, &end, c.allowTrailing), c.value) << '"' << c.text << '"';
    if (c.endOffset == kUnchanged) {
      EXPECT_EQ(end, nullptr) << '"' << c.text << '"';
    } else {
      EXPECT_EQ(end, c.text + c.endOffset) << '"' << c.text << '"';
    }
  }
  EXPECT_EQ(Platform::char8ToInt64("15", nullptr, false), 15);
  EXPECT_EQ(Platform::char8ToInt64(nullptr, nullptr, true), 0);
}

TEST(PlatformNumberText, Char8ToUInt64AcceptsOnlyAPlusSign) {
  const char* end = nullptr;
  // A minus sign refuses the whole text, even with trailing text allowed, and end is not touched.
  // The value is not wrapped to a large unsigned number.
  EXPECT_EQ(Platform::char8ToUInt64("-1", &end, true), 0u);
  EXPECT_EQ(end, nullptr);
  EXPECT_EQ(Platform::char8ToUInt64(" +5", &end, false), 5u);
  // Both values lie above INT64_MAX, so they would come out wrong if the result passed through a
  // saturating signed conversion.
  EXPECT_EQ(Platform::char8ToUInt64("18446744073709551615", nullptr, false), UINT64_MAX);
  EXPECT_EQ(Platform::char8ToUInt64("0x8000000000000000", nullptr, false), 0x8000000000000000u);
}

TEST(PlatformNumberText, Float64ToChar8) {
  // The zero before the point is dropped, so 0.5 is ".5". The rows also fix where the exponent
  // form begins: 0.0001 and 100000 are written out, 0.00001 and 1000000 are not, yet 1234567 keeps
  // all seven digits. Negative zero keeps its sign.
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.5, ".5"},
      {-0.25, "-.25"},
      {0.0001, ".0001"},
      {0.001, ".001"},
      {0.00001, "1e-05"},
      {1.5, "1.5"},
      {12.5, "12.5"},
      {100, "100"},
      {123456, "123456"},
      {100000, "100000"},
      {1234567, "1234567"},
      {1000000, "1e+06"},
      {1.5e300, "1.5e+300"},
      {1.25e-100, "1.25e-100"},
      {5e-324, "5e-324"},
      {0.0, "0"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {-DBL_MAX, "-1.7976931348623157e+308"},
  };
  for (const Case& c : cases) {
    // Exactly enough for the longest row: "-1.7976931348623157e+308" has 24 characters, plus the
    // terminator.
    char buf[25];
    EXPECT_STREQ(Platform::float64ToChar8(buf, c.value), c.text);

    char unterminated[32];
    // The Len variant returns the length and writes no terminator. The filler shows this, as the
    // byte at index n must still be '#' afterwards.
    memset(unterminated, '#', sizeof unterminated);
    int64_t n = Platform::float64ToChar8Len(unterminated, c.value);
    EXPECT_EQ(std::string(unterminated, static_cast<size_t>(n)), c.text);
    EXPECT_EQ(unterminated[n], '#') << c.text;

    // The text must read back as the identical double, so enough digits have to be printed. NaN is
    // left out because it never equals itself, and the infinities are not read back either.
    if (std::isfinite(c.value)) {
      EXPECT_EQ(Platform::char8ToFloat64(buf, nullptr), c.value) << c.text;
    }
  }
}

TEST(PlatformNumberText, FixedAndScientificReportTextsThatDoNotFit) {
  char buf[16];
  // The last argument counts decimals in the fixed form but significant digits in the scientific
  // one: 1.5 with 3 gives "1.500", 1234 with 3 gives "1.23e+03".
  EXPECT_STREQ(Platform::float64ToChar8Fixed(buf, sizeof buf, 1.5, 3), "1.500");
  EXPECT_STREQ(Platform::float64ToChar8Scientific(buf, sizeof buf, 1234, 3), "1.23e+03");
  // "12345.00" needs nine bytes with its terminator and only four are offered. The result is null
  // instead of a shortened number, so callers have to check for it.
  EXPECT_EQ(Platform::float64ToChar8Fixed(buf, 4, 12345.0, 2), nullptr);
  EXPECT_EQ(Platform::float64ToChar8Scientific(buf, 4, 12345.0, 5), nullptr);
}

TEST(PlatformNumberText, Char8ToFloat64SetsEnd) {
  const char* text = " 2.5e3xyz";
  const char* end = nullptr;
  EXPECT_EQ(Platform::char8ToFloat64(text, &end), 2500.0);
  // The leading space counts towards the offset: one blank and the five characters of "2.5e3" put
  // end on the 'x'.
  EXPECT_EQ(end, text + 6);
}

TEST(PlatformNumberText, NumToCommaSeparated) {
  // Commas are placed by digits and not by characters, so -999 gets none after its sign. LONG_MIN
  // is here because its magnitude does not fit in a long, so plain negation would overflow.
  struct Case {
    long value;
    const char* text;
  } cases[] = {
      {1234567, "1,234,567"}, {999, "999"},       {0, "0"},
      {1000, "1,000"},        {100000, "100,000"}, {-1234, "-1,234"},
      {-999, "-999"},         {LONG_MIN, "-9,223,372,036,854,775,808"},
  };
  for (const Case& c : cases) EXPECT_EQ(numToCommaSeparated(c.value), c.text);
}

// ---- Strings ----

TEST(PlatformStrings, EscapedToRawString) {
  // A backslash before a character without a special meaning is simply dropped, so \x becomes x.
  // In the last row three backslashes follow the a: the first two form one escaped backslash and
  // the third, with nothing after it, is kept, which leaves two.
  struct Case {
    const char* escaped;
    const char* raw;
  } cases[] = {
      {"a\\tb", "a\tb"},
      {"\\r\\n", "\r\n"},
      {"\\x", "x"},
      {"\\\\", "\\"},
      {"say \\\"hi\\\"", "say \"hi\""},
      {"plain", "plain"},
      {"", ""},
      // A lone backslash at the end escapes nothing and is kept.
      {"ab\\", "ab\\"},
      {"\\", "\\"},
      {"a\\\\\\", "a\\\\"},
  };
  for (const Case& c : cases) {
    Text raw(escapedToRawString(c.escaped));
    EXPECT_STREQ(raw.get(), c.raw) << '"' << c.escaped << '"';
  }
  EXPECT_EQ(escapedToRawString(nullptr), nullptr);
}

TEST(PlatformStrings, EscapedToRawStringStopsAtTheTerminator) {
  // The text ends in a backslash right at the end of its own allocation, so
  // any read past the terminator is caught by the address sanitizer.
  std::unique_ptr<char[]> text(new char[3]{'a', '\\', '\0'});
  Text raw(escapedToRawString(text.get()));
  EXPECT_STREQ(raw.get(), "a\\");
}

TEST(PlatformStrings, HostAndPortFromURL) {
  // The host ends at the first colon and the port is read from the text behind it. For "a:b:3"
  // that text is "b:3", which is no number, so the port is 0. Text after the digits is ignored, as
  // in "12/path", and 0x50 is read as 80. Without a colon there is no host at all, whereas ":80"
  // has an empty one.
  struct Case {
    const char* url;
    const char* host;  // null when there is none
    int64_t port;
  } cases[] = {
      {"example:8080", "example", 8080},
      {"example", nullptr, 0},
      {":80", "", 80},
      {"host:", "host", 0},
      {"host:12/path", "host", 12},
      {"host: 9", "host", 9},
      {"a:b:3", "a", 0},
      {"host:0x50", "host", 80},
  };
  for (const Case& c : cases) {
    Text host(getHostNameFromURL(c.url));
    if (c.host == nullptr) {
      EXPECT_EQ(host.get(), nullptr) << c.url;
    } else {
      EXPECT_STREQ(host.get(), c.host) << c.url;
    }
    EXPECT_EQ(getPortFromURL(c.url), c.port) << c.url;
  }
  EXPECT_EQ(getHostNameFromURL(nullptr), nullptr);
  EXPECT_EQ(getPortFromURL(nullptr), 0);
}

TEST(PlatformStrings, Char16Helpers) {
  EXPECT_LT(Platform::compareChar16(u"abc", u"abd"), 0);
  EXPECT_GT(Platform::compareChar16(u"abd", u"abc"), 0);
  // A string that is a prefix of another sorts before it.
  EXPECT_LT(Platform::compareChar16(u"ab", u"abc"), 0);
  EXPECT_EQ(Platform::compareChar16(u"\u00e9t\u00e9", u"\u00e9t\u00e9"), 0);
  // Units compare as unsigned 16-bit values.
  EXPECT_GT(Platform::compareChar16(u"\uffff", u"a"), 0);

  char16_t* copy = Platform::char16dup(u"h\u00e9llo");
  EXPECT_EQ(std::u16string(copy), u"h\u00e9llo");
  Platform::char16free(copy);
  // Null is copied to null and may be freed, so a caller can pair the two calls without a check of
  // its own.
  EXPECT_EQ(Platform::char16dup(nullptr), nullptr);
  Platform::char16free(nullptr);

  char16_t* block = Platform::char16alloc(3);
  block[3] = 0;  // room for three units and a terminator
  Platform::char16free(block);
}

// ---- Files and directories ----

TEST(PlatformFiles, Dirname) {
  // Slash and backslash both separate, and the last of either kind is where the path is cut. A
  // trailing slash leaves an empty last component, so "a/b/" gives "a/b". A name directly under
  // "/" gives ".", while a drive root is kept and written with a backslash, even for "C:/x".
  struct Case {
    const char* path;
    const char* parent;
  } cases[] = {
      {"a/b/c", "a/b"}, {"c", "."},        {"/c", "."},         {"a\\b", "a"},     {"a\\b/c", "a\\b"},
      {"a/b/", "a/b"},  {"", "."},         {"C:/x", "C:\\"},    {"C:\\x", "C:\\"}, {"/a/b", "/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Platform::dirname(c.path), c.parent) << c.path;
}

TEST(PlatformFiles, AbsolutePath) {
  TempDir dir;
  // The temporary directory may itself be reached through a symbolic link, so the expected paths
  // are built from its resolved name. Given null, realpath allocates the result with malloc, which
  // Text frees.
  Text resolvedDir(realpath(dir.path().c_str(), nullptr));
  ASSERT_TRUE(Platform::createDirectory((dir / "sub").c_str()));

  // The file need not exist: "sub/../f" resolves to f in the temporary directory although nothing
  // made it. A path whose directory is missing comes back as given, and a trailing slash is kept.
  struct Case {
    std::string path;
    std::string absolute;
  } cases[] = {
      {"/no/such/dir/f", "/no/such/dir/f"},
      {"/name", "/name"},
      {dir / "sub/../f", std::string(resolvedDir.get()) + "/f"},
      {dir / "sub/", std::string(resolvedDir.get()) + "/sub/"},
  };
  for (const Case& c : cases) {
    Text absolute(Platform::getAbsolutePathUTF8(c.path.c_str()));
    EXPECT_STREQ(absolute.get(), c.absolute.c_str()) << c.path;
  }

  Text cwd(vq_getUTF8CurrentDirectory());
  Text relative(Platform::getAbsolutePathUTF8("f"));
  EXPECT_EQ(std::string(relative.get()), std::string(cwd.get()) + "/f");
  EXPECT_EQ(Platform::getAbsolutePathUTF8(nullptr), nullptr);
}

TEST(PlatformFiles, DirectoriesAndExistence) {
  TempDir dir;
  std::string deep = dir / "a/b/c";
  EXPECT_FALSE(Platform::createDirectory(deep.c_str()));  // parents missing
  EXPECT_TRUE(Platform::createDeepDirectory(deep.c_str()));
  EXPECT_TRUE(Platform::isDirectory(deep.c_str()));
  // A directory that is already there counts as success for both calls, so callers need not look
  // first.
  EXPECT_TRUE(Platform::createDeepDirectory(deep.c_str()));
  EXPECT_TRUE(Platform::createDirectory(deep.c_str()));

  std::string file = dir / "file";
  writeFile(file, "x");
  EXPECT_TRUE(Platform::directoryOrFileExists(file.c_str()));
  EXPECT_FALSE(Platform::isDirectory(file.c_str()));
  // A plain file in the place of a parent, or of the directory itself, is a failure. It is not
  // taken for an existing directory just because the name is in use.
  EXPECT_FALSE(Platform::createDeepDirectory((file + "/below").c_str()));
  EXPECT_FALSE(Platform::createDirectory(file.c_str()));

  EXPECT_EQ(Platform::unlink(file.c_str()), 0);
  EXPECT_FALSE(Platform::directoryOrFileExists(file.c_str()));
  EXPECT_EQ(Platform::unlink(file.c_str()), -1);
  EXPECT_FALSE(Platform::isDirectory(nullptr));
  EXPECT_FALSE(Platform::createDeepDirectory(nullptr));
}

// A directory that cannot be made leaves errno as the mkdir that failed
// set it (the look afterwards finds nothing, with an ENOENT of its own),
// and for a deep one as the first folder that could not be made: sysfs
// refuses new folders to root as well (EPERM, or EROFS where it is
// mounted read-only), as a read-only file system does.
TEST(PlatformFiles, ADirectoryThatCannotBeMadeLeavesTheReasonOfTheCallThatFailed) {
  // The plain mkdir finds out which error this machine gives, so the test does not depend on one
  // fixed code.
  ASSERT_NE(::mkdir("/sys/vq-platform-test", 0700), 0) << "sysfs made a folder";
  const int refused = errno;
  // If the refusal were ENOENT too, an errno overwritten by the later look could not be told from
  // one that was kept.
  ASSERT_NE(refused, ENOENT);
  for (const char* path : {"/sys/vq-platform-test", "/sys/vq-platform-test/a/b"}) {
    SCOPED_TRACE(path);
    // Cleared before each call, since the code left by the previous call would otherwise satisfy
    // the comparison on its own.
    errno = 0;
    EXPECT_FALSE(Platform::createDeepDirectory(path));
    EXPECT_EQ(errno, refused) << std::strerror(errno);
  }
  errno = 0;
  EXPECT_FALSE(Platform::createDirectory("/sys/vq-platform-test"));
  EXPECT_EQ(errno, refused) << std::strerror(errno);
}

// Log files of several threads may need the same missing ancestors: each
// call must report its directory made, whichever thread made the parents.
TEST(PlatformFiles, DeepDirectoriesFromManyThreadsAtOnce) {
  TempDir dir;
  constexpr int kThreads = 4;
  for (int round = 0; round < 20; ++round) {
    // A new base for each round makes all the ancestors missing again, so the threads race to
    // create them twenty times. In round 3, threads 0 and 2 both ask for r3/a/b/c0/d.
    std::string base = dir / ("r" + std::to_string(round));
    onThreads(kThreads, static_cast<unsigned>(round), [&](int t, RandomPause& pause) {
      // Two threads share each leaf, all share the ancestors.
      std::string leaf = base + "/a/b/c" + std::to_string(t % 2) + "/d";
      pause(50);
      EXPECT_TRUE(Platform::createDeepDirectory(leaf.c_str())) << leaf;
      EXPECT_TRUE(Platform::isDirectory(leaf.c_str())) << leaf;
    });
  }
}

// A configured path far beyond what the system can name fails at once: it
// is not walked up one parent at a time, which would nest a call per
// component (on a worker thread's small stack, too deep) and create the
// ancestors of a directory that can never exist.
TEST(PlatformFiles, DeepDirectoryBeyondTheLongestPathFailsAtOnce) {
  TempDir dir;
  std::string path = dir.path();
  // 20000 components of two characters give 40000 characters, far above the 4096 bytes that Linux
  // allows for a path.
  for (int i = 0; i < 20000; ++i) path += "/a";
  struct Call {
    const std::string* path;
    // Starts as true in the initialiser, so a false after the join can only come from the call.
    bool created;
  } call{&path, true};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  // std::thread offers no way to choose a stack size, hence the direct use of pthreads. Half a
  // megabyte makes a recursion with one call per component likely to overflow.
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
  pthread_t thread;
  // The lambda captures nothing, which lets it convert to the plain function pointer that
  // pthread_create takes. Its data travels through the argument instead.
  auto run = [](void* argument) -> void* {
    auto* c = static_cast<Call*>(argument);
    c->created = Platform::createDeepDirectory(c->path->c_str());
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &call), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_FALSE(call.created);
  // A false result is not enough: the first ancestor must not have been left behind either.
  EXPECT_FALSE(Platform::directoryOrFileExists((dir / "a").c_str()));
}

TEST(PlatformFiles, StreamsAppendTruncateAndRead) {
  TempDir dir;
  std::string file = dir / "stream.txt";
  // The stream is closed when the lambda returns, so each text is on disk before the next open. An
  // ASSERT in here leaves only the lambda, not the test.
  auto write = [&](bool truncate, const char* text) {
    std::unique_ptr<std::ofstream> out(Platform::openOFStreamUTF8(file.c_str(), truncate, false));
    ASSERT_TRUE(out->is_open());
    *out << text;
  };
  write(true, "one");
  write(false, "two");
  EXPECT_EQ(readFile(file), "onetwo");
  write(true, "three");

  std::unique_ptr<std::ifstream> in(Platform::openIFStreamUTF8(file.c_str(), true));
  ASSERT_TRUE(in->is_open());
  std::string content;
  *in >> content;
  EXPECT_EQ(content, "three");

  // A file that cannot be opened still yields a stream object, which the caller owns and has to
  // ask with is_open. Only the null path, further down, throws.
  std::unique_ptr<std::ifstream> missing(Platform::openIFStreamUTF8((dir / "none").c_str(), false));
  EXPECT_FALSE(missing->is_open());
  std::unique_ptr<std::ofstream> unopened(Platform::openOFStreamUTF8((dir / "x/y").c_str(), true, true));
  EXPECT_FALSE(unopened->is_open());

  try {
    delete Platform::openIFStreamUTF8(nullptr, false);
    FAIL() << "expected std::runtime_error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to allocate memory");
  }
}

// ---- Environment, host and unique ids ----

TEST(PlatformEnvironment, SetAndList) {
  // The value contains an equals sign of its own, so an entry of the list can be split into name
  // and value only at its first one.
  EXPECT_EQ(Platform::setenvironment("VQ_PLATFORM_TEST_VAR", "a=b c"), 0);
  EXPECT_STREQ(getenv("VQ_PLATFORM_TEST_VAR"), "a=b c");
  std::vector<std::string> entries = Platform::getenvironment();
  EXPECT_NE(std::find(entries.begin(), entries.end(), "VQ_PLATFORM_TEST_VAR=a=b c"), entries.end());
  EXPECT_EQ(Platform::getenviron(), environ);
}

TEST(PlatformEnvironment, LocalhostRecordLivesInTheCallersBuffer) {
  std::vector<char> buffer;
  // The record sits at the start of the buffer and its name points into the same buffer. The
  // vector must therefore outlive host and must not be resized while host is in use.
  hostent* host = Platform::getLocalhostAddrinfo(buffer);
  // Tested before the skip, because the buffer is enlarged even when the lookup fails.
  EXPECT_GE(buffer.size(), 1000u);
  if (host == nullptr) GTEST_SKIP() << "this host's name cannot be looked up";
  EXPECT_EQ(reinterpret_cast<char*>(host), buffer.data());
  ASSERT_NE(host->h_name, nullptr);
  EXPECT_GE(host->h_name, buffer.data());
  EXPECT_LT(host->h_name, buffer.data() + buffer.size());
}

TEST(PlatformIds, UniqueIds) {
  EXPECT_EQ(Platform::generateUniqueId(), Platform::generateUniqueId());

  uint64_t a, b;
  time_t before, after;
  // Repeats until both ids were drawn within one clock second. If the second changed between them,
  // the bytes compared below could differ for a good reason.
  do {
    before = time(nullptr);
    a = Platform::generateNewUniqueId();
    b = Platform::generateNewUniqueId();
    after = time(nullptr);
  } while (before != after);
  EXPECT_NE(a, b);
  // Within one second only the counter's bytes 6 and 7 change.
  EXPECT_EQ((a ^ b) & 0x0000FFFFFFFFFFFFULL, 0u);
  auto pid = static_cast<uint64_t>(getpid());
  // A container id, when there is one, is mixed into every byte.
  if (readFile("/proc/self/cgroup").find("/docker/") == std::string::npos) {
    // Bytes 2 and 3 hold the low 16 bits of the process id: for process 70000 that is 70000 -
    // 65536 = 4464.
    EXPECT_EQ((a >> 16) & 0xFFFF, pid & 0xFFFF);
  }
}

// Threads draw ids at once, the first of them racing for the kept process
// id: every new id differs (fewer than 65536 are drawn, so the counter bytes
// never wrap within a second) and every thread sees one process id.
TEST(PlatformIds, IdsFromManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  // Sized before the threads start, and each thread writes only to its own element, so no lock is
  // needed.
  std::vector<std::vector<uint64_t>> drawn(kThreads);
  std::vector<uint64_t> processIds(kThreads);
  onThreads(kThreads, 1, [&](int t, RandomPause& pause) {
    processIds[t] = Platform::generateUniqueId();
    for (int i = 0; i < kEach; ++i) {
      if (pause.below(50) == 0) pause(20);
      drawn[t].push_back(Platform::generateNewUniqueId());
    }
  });
  // The set drops duplicates, also those between threads, so one repeated id among the 4000 makes
  // its size too small.
  std::set<uint64_t> distinct;
  for (const auto& ids : drawn) distinct.insert(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kEach));
  for (uint64_t id : processIds) EXPECT_EQ(id, Platform::generateUniqueId());
}

// ---- Diagnostics ----

TEST(PlatformDiagnostics, ResourceLimits) {
  RecordingLoggingService log(com::veloq::logging::LoggingService::TRACE);
  Platform::logResourceLimits(&log);
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines.front(), "1|||Operating system process limits:");
  bool core = false, as = false;
  // Searching all lines for the two prefixes leaves the order of the limits open, as well as which
  // others are reported. rfind with position 0 matches only at the start of a line.
  for (const std::string& line : log.lines) {
    core = core || line.rfind("1|||  RLIMIT_CORE = ", 0) == 0;
    as = as || line.rfind("1|||  RLIMIT_AS   = ", 0) == 0;
  }
  EXPECT_TRUE(core);
  EXPECT_TRUE(as);
  Platform::logResourceLimits(nullptr);

  // The whole report arrives as one multi-line entry, so the last entry begins with the CPU line.
  // The figure after it depends on the machine and is not compared.
  Platform::logCGroupsResourceLimits(&log);
  EXPECT_EQ(log.lines.back().rfind("multi:6|||cgroups - available CPU(s)                = ", 0), 0u)
      << log.lines.back();
}

// Runs the cgroup report against a made-up root directory with its own /proc and /sys/fs/cgroup,
// so the expected texts do not depend on the machine. A test puts in the files it needs, and those
// it leaves out are missing for the report.
class CgroupReport : public testing::Test {
 protected:
  void SetUp() override {
    // Cleared so that a value inherited from the calling environment cannot influence the report.
    unsetenv("VQ_ASSUME_CPUS");
    mkdirs("/proc");
    mkdirs("/sys/fs/cgroup/cpu");
    mkdirs("/sys/fs/cgroup/memory");
    // Four processors are listed before the root is switched, so a CPU count read under the new
    // root finds them. The quota tests compare against this number.
    writeFile(root_ / "proc/cpuinfo", "processor\t: 0\nprocessor\t: 1\nprocessor\t: 2\nprocessor\t: 3\n");
    vq_sysinfoUseRoot(root_.path().c_str());
  }
  // The root is process-wide and must be set back for later tests. TearDown runs before root_ is
  // destroyed, so the setting never points to a deleted directory.
  void TearDown() override { vq_sysinfoUseRoot(nullptr); }

  // Paths are written as they would be on a real system and get the root put in front. The ASSERT
  // stops only this helper, but it still marks the test as failed.
  void mkdirs(const std::string& path) { ASSERT_TRUE(Platform::createDeepDirectory((root_.path() + path).c_str())); }
  void put(const std::string& path, const std::string& content) { writeFile(root_.path() + path, content); }
  std::string report() { return com::veloq::platform_private::cgroupLimitsText(root_.path()); }

  TempDir root_;
};

TEST_F(CgroupReport, WithoutCgroupFilesEveryLineButTheCPUsIsUnavailable) {
  EXPECT_EQ(report(),
            "cgroups - available CPU(s)                = unlimited\n"
            "cgroups - CPU shares                      = unavailable\n"
            "cgroups - maximum memory                  = unavailable\n"
            "cgroups - soft memory limit               = unavailable\n"
            "cgroups - memory swap limit               = unavailable\n"
            "cgroups - memory swappiness               = unavailable");
}

TEST_F(CgroupReport, ReportsLimits) {
  // Quota divided by period gives the CPUs: 150000 / 100000 = 1.5, which is below the four
  // processors and is therefore reported as a limit.
  put("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "150000\n");
  put("/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n");
  put("/sys/fs/cgroup/cpu/cpu.shares", "512\n");
  // Not a whole number of MiB: still a limit, not "unlimited".
  put("/sys/fs/cgroup/memory/memory.limit_in_bytes", "1000000000\n");
  // This is 2^63 - 4096, the largest multiple of a 4096-byte page that a signed 64-bit number
  // holds, and it is reported as no limit.
  put("/sys/fs/cgroup/memory/memory.soft_limit_in_bytes", "9223372036854771712\n");
  put("/sys/fs/cgroup/memory/memory.memsw.limit_in_bytes", "2147483648\n");
  put("/sys/fs/cgroup/memory/memory.swappiness", "60\n");
  EXPECT_EQ(report(),
            "cgroups - available CPU(s)                = 1.5\n"
            "cgroups - CPU shares                      = 512/1024\n"
            "cgroups - maximum memory                  = 1,000,000,000 bytes\n"
            "cgroups - soft memory limit               = unlimited\n"
            "cgroups - memory swap limit               = 2,147,483,648 bytes\n"
            "cgroups - memory swappiness               = 60 %");
}

// Status threads may report at once, the first of them racing for the
// CPU count that is read once: every report is the one a thread alone makes.
TEST_F(CgroupReport, ManyThreadsReportAtOnce) {
  put("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "250000\n");
  put("/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n");
  put("/sys/fs/cgroup/cpu/cpu.shares", "2048\n");
  put("/sys/fs/cgroup/memory/memory.limit_in_bytes", "1073741824\n");
  put("/sys/fs/cgroup/memory/memory.swappiness", "10\n");
  constexpr int kThreads = 4;
  std::vector<std::vector<std::string>> reports(kThreads);
  onThreads(kThreads, 3, [&](int t, RandomPause& pause) {
    for (int i = 0; i < 10; ++i) {
      reports[t].push_back(report());
      pause(50);
    }
  });
  std::string alone = report();
  // Checks the reference report itself, 250000 / 100000 = 2.5, since otherwise all the reports
  // could agree on the same wrong text.
  EXPECT_NE(alone.find("= 2.5\n"), std::string::npos) << alone;
  for (const auto& texts : reports) {
    for (const std::string& text : texts) EXPECT_EQ(text, alone);
  }
}

// The kernel accepts quotas up to 2^44 - 1 microseconds against periods down
// to 1000, so the quota may stand for far more CPUs than an int counts.
TEST_F(CgroupReport, CPUQuotaAgainstTheMachinesFourCPUs) {
  // A quota limits only while it stands for fewer CPUs than the machine has: 3.5 of four is
  // reported, exactly 4 is not. 17592186044415 / 1000 is about 17.6 billion CPUs, above the int
  // maximum of 2147483647, and the last quota would overflow 64 bits if multiplied.
  struct Case {
    const char* quota;
    const char* period;
    const char* expected;
  } cases[] = {
      {"350000", "100000", "3.5"},
      {"400000", "100000", "unlimited"},
      {"450000", "100000", "unlimited"},
      {"17592186044415", "1000", "unlimited"},
      {"9223372036854775807", "1000", "unlimited"},
  };
  for (const Case& c : cases) {
    put("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", std::string(c.quota) + "\n");
    put("/sys/fs/cgroup/cpu/cpu.cfs_period_us", std::string(c.period) + "\n");
    std::string text = report();
    EXPECT_EQ(text.substr(0, text.find('\n')),
              std::string("cgroups - available CPU(s)                = ") + c.expected)
        << c.quota << " / " << c.period;
  }
}

TEST_F(CgroupReport, LimitsBeyondTheMachineAreUnlimited) {
  // The three values surround the boundary: 2^63 - 4096 and everything tested above it mean
  // unlimited, while one byte less is still printed as a real limit.
  put("/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
  put("/sys/fs/cgroup/memory/memory.soft_limit_in_bytes", "9223372036854775807\n");
  put("/sys/fs/cgroup/memory/memory.memsw.limit_in_bytes", "9223372036854771711\n");
  std::string text = report();
  EXPECT_NE(text.find("maximum memory                  = unlimited\n"), std::string::npos) << text;
  EXPECT_NE(text.find("soft memory limit               = unlimited\n"), std::string::npos) << text;
  EXPECT_NE(text.find("memory swap limit               = 9,223,372,036,854,771,711 bytes\n"), std::string::npos)
      << text;
}

TEST(PlatformDiagnostics, LatencyTrace) {
  unsetenv("VQ_LOGLATENCYTIME");
  // checkedLatency remembers that the variable was looked up. Clearing both flags makes the next
  // call read the environment again, here and before each later change.
  Platform::checkedLatency = false;
  Platform::logLatency = false;
  Platform::reallyLogLatencyTime("unset");
  EXPECT_TRUE(Platform::checkedLatency);
  EXPECT_FALSE(Platform::logLatency);

  TempDir dir;
  std::string file = dir / "latency.txt";
  setenv("VQ_LOGLATENCYTIME", file.c_str(), 1);
  Platform::checkedLatency = false;
  Platform::reallyLogLatencyTime("first");
  Platform::reallyLogLatencyTime("second");
  EXPECT_TRUE(Platform::logLatency);
  // The trace stream is not accessible from here, so all open output streams are flushed before
  // the file is read.
  fflush(nullptr);
  std::string content = readFile(file);
  double t1 = 0, t2 = 0;
  char l1[16] = "", l2[16] = "";
  // The width of 15 leaves room for the terminator in the 16-byte labels. Four conversions mean
  // that both lines were there in the expected form.
  ASSERT_EQ(sscanf(content.c_str(), "Time %lf %15s\nTime %lf %15s\n", &t1, l1, &t2, l2), 4) << content;
  EXPECT_STREQ(l1, "first");
  EXPECT_STREQ(l2, "second");
  // Seconds since 1970 passed 1e9 in 2001, so this rules out a clock that counts seconds from the
  // start of the process. Two calls may share a tick, hence the weaker comparison of t1 and t2.
  EXPECT_GT(t1, 1e9);
  EXPECT_LE(t1, t2);

  // Threads race for the first check of the flags, then keep writing: no
  // line is lost and none is torn. (The file stays the one opened above.)
  Platform::checkedLatency = false;
  Platform::logLatency = false;
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  onThreads(kThreads, 2, [&](int t, RandomPause& pause) {
    std::string label = "thread" + std::to_string(t);
    for (int i = 0; i < kEach; ++i) {
      if (pause.below(10) == 0) pause(20);
      Platform::reallyLogLatencyTime(label.c_str());
    }
  });
  EXPECT_TRUE(Platform::checkedLatency);
  EXPECT_TRUE(Platform::logLatency);
  fflush(nullptr);
  std::istringstream lines(readFile(file));
  std::string line;
  int perThread[kThreads] = {};
  int count = 0;
  while (std::getline(lines, line)) {
    double time = 0;
    int thread = -1;
    char rest = 0;
    // The first two lines are "first" and "second" from above, and the threads add to the same
    // file.
    if (++count <= 2) continue;
    // The final %c is there to fail: a clean line ends after the thread number and gives two
    // conversions, while anything stuck to it fills rest and gives three.
    ASSERT_EQ(sscanf(line.c_str(), "Time %lf thread%d%c", &time, &thread, &rest), 2) << line;
    ASSERT_TRUE(thread >= 0 && thread < kThreads) << line;
    ++perThread[thread];
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(perThread[t], kEach) << t;
  unsetenv("VQ_LOGLATENCYTIME");
}

// Without the variable, threads that race for the first check all end up
// knowing that there is nothing to write.
TEST(PlatformDiagnostics, LatencyCheckRacedByManyThreads) {
  unsetenv("VQ_LOGLATENCYTIME");
  for (int round = 0; round < 30; ++round) {
    // The flags are reset only between rounds, when the threads of the previous round have been
    // joined, so each round starts with a new race for the check.
    Platform::checkedLatency = false;
    Platform::logLatency = false;
    onThreads(4, static_cast<unsigned>(round), [](int, RandomPause& pause) {
      for (int i = 0; i < 20; ++i) {
        pause(20);
        Platform::reallyLogLatencyTime("never written");
      }
    });
    EXPECT_TRUE(Platform::checkedLatency);
    EXPECT_FALSE(Platform::logLatency);
  }
}

// ---- Signals and exit ----

volatile sig_atomic_t g_signalSeen = 0;

// Only stores to a volatile sig_atomic_t, which is permitted in a signal handler. Comparing
// si_signo with the number shows that the information record was really passed; a mismatch is
// stored as -1.
void recordSignal(int signal, siginfo_t* info, void*) { g_signalSeen = info->si_signo == signal ? signal : -1; }

TEST(PlatformProcess, InstalledHandlerReceivesSignalInformation) {
  ASSERT_EQ(Platform::installSignalHandler(SIGUSR2, recordSignal), 0);
  // raise returns only after the handler has run in this thread, so the result can be checked
  // without waiting.
  raise(SIGUSR2);
  EXPECT_EQ(g_signalSeen, SIGUSR2);
  signal(SIGUSR2, SIG_DFL);
  EXPECT_EQ(Platform::installSignalHandler(-1, recordSignal), -1);
}

// Each call runs in a child process, as it would otherwise end the test program. The empty pattern
// accepts any error output.
TEST(PlatformProcessDeathTest, ExitPaths) {
  EXPECT_EXIT(Platform::doExit(3, 20), testing::ExitedWithCode(3), "");
  EXPECT_EXIT(Platform::doExit(0, 0), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(Platform::immediateExit(4), testing::ExitedWithCode(4), "");
}

// ---- Tuning ----

TEST(PlatformTuning, MultipliersFromTheEnvironment) {
  // The whole text has to be a number within the float range, otherwise the default of 30 applies
  // and the automatic flag is set: "12.5x", "nan" and "1e50" all end there. Negative values in
  // range are accepted. The last row is FLT_MAX written as a double, the largest value that still
  // passes.
  struct Case {
    const char* text;  // null: variable unset
    float value;
    bool automatic;
  } cases[] = {
      {nullptr, 30.0f, true}, {"12.5", 12.5f, false}, {"auto", 30.0f, true}, {"x", 30.0f, true},
      {"12.5x", 30.0f, true}, {"", 30.0f, true},      {"2", 2.0f, false},     {"nan", 30.0f, true},
      {"inf", 30.0f, true},   {"1e50", 30.0f, true},     {"1e999", 30.0f, true}, {"-1", -1.0f, false},
      // The float range is checked before narrowing, which past it is undefined.
      {"-1e39", 30.0f, true}, {"3.4028234663852886e38", FLT_MAX, false},
  };
  for (const Case& c : cases) {
    if (c.text == nullptr) {
      unsetenv("VQ_RESCHEDULE_MULTIPLIER");
    } else {
      setenv("VQ_RESCHEDULE_MULTIPLIER", c.text, 1);
    }
    // The constructor reads the environment, so the variable must be set first and each case needs
    // a new object.
    Platform::TuningParameters tuning;
    EXPECT_EQ(tuning.rescheduleMultiplier, c.value) << (c.text ? c.text : "(unset)");
    EXPECT_EQ(tuning.rescheduleMultiplierAuto, c.automatic) << (c.text ? c.text : "(unset)");
    EXPECT_EQ(tuning.defaultRescheduleMultiplier, 30.0f);
  }
  unsetenv("VQ_RESCHEDULE_MULTIPLIER");

  // The spin multiplier follows the same rules with its own variable and a default of 3.
  setenv("VQ_QUEUEOPT_SPIN_MULTIPLIER", "4.5", 1);
  Platform::TuningParameters spin;
  EXPECT_EQ(spin.queueOptSpinMultiplier, 4.5f);
  EXPECT_FALSE(spin.queueOptSpinMultiplierAuto);
  EXPECT_EQ(spin.defaultQueueOptSpinMultiplier, 3.0f);
  setenv("VQ_QUEUEOPT_SPIN_MULTIPLIER", "auto", 1);
  Platform::TuningParameters automatic;
  EXPECT_EQ(automatic.queueOptSpinMultiplier, 3.0f);
  EXPECT_TRUE(automatic.queueOptSpinMultiplierAuto);
  unsetenv("VQ_QUEUEOPT_SPIN_MULTIPLIER");
}

}  // namespace
