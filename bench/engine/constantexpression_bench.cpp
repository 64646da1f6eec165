// The checker's conversion of literal texts (what the constant-expression
// rule does for each number literal of a program) against the conversions
// called directly: std::from_chars for integers and floats, the decimal
// library's bid64_from_string for decimals. Each iteration converts
// 1,000,000 literal texts as the lexer hands them over.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compiler/checker/CheckSite.h"
#include "compiler/checker/ConstantLiterals.h"

#include <bid_conf.h>
#include <bid_functions.h>

namespace {

using com::veloq::zavuvivivu::CheckSite;
using com::veloq::zavuvivivu::ZavuvivivuTypeDependent;

// Both the length of each literal list and the items counted per iteration, so the reported rate
// is literals per second.
constexpr size_t kLiterals = 1000000;

// A site whose checks never fail on these literals.
class QuietSite : public CheckSite {
 public:
  // Counting instead of throwing or printing means a failed check would not stop the timed loop.
  void error(Node*, const std::string&) override { ++errors; }
  ZavuvivivuTypeDependent* owner() const override { return nullptr; }
  bool inMemberDeclaration() const override { return false; }
  bool fromPackage() const override { return false; }
  long errors = 0;
};

// Literal texts of the three kinds, as a program writes them: counts, ids,
// prices.
std::vector<std::string> literalTexts(char kind) {
  // The fixed seed gives the same texts on every run, so both sides and repeated runs convert
  // identical input.
  std::mt19937_64 random(7);
  std::vector<std::string> out;
  out.reserve(kLiterals);
  for (size_t i = 0; i < kLiterals; ++i) {
    const uint64_t r = random();
    switch (kind) {
      case 'i':
        // Cycles through up to three digits, up to seven, and up to nineteen. The shift by 2 keeps
        // the last below 2^62, so it fits a signed 64-bit integer.
        out.push_back(std::to_string(i % 3 == 0 ? r % 1000 : i % 3 == 1 ? r % 10000000 : r >> 2));
        break;
      case 'f':
        // Both parts come from the same draw: r = 1234567 gives "34567.67", and "34567.67e3" when
        // i is a multiple of 4. The fraction is not zero-padded, so a remainder of 5 is written
        // ".5".
        out.push_back(std::to_string(r % 100000) + "." + std::to_string(r % 100) + (i % 4 == 0 ? "e3" : ""));
        break;
      default:
        // The same r = 1234567 gives "34567.567d". The decimal baseline relies on the suffix being
        // exactly one letter.
        out.push_back(std::to_string(r % 100000) + "." + std::to_string(r % 1000) + "d");
        break;
    }
  }
  return out;
}

// The first call builds all three lists, whichever kind it asks for, and they live until exit. The
// benchmarks call this before their loop, which keeps that cost out of the timing.
const std::vector<std::string>& texts(char kind) {
  static const std::vector<std::string> integers = literalTexts('i');
  static const std::vector<std::string> floats = literalTexts('f');
  static const std::vector<std::string> decimals = literalTexts('d');
  return kind == 'i' ? integers : kind == 'f' ? floats : decimals;
}

void BM_Ours_IntegerLiteral(benchmark::State& state) {
  const auto& literals = texts('i');
  QuietSite site;
  for (auto _ : state) {
    int64_t sum = 0;
    for (const std::string& t : literals) sum += com::veloq::zavuvivivu::integerLiteral(site, t.c_str(), false, nullptr);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLiterals));
}
BENCHMARK(BM_Ours_IntegerLiteral)->Unit(benchmark::kMillisecond);

void BM_Baseline_IntegerLiteral(benchmark::State& state) {
  const auto& literals = texts('i');
  for (auto _ : state) {
    int64_t sum = 0;
    for (const std::string& t : literals) {
      int64_t v = 0;
      // Takes the end of the text instead of a terminator. On failure from_chars leaves v alone,
      // so it would add zero.
      std::from_chars(t.data(), t.data() + t.size(), v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLiterals));
}
BENCHMARK(BM_Baseline_IntegerLiteral)->Unit(benchmark::kMillisecond);

void BM_Ours_FloatLiteral(benchmark::State& state) {
  const auto& literals = texts('f');
  QuietSite site;
  for (auto _ : state) {
    double sum = 0;
    for (const std::string& t : literals) sum += com::veloq::zavuvivivu::floatLiteral(site, t.c_str(), false, nullptr);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLiterals));
}
BENCHMARK(BM_Ours_FloatLiteral)->Unit(benchmark::kMillisecond);

void BM_Baseline_FloatLiteral(benchmark::State& state) {
  const auto& literals = texts('f');
  for (auto _ : state) {
    double sum = 0;
    for (const std::string& t : literals) {
      double v = 0;
      // The default format accepts both fixed and exponent notation, so the "e3" texts are
      // consumed whole.
      std::from_chars(t.data(), t.data() + t.size(), v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLiterals));
}
BENCHMARK(BM_Baseline_FloatLiteral)->Unit(benchmark::kMillisecond);

void BM_Ours_DecimalLiteral(benchmark::State& state) {
  const auto& literals = texts('d');
  QuietSite site;
  for (auto _ : state) {
    uint64_t bits = 0;
    // The result is an encoded bit pattern, so XOR folds every one into the kept value without
    // decimal arithmetic.
    for (const std::string& t : literals) bits ^= com::veloq::zavuvivivu::decimalLiteral(site, t.c_str(), false, nullptr);
    benchmark::DoNotOptimize(bits);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLiterals));
}
BENCHMARK(BM_Ours_DecimalLiteral)->Unit(benchmark::kMillisecond);

// The library reads the number without its suffix letter; the copy is part
// of any caller's work.
void BM_Baseline_DecimalLiteral(benchmark::State& state) {
  const auto& literals = texts('d');
  for (auto _ : state) {
    uint64_t bits = 0;
    for (const std::string& t : literals) {
      // Ample: the longest text is ten characters, five digits, a point, three digits and the
      // suffix.
      char buf[64];
      // "34567.567d" has size 10, so 9 characters are copied. The text must not be empty, or the
      // subtraction would wrap.
      const size_t n = t.size() - 1;
      std::memcpy(buf, t.data(), n);
      // bid64_from_string gets no length, so it needs the terminator.
      buf[n] = '\0';
      // The library adds status bits to this word, so each literal starts from zero. At most eight
      // digits fit the format exactly, so the rounding mode does not alter the result.
      _IDEC_flags flags = 0;
      bits ^= bid64_from_string(buf, BID_ROUNDING_TO_NEAREST, &flags);
    }
    benchmark::DoNotOptimize(bits);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLiterals));
}
BENCHMARK(BM_Baseline_DecimalLiteral)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
