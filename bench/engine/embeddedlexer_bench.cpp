// The embedded event-expression lexer, and lexer with parser, against a
// hand-written switch scanner that produces the same (type, offset, length)
// records: 10,000 templates of ten field constraints each.
#include <benchmark/benchmark.h>

#include <cctype>
#include <string>
#include <vector>

#include "java/expressions/EmbeddedEventExpressionSyntax.h"

namespace {

using com::veloq::zavuvivivu::EmbeddedEventExpressionSyntax;

// Also the factor for the item counts below, so items per second means templates per second.
constexpr int kTemplates = 10000;

// Text 100, for example, starts with Tick(100 and contains the string "s3", since 100 % 97 is 3.
// The texts mix wildcards, comparisons, ranges, a parameter, a string and a negative number, to
// reach every kind of token branch in scan.
std::vector<std::string> templates() {
  std::vector<std::string> texts;
  for (int i = 0; i < kTemplates; ++i) {
    texts.push_back("Tick(" + std::to_string(i) + ", *, x = *, > 2.5, y <= ?, [1 : 5), z in (0 : 10], \"s" +
                    std::to_string(i % 97) + "\", -3, true)");
  }
  return texts;
}

struct Record {
  // Holds the first character for punctuation and operators, '"' for strings, 'n' for numbers and
  // 'i' for words.
  int type;
  std::size_t offset;
  std::size_t length;
};

// The cast is needed because isalnum is undefined for negative values, which a plain char can
// hold.
bool identifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// The baseline: one pass, one switch per token, no error handling beyond
// what these texts need.
void scan(const std::string& text, std::vector<Record>& out) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const std::size_t start = i;
    const char c = text[i];
    int type = 0;
    switch (c) {
      // Here continue resumes the while loop, so white space moves on without leaving a record.
      case ' ': case '\t': case '\n': case '\r': ++i; continue;
      case '(': case ')': case '[': case ']': case ',': case ':': case '*': case '?': case '=': case '/': case '+':
        type = c; ++i; break;
      case '<': case '>':
        // A two-character operator keeps the type of its first character and differs only in
        // length: "<=" is '<' with length 2.
        type = c; ++i; if (i < n && text[i] == '=') ++i; break;
      case '-':
        // "->" becomes one record, while "-3" becomes '-' followed by the number 3.
        type = c; ++i; if (i < n && text[i] == '>') ++i; break;
      case '"':
        // The record includes both quotes, so "s3" has length 4. A backslash skips the character
        // after it, so an escaped quote does not end the string.
        type = '"'; ++i;
        while (i < n && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
        ++i; break;
      default:
        if (std::isdigit(static_cast<unsigned char>(c))) {
          type = 'n';
          while (i < n && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
        } else {
          // Words such as in and true get the same type as field names; keywords are not told
          // apart.
          type = 'i';
          if (c == '#') ++i;
          while (i < n && identifierChar(text[i])) ++i;
        }
    }
    // For "Tick(" this gives ('i', 0, 4) and then ('(', 4, 1).
    out.push_back({type, start, i - start});
  }
}

void BM_SwitchScanner_Templates(benchmark::State& state) {
  const std::vector<std::string> texts = templates();
  std::vector<Record> records;
  for (auto _ : state) {
    for (const std::string& text : texts) {
      // clear keeps the capacity, so once the vector has grown, later texts need no allocation for
      // their records.
      records.clear();
      scan(text, records);
      benchmark::DoNotOptimize(records.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kTemplates);
}
// One iteration covers all 10,000 texts, hence milliseconds.
BENCHMARK(BM_SwitchScanner_Templates)->Unit(benchmark::kMillisecond);

void BM_EmbeddedLexer_Templates(benchmark::State& state) {
  const std::vector<std::string> texts = templates();
  for (auto _ : state) {
    for (const std::string& text : texts) benchmark::DoNotOptimize(EmbeddedEventExpressionSyntax::tokens(text));
  }
  state.SetItemsProcessed(state.iterations() * kTemplates);
}
BENCHMARK(BM_EmbeddedLexer_Templates)->Unit(benchmark::kMillisecond);

// Lexer and parser with the tree built (and printed, the one public form
// of a tree; no generator).
void BM_EmbeddedLexerParser_Templates(benchmark::State& state) {
  const std::vector<std::string> texts = templates();
  for (auto _ : state) {
    for (const std::string& text : texts) benchmark::DoNotOptimize(EmbeddedEventExpressionSyntax::treeText(text));
  }
  state.SetItemsProcessed(state.iterations() * kTemplates);
}
BENCHMARK(BM_EmbeddedLexerParser_Templates)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
