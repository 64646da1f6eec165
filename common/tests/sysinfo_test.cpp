/*
 * Tests the system-information functions mostly against a made-up machine: vq_sysinfoUseRoot
 * points them at a temporary directory in which the tests write their own /proc, /sys and /etc
 * files. The same call drops cached values, so table tests begin each case with reset, then write
 * files, then query. Tests outside the fixture look at the real machine, process and clock, or at
 * plain functions on lines and numbers. The root, the environment variable, the affinity mask and
 * the working directory belong to the whole process, so tests clear them or put them back for
 * those that follow.
 */
#include "vqcommon/vq_sysinfo.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../../client/threads/tests/RandomPause.h"
#include "WallClock.h"
#include "vqcommon/vq_memory.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own machine: files under a fresh temporary root.
class SysInfo : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/sysinfo_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // A value set outside the test run would override the processor counts the tests write.
    unsetenv("VQ_ASSUME_CPUS");
    vq_sysinfoUseRoot(root_.c_str());
  }
  void TearDown() override {
    // Goes back to the real files before the directory behind the root disappears.
    vq_sysinfoUseRoot(nullptr);
    unsetenv("VQ_ASSUME_CPUS");
    fs::remove_all(root_);
  }

  void write(const std::string& path, const std::string& content) {
    // Joined as strings because the path starts with a slash: the path operator / would drop the
    // root and yield the real /proc.
    fs::path full = root_ + path;
    fs::create_directories(full.parent_path());
    // The temporary stream closes at the end of the statement, so the content is on file before
    // the caller goes on. Existing content is replaced.
    std::ofstream(full) << content;
  }
  void remove(const std::string& path) { fs::remove(root_ + path); }
  // A new, empty machine, forgetting everything cached.
  void reset() {
    // The directory keeps its name, so root_ stays valid. Setting the same root again is what
    // clears the cache.
    fs::remove_all(root_);
    fs::create_directories(root_);
    vq_sysinfoUseRoot(root_.c_str());
  }

  std::string root_;
};

// Three processor entries; cases without a usable quota or mask therefore expect 3.
const char kThreeProcessors[] = "processor\t: 0\nmodel\t: 1\n\nprocessor\t: 1\n\nprocessor\t: 2\n";

// Total memory in MiB: 2097152 pages of 4096 bytes give 8192. Multiplying as doubles avoids
// integer overflow.
double machineMiB() {
  return static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

TEST_F(SysInfo, PhysicalCPUsFromEnvironmentOrCpuinfo) {
  // Only a positive value that is a number to its last character overrides cpuinfo. "4" gives 4,
  // while "4abc", "0" and "-2" fall back to the three processors in the file.
  struct Case {
    const char* assume;  // null: unset
    int expected;
  } cases[] = {{nullptr, 3}, {"4", 4}, {"0", 3}, {"-2", 3}, {"abc", 3}, {"4abc", 3}, {"", 3}};
  for (const Case& c : cases) {
    // The count is cached, so without this each later case would see the first one's answer.
    reset();
    write("/proc/cpuinfo", kThreeProcessors);
    if (c.assume != nullptr) setenv("VQ_ASSUME_CPUS", c.assume, 1);
    else unsetenv("VQ_ASSUME_CPUS");
    EXPECT_EQ(vq_getPhysicalCPUs(), c.expected) << (c.assume ? c.assume : "(unset)");
  }
}

TEST_F(SysInfo, PhysicalCPUsKeptOnceKnownButNotWhenUnreadable) {
  // A count of 0 means that cpuinfo could not be read. It is not kept: the file written next is
  // found, and the 3 read from it then outlasts a change of the file.
  EXPECT_EQ(vq_getPhysicalCPUs(), 0);
  write("/proc/cpuinfo", kThreeProcessors);
  EXPECT_EQ(vq_getPhysicalCPUs(), 3);
  write("/proc/cpuinfo", "processor\t: 0\n");
  EXPECT_EQ(vq_getPhysicalCPUs(), 3);
}

TEST_F(SysInfo, AvailableCPUsFollowTheTightestCgroupQuota) {
  // A quota counts as quota divided by period: 150000 / 100000 is 1.5 processors. A quota of -1 or
  // "max", or a period of 0, sets no limit and leaves the 3 from cpuinfo. With nested groups the
  // smallest share wins: 0.5 in the outer group beats 2 in the inner one. A group path that climbs
  // out through ".." is ignored, even though a cpu.max lies at the root.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    // The share itself, which may be a fraction.
    double available;
    // The share rounded up, so 0.5 still counts as 1. It stops at INT_MAX, because 17000000000000
    // / 1000 does not fit an int.
    int number;
  } cases[] = {
      {"no control group", {}, 3, 3},
      {"v1 quota", {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "150000\n"}, {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}}, 1.5, 2},
      {"v1 no quota", {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"}, {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}}, 3, 3},
      {"v1 zero period", {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "150000\n"}, {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "0\n"}}, 3, 3},
      {"v2 quota", {{"/proc/self/cgroup", "0::/app\n"}, {"/sys/fs/cgroup/app/cpu.max", "150000 100000\n"}}, 1.5, 2},
      {"v2 max", {{"/proc/self/cgroup", "0::/app\n"}, {"/sys/fs/cgroup/app/cpu.max", "max 100000\n"}}, 3, 3},
      {"v2 at the namespace root", {{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/cpu.max", "250000 100000\n"}}, 2.5, 3},
      {"v2 ancestor binds",
       {{"/proc/self/cgroup", "1:name=systemd:/x\n0::/outer/inner\n"},
        {"/sys/fs/cgroup/outer/cpu.max", "50000 100000\n"},
        {"/sys/fs/cgroup/outer/inner/cpu.max", "200000 100000\n"}},
       0.5, 1},
      {"v2 path outside the namespace", {{"/proc/self/cgroup", "0::/../other\n"}, {"/sys/fs/cgroup/cpu.max", "50000 100000\n"}}, 3, 3},
      // The kernel accepts quotas of up to 2^44 microseconds and periods down to 1000.
      {"v2 quota beyond an int's count", {{"/proc/self/cgroup", "0::/app\n"}, {"/sys/fs/cgroup/app/cpu.max", "17000000000000 1000\n"}}, 1.7e10, INT_MAX},
  };
  for (const Case& c : cases) {
    reset();
    write("/proc/cpuinfo", kThreeProcessors);
    for (const auto& [path, content] : c.files) write(path, content);
    EXPECT_DOUBLE_EQ(vq_availableCPUs(), c.available) << c.name;
    EXPECT_EQ(vq_numberOfCPUs(), c.number) << c.name;
  }
}

TEST_F(SysInfo, AvailableCPUsFollowTheAffinityMask) {
  // The result is the smallest of three values: processors in cpuinfo, entries in the mask, and
  // the quota. "0-1" with a quota of 1.5 gives 1.5, "1" with 2.5 gives 1. A malformed list is
  // dropped as a whole: "0," does not count as one processor but leaves 3.
  struct Case {
    const char* name;
    const char* allowed;  // the Cpus_allowed_list value; null: no such line
    const char* quota;    // cpu.max of the v2 group; null: none
    double available;
  } cases[] = {
      {"no affinity line", nullptr, nullptr, 3},
      {"two of three", "0-1", nullptr, 2},
      {"a list", "0,2", nullptr, 2},
      {"ranges and singles", " 0,2-2", nullptr, 2},
      {"more than the machine has", "0-14", nullptr, 3},
      {"all of them", "0-2", nullptr, 3},
      {"a quota below the mask", "0-1", "150000 100000", 1.5},
      {"a mask below the quota", "1", "250000 100000", 1},
      {"not a list", "abc", nullptr, 3},
      {"a backward range", "2-1", nullptr, 3},
      {"a trailing comma", "0,", nullptr, 3},
      {"empty", "", nullptr, 3},
  };
  for (const Case& c : cases) {
    reset();
    write("/proc/cpuinfo", kThreeProcessors);
    // Similar lines surround the wanted one. Mems_allowed_list, matched by mistake, would give one
    // processor where the cases without an affinity line expect 3.
    std::string status = "Name:\ttest\nCpus_allowed:\t7fff\n";
    if (c.allowed != nullptr) status += std::string("Cpus_allowed_list:\t") + c.allowed + "\n";
    write("/proc/self/status", status + "Mems_allowed_list:\t0\n");
    if (c.quota != nullptr) {
      write("/proc/self/cgroup", "0::/app\n");
      write("/sys/fs/cgroup/app/cpu.max", std::string(c.quota) + "\n");
    }
    EXPECT_DOUBLE_EQ(vq_availableCPUs(), c.available) << c.name;
    EXPECT_EQ(vq_numberOfCPUs(), static_cast<int>(std::ceil(c.available))) << c.name;
  }
}

TEST_F(SysInfo, PhysicalMemoryTakesALowerCgroupLimit) {
  double machine = machineMiB();
  // The limits in the table are 256 and 128 MiB and must lie below the real memory, or they would
  // not show in the result.
  ASSERT_GT(machine, 512);
  // Limits are in bytes, results in MiB: 268435456 / 1048576 is 256. The v1 value for "unlimited"
  // is a huge number and not a word; it lies above the machine's memory and so has no effect. In
  // the last case the v2 limit sits at the root, an ancestor of /svc, and still applies.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    double expected;
  } cases[] = {
      {"no control group", {}, machine},
      {"v1 limit", {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "268435456\n"}}, 256},
      {"v1 unlimited", {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"}}, machine},
      {"v2 limit", {{"/proc/self/cgroup", "0::/svc\n"}, {"/sys/fs/cgroup/svc/memory.max", "134217728\n"}}, 128},
      {"v2 max", {{"/proc/self/cgroup", "0::/svc\n"}, {"/sys/fs/cgroup/svc/memory.max", "max\n"}}, machine},
      {"v1 and v2, lower wins",
       {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "268435456\n"},
        {"/proc/self/cgroup", "0::/svc\n"},
        {"/sys/fs/cgroup/memory.max", "134217728\n"}},
       128},
  };
  for (const Case& c : cases) {
    reset();
    for (const auto& [path, content] : c.files) write(path, content);
    EXPECT_DOUBLE_EQ(vq_physicalMemory(), c.expected) << c.name;
  }
}

TEST_F(SysInfo, CPUDetailsFromCpuinfo) {
  // The text before the x characters is 9 long, so 1023 characters precede "stepping". A reader
  // taking lines in pieces of 1023 would start its next piece exactly there and report 99 instead
  // of 2.
  std::string longFlags = "flags\t\t: " + std::string(1023 - 9, 'x') + "stepping\t: 99\n";
  struct Case {
    const char* name;
    std::string cpuinfo;
    // The recognised fields come first, then ": " and the model name, so the text ends in ": "
    // when there is no name. A key without a value still adds its label, as the last case shows.
    const char* expected;
  } cases[] = {
      {"x86",
       "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
       "model name\t: Intel(R) Xeon(R) Gold\nstepping\t: 4\nmicrocode\t: 0x1\n",
       "vendor GenuineIntel family 6 model 85 stepping 4: Intel(R) Xeon(R) Gold"},
      {"arm",
       "processor\t: 0\nBogoMIPS\t: 50.00\nCPU implementer\t: 0x41\nCPU architecture: 8\n"
       "CPU variant\t: 0x3\nCPU part\t: 0xd0c\nCPU revision\t: 1\n",
       "implementer code 0x41 achitecture 8 part code 0xd0c: "},
      {"overlong line does not split into a second line",
       "vendor_id\t: V\n" + longFlags + "stepping\t: 2\n", "vendor V stepping 2: "},
      {"empty values", "vendor_id:\nmodel\n", "vendor  model : "},
  };
  for (const Case& c : cases) {
    reset();
    write("/proc/cpuinfo", c.cpuinfo);
    EXPECT_STREQ(vq_getCPUDetails(), c.expected) << c.name;
  }

  reset();
  // The missing file is also reported on stderr, which is captured to compare the message.
  testing::internal::CaptureStderr();
  EXPECT_STREQ(vq_getCPUDetails(), "Unknown CPU");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "FAIL: No such file or directory\n");
  // Unlike the processor count, the answer for an unreadable file is kept, so this file comes too
  // late.
  write("/proc/cpuinfo", cases[0].cpuinfo);
  EXPECT_STREQ(vq_getCPUDetails(), "Unknown CPU");  // computed once, kept
}

TEST_F(SysInfo, PlatformNameFromReleaseFiles) {
  // NAME and VERSION are joined inside one pair of quotes, whether or not the file quotes them.
  // Keys must match in full: VERSION_ID is not VERSION, and DISTRIB_DESCRIPTION_X is not
  // DISTRIB_DESCRIPTION. The first VERSION after NAME counts, so "later" is ignored, and a VERSION
  // standing before NAME leads to the unknown platform.
  struct Case {
    const char* name;
    // An os-release file without a usable version ends the search. The debian_version next to it
    // is not tried.
    std::vector<std::pair<std::string, std::string>> files;
    const char* expected;
  } cases[] = {
      {"os-release",
       {{"/etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                            "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nVERSION=\"later\"\n"}},
       "\"Debian GNU/Linux 12 (bookworm)\""},
      {"os-release under /usr/lib", {{"/usr/lib/os-release", "NAME=\"Ubuntu\"\nVERSION=\"18.04.5 LTS (Bionic Beaver)\"\n"}},
       "\"Ubuntu 18.04.5 LTS (Bionic Beaver)\""},
      // Values need quotes only around white space: NixOS writes NAME=NixOS.
      {"unquoted values", {{"/etc/os-release", "NAME=NixOS\nVERSION=23.11\n"}}, "\"NixOS 23.11\""},
      {"unquoted and quoted values", {{"/etc/os-release", "NAME=NixOS\nVERSION=\"23.11 (Tapir)\"\n"}},
       "\"NixOS 23.11 (Tapir)\""},
      {"VERSION before NAME", {{"/etc/os-release", "VERSION=\"1\"\nNAME=\"X\"\n"}}, "Unknown Linux platform"},
      {"no VERSION, other files not consulted",
       {{"/etc/os-release", "NAME=\"X\"\nVERSION=\n"}, {"/etc/debian_version", "12.5\n"}},
       "Unknown Linux platform"},
      {"lsb-release",
       {{"/etc/lsb-release", "DISTRIB_ID=Ubuntu\nDISTRIB_DESCRIPTION_X=no\nDISTRIB_DESCRIPTION=\"Ubuntu 16.04 LTS\"\n"}},
       "\"Ubuntu 16.04 LTS\""},
      {"lsb-release without description", {{"/etc/lsb-release", "DISTRIB_ID=Ubuntu\n"}}, "Unknown Linux platform"},
      {"redhat-release", {{"/etc/redhat-release", "Red Hat Enterprise Linux release 8.4\nsecond\n"}},
       "Red Hat Enterprise Linux release 8.4"},
      {"SuSE-release", {{"/etc/SuSE-release", "SUSE Linux Enterprise Server 12\n"}}, "SUSE Linux Enterprise Server 12"},
      {"debian_version", {{"/etc/debian_version", "12.5\n"}}, "Debian 12.5"},
      {"empty debian_version", {{"/etc/debian_version", ""}}, "Unknown Linux platform"},
      {"nothing", {}, "Unknown Linux platform"},
  };
  for (const Case& c : cases) {
    reset();
    for (const auto& [path, content] : c.files) write(path, content);
    EXPECT_STREQ(vq_getFullPlatformName(), c.expected) << c.name;
  }
}

TEST_F(SysInfo, ConcurrentFirstCallsAllGetTheSameValues) {
  // Threads race the first calls: each cached text is published once and
  // every caller gets that very text; uncached values agree as well.
  write("/proc/cpuinfo",
        std::string(kThreeProcessors) + "vendor_id\t: V\ncpu family\t: 6\nmodel\t: 1\nstepping\t: 2\n");
  write("/etc/os-release", "NAME=\"Some OS\"\nVERSION=\"7\"\n");
  write("/proc/self/cgroup", "0::/job\n");
  constexpr int kThreads = 6;
  // Each thread fills its own element, so no lock is needed; the elements are read after the join.
  // The first two members keep the returned pointers themselves, so that their identity can be
  // compared.
  struct Seen {
    const char* details = nullptr;
    const char* platform = nullptr;
    int physical = 0;
    int cpus = 0;
    std::string user, directory;
  };
  // Reference values from before the threads start. These two functions hand out memory the caller
  // frees, unlike the cached details and platform texts.
  char* user = vq_getUTF8UserName();
  char* directory = vq_getUTF8CurrentDirectory();
  for (int round = 0; round < 20; ++round) {
    // Runs while no thread is active, and pointers from the round before are not used again.
    vq_sysinfoUseRoot(root_.c_str());  // forget the cached values
    std::vector<Seen> seen(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Seeds differ for each thread and round: round 0 uses 1 to 6, round 1 uses 7 to 12.
        com::veloq::testing::RandomPause pause(static_cast<unsigned>(round * kThreads + t + 1));
        // A starting gate: each thread spins until all six have arrived, so that their first calls
        // fall close together.
        ++ready;
        while (ready.load() < kThreads) {
        }
        pause(20);
        Seen& mine = seen[t];
        // Each thread starts somewhere else in the list.
        for (int k = 0; k < 4; ++k) {
          // Thread 1 makes the calls in the order 1, 2, 3, 0. With six threads, 0 and 4 begin with
          // the same call and so race for the same first value.
          switch ((t + k) % 4) {
            case 0:
              mine.details = vq_getCPUDetails();
              break;
            case 1:
              mine.platform = vq_getFullPlatformName();
              break;
            case 2:
              mine.physical = vq_getPhysicalCPUs();
              mine.cpus = vq_numberOfCPUs();
              break;
            default: {
              char* u = vq_getUTF8UserName();
              char* d = vq_getUTF8CurrentDirectory();
              mine.user = u;
              mine.directory = d;
              vq_free(u);
              vq_free(d);
            }
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
      // Both sides are const char*, so this compares addresses: an equal text in a second
      // allocation fails. The user and directory checks below compare contents.
      EXPECT_EQ(seen[t].details, seen[0].details) << "round " << round << " thread " << t;
      EXPECT_EQ(seen[t].platform, seen[0].platform) << "round " << round << " thread " << t;
      EXPECT_EQ(seen[t].physical, 3);
      EXPECT_EQ(seen[t].cpus, 3);
      EXPECT_EQ(seen[t].user, user);
      EXPECT_EQ(seen[t].directory, directory);
    }
    // A call after the race still returns the published pointer.
    EXPECT_EQ(vq_getCPUDetails(), seen[0].details);
    EXPECT_STREQ(seen[0].details, "vendor V family 6 model 1 stepping 2: ");
    EXPECT_STREQ(seen[0].platform, "\"Some OS 7\"");
  }
  vq_free(user);
  vq_free(directory);
}

TEST(SysInfoLines, FindColonAndStripLinebreak) {
  // find_colon skips the first colon and one more character without looking at it, so "key:value"
  // loses its v. With no colon, or nothing after it, the result is empty.
  struct Case {
    const char* line;
    const char* afterColon;
  } cases[] = {{"model\t: 85", "85"}, {"key:value", "alue"}, {"no colon", ""}, {"ends with:", ""}, {"a: b: c", "b: c"}};
  for (const Case& c : cases) {
    std::string copy = c.line;
    EXPECT_STREQ(find_colon(copy.data()), c.afterColon) << c.line;
  }

  char twoLines[] = "first\nsecond\n";
  // The line is cut at the first newline, and the pointer returned marks its new end: offset 5
  // after "first". Without a newline it is the existing end, offset 4 for "only".
  char* cut = strip_linebreak(twoLines);
  EXPECT_EQ(cut, twoLines + 5);
  EXPECT_STREQ(twoLines, "first");
  char oneLine[] = "only";
  EXPECT_EQ(strip_linebreak(oneLine), oneLine + 4);
}

TEST_F(SysInfo, SwapRatesSampledAtMostEvery100ms) {
  // Within 100 ms the file is not read again: the rates repeat. A run
  // descheduled for longer between the two calls sees the file read again,
  // so the pair is tried afresh until it fell within the window.
  double in = -1, out = -1;
  double in2 = -1, out2 = -1;
  for (int attempt = 1;; ++attempt) {
    reset();
    write("/proc/vmstat", "nr_free_pages 1\npswpin 100\npswpout 200\nother 3\n");
    // Taken before the first call and compared after the second, so the measured span covers both
    // calls.
    int64_t start = vq_sys_time();
    ASSERT_EQ(vq_get_os_statistics(&in, &out), 0);
    // With the file gone, a second read would fail with ENOENT; success therefore shows that the
    // rates were repeated.
    remove("/proc/vmstat");
    // Reset so that a call which succeeds without writing its outputs is noticed.
    in2 = out2 = -1;
    int second = vq_get_os_statistics(&in2, &out2);
    if (vq_sys_time() - start <= 100) {
      ASSERT_EQ(second, 0);
      break;
    }
    ASSERT_LT(attempt, 100) << "never two calls within 100 ms";
  }
  EXPECT_GT(in, 0);
  EXPECT_GT(out, in);
  EXPECT_EQ(in2, in);
  EXPECT_EQ(out2, out);

  // Longer than the 100 ms window, so the file is opened again. Its absence is reported and not
  // covered up by the old rates.
  usleep(150000);
  EXPECT_EQ(vq_get_os_statistics(&in2, &out2), ENOENT);

  // The failed call did not replace the last good sample: the rate comes from 1100 - 100 = 1000
  // pages, and 200 - 200 gives 0 for the other direction.
  write("/proc/vmstat", "pswpin 1100\npswpout 200\n");
  ASSERT_EQ(vq_get_os_statistics(&in2, &out2), 0);
  EXPECT_GT(in2, 1000 / 60.0);    // 1000 pages in under a minute
  EXPECT_LE(in2, 1000 / 0.1);     // ... and no sooner than 100 ms
  EXPECT_EQ(out2, 0);

  usleep(150000);
  // One malformed line fails the whole call, although both counters can be read, and neither
  // output is written.
  write("/proc/vmstat", "pswpin 1100\ngarbage\npswpout 900\n");
  in2 = out2 = -7;
  EXPECT_EQ(vq_get_os_statistics(&in2, &out2), 9);
  EXPECT_EQ(in2, -7);
  EXPECT_EQ(out2, -7);
}

TEST_F(SysInfo, ConcurrentSwapSamplesShareOneState) {
  // The status logger and the status page sample from their own threads.
  // pswpout stays twice pswpin, so the two rates of one sample keep that
  // ratio exactly; a reader that mixed two samples' state would break it,
  // and a sampler moved backwards by a late writer would yield a negative
  // rate. A writer keeps the counts rising (each file swapped in whole).
  auto counts = [](long in) {
    return "pswpin " + std::to_string(in) + "\npswpout " + std::to_string(2 * in) + "\n";
  };
  write("/proc/vmstat", counts(0));
  constexpr int kReaders = 4;
  constexpr int kSamplesEach = 3;
  std::atomic<int> readersDone{0};
  std::thread writer([&] {
    for (long in = 1; readersDone.load() < kReaders; ++in) {
      // Written under another name and then renamed over the old file, so a reader opens either
      // the old or the new content, never a half-written one.
      write("/proc/vmstat.new", counts(in * 10));
      fs::rename(root_ + "/proc/vmstat.new", root_ + "/proc/vmstat");
    }
  });
  struct Outcome {
    // Per reader: calls that returned an error, rates below zero, pairs off the 1 to 2 ratio, and
    // new rates seen.
    int failures = 0, negative = 0, mixed = 0, samples = 0;
  };
  std::vector<Outcome> outcomes(kReaders);
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      Outcome& mine = outcomes[r];
      // Ten seconds in milliseconds. Failed calls do not count as samples, so without this limit a
      // reader that kept failing would never stop.
      int64_t deadline = vq_sys_time() + 10000;
      double lastIn = -1;
      while (mine.samples < kSamplesEach && vq_sys_time() < deadline) {
        double in = -1, out = -1;
        if (vq_get_os_statistics(&in, &out) != 0) {
          ++mine.failures;
          continue;
        }
        if (in < 0 || out < 0) ++mine.negative;
        // An exact comparison works on doubles here, since multiplying by 2 loses no precision.
        if (out != 2 * in) ++mine.mixed;
        // Calls within one 100 ms window repeat the rate; a changed value marks a new sample. The
        // comma keeps both steps under the if.
        if (in != lastIn) ++mine.samples, lastIn = in;
      }
      // Reached after a timeout too. The writer's loop ends once all readers are counted, so
      // skipping this would block its join.
      ++readersDone;
    });
  }
  for (std::thread& reader : readers) reader.join();
  writer.join();
  for (int r = 0; r < kReaders; ++r) {
    EXPECT_EQ(outcomes[r].failures, 0) << "reader " << r;
    EXPECT_EQ(outcomes[r].negative, 0) << "reader " << r;
    EXPECT_EQ(outcomes[r].mixed, 0) << "reader " << r;
    EXPECT_EQ(outcomes[r].samples, kSamplesEach) << "reader " << r << " saw too few new samples";
  }
}

TEST(SysInfoMachine, RealMachineValuesAreSensible) {
  unsetenv("VQ_ASSUME_CPUS");
  vq_sysinfoUseRoot(nullptr);
  EXPECT_EQ(vq_getPhysicalCPUs(), static_cast<int>(sysconf(_SC_NPROCESSORS_CONF)));
  EXPECT_GT(vq_availableCPUs(), 0);
  EXPECT_GE(vq_numberOfCPUs(), 1);
  EXPECT_GT(vq_physicalMemory(), 0);
  // A control group may allow less than the machine has, hence no test for equality.
  EXPECT_LE(vq_physicalMemory(), machineMiB());
  EXPECT_STRNE(vq_getCPUDetails(), "Unknown CPU");
  if (access("/etc/os-release", R_OK) == 0) {
    EXPECT_STRNE(vq_getFullPlatformName(), "Unknown Linux platform");
  }
  EXPECT_EQ(vq_getProcessId(), getpid());
  double in = -1, out = -1;
  EXPECT_EQ(vq_get_os_statistics(&in, &out), 0);
  EXPECT_GE(in, 0);
  EXPECT_GE(out, 0);
}

// The kernel's own status line, not a written one: a process pinned to one
// CPU counts one, whatever the machine has.
TEST(SysInfoMachine, AProcessPinnedToOneCPUCountsOne) {
  unsetenv("VQ_ASSUME_CPUS");
  vq_sysinfoUseRoot(nullptr);
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  // Finds the first CPU this process may use; CPU 0 may be outside its mask, and pinning to it
  // could then fail.
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &before)) ++first;
  ASSERT_LT(first, CPU_SETSIZE);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  // Both values are taken first and judged after the mask is restored, so a failed check does not
  // leave later tests pinned to one CPU.
  const double available = vq_availableCPUs();
  const int number = vq_numberOfCPUs();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_GT(available, 0);
  // A quota may allow less than one CPU; the whole number is still 1, because it is rounded up.
  EXPECT_LE(available, 1);
  EXPECT_EQ(number, 1);
  EXPECT_LE(vq_numberOfCPUs(), CPU_COUNT(&before));
}

TEST(SysInfoProcess, UserNameIsTheEffectiveUsers) {
  char* name = vq_getUTF8UserName();
  // The entry belongs to the C library and is not freed, while name is the caller's own copy.
  passwd* entry = getpwuid(geteuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(name, entry->pw_name);
  vq_free(name);
}

TEST(SysInfoProcess, CurrentDirectoryLongerThanTheFirstBuffer) {
  char* start = vq_getUTF8CurrentDirectory();
  ASSERT_NE(start, nullptr);
  char expected[PATH_MAX];
  ASSERT_NE(getcwd(expected, sizeof expected), nullptr);
  EXPECT_STREQ(start, expected);

  // Climb down past 4096 characters, where the first buffer no longer fits.
  char pattern[] = "/tmp/sysinfo_cwd_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  ASSERT_EQ(chdir(pattern), 0);
  // 25 levels of 201 characters with the slash, plus 23 for the top directory, make 5048. The
  // descent takes relative steps because the kernel refuses a single path longer than PATH_MAX.
  const std::string component(200, 'd');
  const int depth = 25;
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(mkdir(component.c_str(), 0700), 0);
    ASSERT_EQ(chdir(component.c_str()), 0);
  }
  // Taken at the bottom but checked after the climb back, so that a wrong answer does not leave
  // the process and the directories behind.
  char* deep = vq_getUTF8CurrentDirectory();
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(chdir(".."), 0);
    // The step up has just left this directory, which is empty by now, so it can be removed.
    rmdir(component.c_str());
  }
  ASSERT_EQ(chdir(start), 0);
  rmdir(pattern);

  ASSERT_NE(deep, nullptr);
  std::string expectedDeep = pattern;
  for (int i = 0; i < depth; ++i) expectedDeep += "/" + component;
  EXPECT_GT(expectedDeep.size(), 4096u);
  EXPECT_EQ(deep, expectedDeep);
  vq_free(deep);
  vq_free(start);
}

int64_t wallMillis() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  // Widened before the multiplication; 5 s and 250000 microseconds give 5250.
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

TEST(SysInfoClock, SystemTimeIsWallClockMilliseconds) {
  // The four readings run in order between two reference readings, so each must be at least as
  // large as the one before. This relies on the clock not being set back meanwhile.
  int64_t before = wallMillis();
  int64_t signedNow = vq_sys_time();
  uint64_t unsignedNow = vq_systime();
  int64_t after = wallMillis();
  EXPECT_GE(signedNow, before);
  EXPECT_LE(signedNow, after);
  EXPECT_GE(static_cast<int64_t>(unsignedNow), signedNow);
  EXPECT_LE(static_cast<int64_t>(unsignedNow), after);
}

// "yyyy-MM-dd HH:mm:ss.mmm", each 'd' of the pattern a digit.
bool hasTimeStampForm(const std::string& text) {
  const std::string pattern = "dddd-dd-dd dd:dd:dd.ddd";
  // Equal lengths, 23 characters, keep the index below valid for both strings.
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // A 'd' accepts a digit, other pattern characters just themselves. The cast is needed because
    // isdigit is undefined for negative char values.
    if (pattern[i] == 'd' ? !isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i]) return false;
  }
  return true;
}

TEST(SysInfoClock, TimeStampTextChangesDatePartOnlyWithTheSecond) {
  TimeStampText ts;
  vq_timeStampInit(&ts);

  // The second may change during the call, so the text may match the local time of any second from
  // before to after.
  time_t before = preciseWallSecond();
  std::string text = vq_timeStampGet(&ts);
  time_t after = preciseWallSecond();
  ASSERT_TRUE(hasTimeStampForm(text)) << text;
  bool matchesLocalTime = false;
  for (time_t t = before; t <= after; ++t) {
    tm local;
    localtime_r(&t, &local);
    char expected[32];
    strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S.", &local);
    // The first 20 characters are date, time and the dot; the milliseconds behind them are not
    // compared.
    matchesLocalTime |= text.compare(0, 20, expected) == 0;
  }
  EXPECT_TRUE(matchesLocalTime) << text;

  // Across more than a second: the date part changes exactly when the cached
  // second does, and at least once.
  int64_t second = ts.second;
  int changes = 0;
  // 1200 ms in steps of about one millisecond are sure to cross a second boundary.
  for (int64_t end = wallMillis() + 1200; wallMillis() < end; usleep(1000)) {
    std::string next = vq_timeStampGet(&ts);
    ASSERT_TRUE(hasTimeStampForm(next)) << next;
    bool datePartChanged = next.compare(0, 20, text, 0, 20) != 0;
    // Holds in both directions: no new date text while the cached second stays, and no new second
    // with the old text.
    EXPECT_EQ(datePartChanged, ts.second != second);
    changes += datePartChanged;
    second = ts.second;
    text = next;
  }
  EXPECT_GE(changes, 1);
  vq_timeStampDestroy(&ts);
}

TEST(SysInfoStack, StackTraceWritesFramesToTheDescriptor) {
  ASSERT_TRUE(vq_canStackTrace());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Nothing reads until the trace is complete, so it has to fit in the pipe's buffer.
  vq_stackTrace(fds[1]);
  // With a write end still open, the read loop would never see the end of the data and would hang.
  close(fds[1]);
  std::string trace;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) trace.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  EXPECT_GE(std::count(trace.begin(), trace.end(), '\n'), 3) << trace;
  EXPECT_NE(trace.find("libvqcommon"), std::string::npos) << trace;
}

TEST(SysInfoMath, DecompositionOfDoubles) {
  // The integer part is cut towards zero and the fraction keeps the sign: -2.7 is -2 and -0.7,
  // where rounding down would give -3.
  EXPECT_EQ(vq_int(-2.7), -2);
  EXPECT_NEAR(vq_frac(-2.7), -0.7, 1e-12);
  EXPECT_EQ(vq_int(2.7), 2);
  EXPECT_NEAR(vq_frac(2.7), 0.7, 1e-12);
  // The mantissa's size lies from 0.5 up to but not including 1: 8 is 0.5 times 2 to the 4th, and
  // -0.75 needs exponent 0.
  EXPECT_EQ(vq_exponent(8.0), 4);
  EXPECT_EQ(vq_mantissa(8.0), 0.5);
  EXPECT_EQ(vq_exponent(-0.75), 0);
  EXPECT_EQ(vq_mantissa(-0.75), -0.75);
  // Values no 64-bit integer holds give a defined answer.
  for (double x : std::initializer_list<double>{NAN, INFINITY, -INFINITY, 1e300, 9223372036854775808.0}) EXPECT_EQ(vq_int(x), INT64_MIN) << x;
  // The lowest 64-bit integer is itself a valid double, so here the same result is the true value.
  EXPECT_EQ(vq_int(-9223372036854775808.0), INT64_MIN);
  // 2^53 + 1 has no double of its own; the literal is already rounded to 2^53 before the call.
  EXPECT_EQ(vq_int(9007199254740993.0), 9007199254740992);
}

TEST(SysInfoMath, FunctionsComputeWhatTheirNamesSay) {
  // Most expected values follow from identities. ilogb(10) is 3 because 10 lies between 8 and 16,
  // scalbn(1.5, 3) is 1.5 * 8, and fmod takes the sign of its first argument: -7.5 is -3 * 2 -
  // 1.5.
  struct Case {
    const char* name;
    double got;
    double expected;
  } cases[] = {
      {"pow", vq_pow(2, 10), 1024},
      {"exp", vq_exp(1), M_E},
      {"log", vq_log(M_E), 1},
      {"log10", vq_log10(1000), 3},
      {"sin", vq_sin(M_PI / 2), 1},
      {"cos", vq_cos(M_PI), -1},
      {"tan", vq_tan(M_PI / 4), 1},
      {"asin", vq_asin(1), M_PI / 2},
      {"acos", vq_acos(-1), M_PI},
      {"atan", vq_atan(1), M_PI / 4},
      {"atan2", vq_atan2(1, -1), 3 * M_PI / 4},
      {"sinh", vq_sinh(1), (M_E - 1 / M_E) / 2},
      {"cosh", vq_cosh(1), (M_E + 1 / M_E) / 2},
      {"tanh", vq_tanh(1), (M_E * M_E - 1) / (M_E * M_E + 1)},
      {"asinh", vq_asinh((M_E - 1 / M_E) / 2), 1},
      {"acosh", vq_acosh((M_E + 1 / M_E) / 2), 1},
      {"atanh", vq_atanh(0.5), 0.5 * std::log(3.0)},
      {"erf", vq_erf(0.5), 0.5204998778130465},
      {"gammal is the log of gamma", vq_gammal(5), std::log(24.0)},
      {"cbrt", vq_cbrt(-27), -3},
      {"nextafter", vq_nextafter(1, 2), 1 + 2.220446049250313e-16},
      {"ilogb", static_cast<double>(vq_ilogb(10)), 3},
      {"scalbn", vq_scalbn(1.5, 3), 12},
      {"fmod", vq_fmod(-7.5, 2), -1.5},
  };
  // The tolerance grows with the expected value, to about 1e-11 for 1024, and stays at 1e-14 for
  // values up to 1 in size.
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.expected, 1e-14 * std::max(1.0, std::fabs(c.expected))) << c.name;
}

}  // namespace
