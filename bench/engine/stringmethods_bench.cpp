// The byte-searching string methods (find, split, replaceAll, join), called
// through methodImplementation as ROZ code calls them, against the same
// work on std::string_view / std::string by hand-written loops. Our side
// also makes the engine's string and sequence objects and counts UTF-8
// characters for find's position; results are unowned and deleted in the
// loop, as a collector would.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "types/CMStringMethods.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace {

using namespace com::veloq::zavuvivivu;

ZavuvivivuValue unowned(const std::string& s) {
  return ZavuvivivuValue::fromObject(ZavuvivivuString::create(s, ZavuvivivuObjectBase::nullArgs));
}

// About 1 KB of words, the needle near the end.
std::string haystack() {
  std::string text;
  for (int i = 0; text.size() < 1000; ++i) text += "word" + std::to_string(i % 97) + " ";
  return text + "needle tail";
}

// 64 comma-separated fields of 6 to 13 bytes.
std::string csvLine() {
  std::string line;
  for (int i = 0; i < 64; ++i) {
    if (i != 0) line += ',';
    line += "field" + std::to_string(i * 37 % 1000) + std::string(static_cast<size_t>(i % 6), 'x');
  }
  return line;
}

std::vector<std::string> splitByHand(std::string_view text, std::string_view separator) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t hit; (hit = text.find(separator, start)) != std::string_view::npos; start = hit + separator.size()) {
    out.emplace_back(text.substr(start, hit - start));
  }
  out.emplace_back(text.substr(start));
  return out;
}

void BM_StringMethods_Find(benchmark::State& state) {
  CMStringFind find;
  ZavuvivivuValue args[2] = {unowned(haystack()), unowned("needle")};
  for (auto _ : state) benchmark::DoNotOptimize(find.methodImplementation(nullptr, args).second.i);
  args[0].o->deepDelete();
  args[1].o->deepDelete();
}
BENCHMARK(BM_StringMethods_Find);

void BM_Baseline_Find(benchmark::State& state) {
  const std::string text = haystack();
  const std::string needle = "needle";
  for (auto _ : state) {
    std::string_view view(text);
    benchmark::DoNotOptimize(view);
    benchmark::DoNotOptimize(view.find(needle));
  }
}
BENCHMARK(BM_Baseline_Find);

void BM_StringMethods_Split(benchmark::State& state) {
  CMStringSplit split;
  ZavuvivivuValue args[2] = {unowned(","), unowned(csvLine())};
  for (auto _ : state) {
    ZavuvivivuValue pieces = split.methodImplementation(nullptr, args).second;
    benchmark::DoNotOptimize(pieces.o);
    pieces.o->deepDelete();
  }
  args[0].o->deepDelete();
  args[1].o->deepDelete();
}
BENCHMARK(BM_StringMethods_Split);

void BM_Baseline_Split(benchmark::State& state) {
  const std::string line = csvLine();
  for (auto _ : state) {
    std::vector<std::string> pieces = splitByHand(line, ",");
    benchmark::DoNotOptimize(pieces.data());
  }
}
BENCHMARK(BM_Baseline_Split);

void BM_StringMethods_ReplaceAll(benchmark::State& state) {
  CMStringReplaceAll replaceAll;
  ZavuvivivuValue args[3] = {unowned(haystack()), unowned("word"), unowned("term")};
  for (auto _ : state) {
    ZavuvivivuValue replaced = replaceAll.methodImplementation(nullptr, args).second;
    benchmark::DoNotOptimize(replaced.o);
    replaced.o->deepDelete();
  }
  for (ZavuvivivuValue& a : args) a.o->deepDelete();
}
BENCHMARK(BM_StringMethods_ReplaceAll);

void BM_Baseline_ReplaceAll(benchmark::State& state) {
  const std::string text = haystack();
  const std::string_view pattern = "word";
  const std::string_view replacement = "term";
  for (auto _ : state) {
    std::string_view view(text);
    std::string out;
    size_t start = 0;
    for (size_t hit; (hit = view.find(pattern, start)) != std::string_view::npos; start = hit + pattern.size()) {
      out.append(view.substr(start, hit - start));
      out.append(replacement);
    }
    out.append(view.substr(start));
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Baseline_ReplaceAll);

void BM_StringMethods_Join(benchmark::State& state) {
  CMStringJoin join;
  std::vector<std::string> fields = splitByHand(csvLine(), ",");
  ZavuvivivuSequence* items =
      ZavuvivivuSequence::factory(ZavuvivivuType::seqStringType, ZavuvivivuObjectBase::nullArgs, fields.size(), false);
  for (size_t i = 0; i < fields.size(); ++i) (*items)[i] = unowned(fields[i]);
  ZavuvivivuValue args[2] = {unowned(", "), ZavuvivivuValue::fromObject(items)};
  for (auto _ : state) {
    ZavuvivivuValue joined = join.methodImplementation(nullptr, args).second;
    benchmark::DoNotOptimize(joined.o);
    joined.o->deepDelete();
  }
  for (ZavuvivivuValue& a : args) a.o->deepDelete();
}
BENCHMARK(BM_StringMethods_Join);

void BM_Baseline_Join(benchmark::State& state) {
  const std::vector<std::string> fields = splitByHand(csvLine(), ",");
  const std::string separator = ", ";
  for (auto _ : state) {
    size_t total = separator.size() * (fields.size() - 1);
    for (const std::string& f : fields) total += f.size();
    std::string out;
    out.reserve(total);
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i != 0) out += separator;
      out += fields[i];
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Baseline_Join);

}  // namespace

BENCHMARK_MAIN();
