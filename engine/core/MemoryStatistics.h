// MemoryStatistics: the process-wide memory figures that management
// requests report without stopping the engine: the table of memory counters
// (piles, object pools, the allocator, the process size) and the system
// allocator's own statistics written to a file.
//
// Amounts are shown by sisuffix as a whole number and a prefix letter: n is
// divided by 1024 (no rounding) while it is above 1024, at most four times,
// and the letter is taken from " kMGT" ("1024 b", "1kb", "1Mb").
//
// Thread safety: every function may be called from any thread. The counters
// are read without a common lock (the table is a sum of momentary
// readings); writes of the allocator's statistics are serialised.
#ifndef VQENGINE_CORE_MEMORYSTATISTICS_H
#define VQENGINE_CORE_MEMORYSTATISTICS_H

#include <cstdint>
#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {

// The amount text of n bytes.
std::string sisuffix(uint64_t n);

// Appends one row of the memory-counter table: the plain form
// "name,subname,,bytes,amount", or, with a block size (division above 0),
// the pool form "Pool,subname,division,bytes, amount".
void addMemoryStat(std::string& table, const std::string& name, const std::string& subname, uint64_t division,
                   int64_t bytes);

// "memoryStatsCaches": the memory-counter table, one row a line, from the
// header "Name,subname,division,bytes,count" to the "virtual" row.
// Arguments are ignored.
std::string memoryStats(const std::vector<std::string>& args);

// "malloc_stats": appends the system allocator's statistics, as text and
// then as XML, to the file args[0] names, or to "zavuvivivu-malloc-stats.txt"
// (both inside the diagnostics directory). Answers the empty text; throws
// std::runtime_error "Could not open file" when the file cannot be opened
// or its name is refused. Standard error of the whole process is redirected
// to the file while the allocator prints; one request at a time does so.
std::string callMallocStats(const std::vector<std::string>& args);

}  // namespace com::veloq::zavuvivivu

#endif
