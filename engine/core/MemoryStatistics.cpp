/*
 * Builds two reports on the memory of the running process, each returned or written by a function
 * that takes request arguments. The counter table is a string that grows row by row: each counter
 * is read once and handed to one row writer, which also renders the readable amount. The
 * allocator's own report goes straight to a file, because the library prints it to standard error,
 * so that descriptor is swapped for the file under a process-wide lock and put back afterwards.
 */
#include "core/MemoryStatistics.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>

#include "core/DiagnosticsDirectory.h"
#include "platform/Pile.h"
#include "platform/Platform.h"
#include "platform/PoolCounters.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {

namespace {

// Held while standard error points at a statistics file.
std::mutex standardErrorRedirection;

}  // namespace

std::string sisuffix(uint64_t n) {
  static const char prefixes[] = " kMGT";
  int shifts = 0;
  // The bound of four shifts keeps the index inside the five letters: 2 to the power 50 stops at
  // 1024 after four shifts and reads "1024Tb".
  while (n > 1024 && shifts < 4) {
    n >>= 10;
    ++shifts;
  }
  return std::to_string(n) + prefixes[shifts] + "b";
}

void addMemoryStat(std::string& table, const std::string& name, const std::string& subname, uint64_t division,
                   int64_t bytes) {
  std::string amount = sisuffix(static_cast<uint64_t>(bytes));
  // With a block size the row starts with "Pool" whatever name holds.
  if (division > 0) {
    table += "Pool," + subname + "," + std::to_string(division) + "," + std::to_string(bytes) + ", " + amount + "\n";
  } else {
    table += name + "," + subname + ",," + std::to_string(bytes) + "," + amount + "\n";
  }
}

std::string memoryStats(const std::vector<std::string>& /*args*/) {
  std::string table = "Name,subname,division,bytes,count\n";
  addMemoryStat(table, "Pile", "inuse", 0, Pile::memoryCounter_inuse.load());
  addMemoryStat(table, "Pile", "free", 0, Pile::memoryCounter_free.load());

  std::vector<std::pair<std::pair<uint64_t, uint64_t>, PlainCounter>> freeCounters;
  std::vector<std::pair<uint64_t, AtomicCounter>> inUseCounters;
  PoolCounters::init()->get(freeCounters, inUseCounters);
  std::map<uint64_t, int64_t> perThread;
  for (const auto& [key, counter] : freeCounters) {
    // The key is a block size and a second number: zero there marks the global free list, and the
    // other entries of a size are summed, so 100 and 50 bytes for size 64 become one row of 150.
    // The map lists these sums by ascending size.
    if (key.second == 0) {
      addMemoryStat(table, "Pool", "free-global", key.first, counter->get());
    } else {
      perThread[key.first] += counter->get();
    }
  }
  for (const auto& [size, total] : perThread) addMemoryStat(table, "Pool", "free-perthread", size, total);
  for (const auto& [size, counter] : inUseCounters) addMemoryStat(table, "Pool", "inuse", size, counter->get());

  addMemoryStat(table, "Platform::opt_malloc", "", 0, Platform::opt_counter.load());
  addMemoryStat(table, "malloc", "", 0, getMallocMemoryAllocated());
  addMemoryStat(table, "virtual", "", 0, static_cast<int64_t>(vq_vmSize()));
  return table;
}

std::string callMallocStats(const std::vector<std::string>& args) {
  const std::string name = args.empty() ? "zavuvivivu-malloc-stats.txt" : args[0];
  int fd = DiagnosticsDirectory::open(name, O_APPEND);
  if (fd < 0) throw std::runtime_error("Could not open file");
  {
    std::lock_guard<std::mutex> held(standardErrorRedirection);
    // Text already buffered goes to the real standard error before the descriptor changes.
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    if (saved >= 0) {
      dup2(fd, STDERR_FILENO);
      malloc_stats();
      // What the allocator printed must leave the buffer while the descriptor still points at the
      // file.
      fflush(stderr);
      dup2(saved, STDERR_FILENO);
      ::close(saved);
    }
  }
  // The XML form follows at the file's end, through a second descriptor.
  int xmlFd = DiagnosticsDirectory::open(name, O_APPEND);
  // Failing to open the file this second time only leaves the XML out; the call still succeeds.
  if (xmlFd >= 0) {
    if (FILE* xml = fdopen(xmlFd, "a")) {
      malloc_info(0, xml);
      fclose(xml);
    } else {
      ::close(xmlFd);
    }
  }
  ::close(fd);
  return "";
}

}  // namespace com::veloq::zavuvivivu
