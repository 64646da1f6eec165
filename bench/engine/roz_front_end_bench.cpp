// The ROZ front end: the generated lexer and the parse into a tree through
// Compiler, each against a hand-written minimal tokenizer loop over the same
// generated text (BM_MinimalTokenizer_*), and the parse of deeply nested
// sources against flat sources of the same token count.
//
// Figures to quote: BM_RozLexer_Lex / BM_MinimalTokenizer_Scan (goal 4),
// BM_RozParser_Parse / BM_MinimalTokenizer_Scan (goal 15), and for each
// nesting form the ns_per_token counter of BM_RozParser_Nested<form>/512
// against BM_RozParser_Flat<form>/512 (goal 1.5).
//
// And the type-derivation request of the analysis service: a 5 MB braced
// sequence display of 200,000 integer expressions, parsed through the
// typeDeriver entry (BM_Ours_TypeDeriverRequest) against filling the token
// stream from the lexer alone (BM_Baseline_TypeDeriverRequest); goal 3.
//
// And the nesting of constructs whose trials run over what they nest
// (parenthesised event expressions, queries as query sources, assigned
// listeners in listener blocks): BM_Ours_<form>Nesting/N, one construct N
// deep, against BM_Baseline_<form>Nesting/N, N of them side by side, at N =
// 10, 20 and 40; goal 2.
//
// Parses run on a thread with a 64 MiB stack (main below): compilations run
// on the compiler pool's large stacks, and the nested sources recurse.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "types/CodeSource.h"
#include "compiler/Compiler.h"
// Last: the generated headers define every token type as a macro.
#include "compiler/CompilerParse.h"

namespace {

using com::veloq::zavuvivivu::CodeSource;
using com::veloq::zavuvivivu::Compiler;

constexpr size_t kSourceBytes = 10u << 20;

// One monitor of the generated text: declarations, actions, listeners,
// loops, conditionals, calls, strings, numbers and both kinds of comment.
std::string monitorText(int n) {
  const std::string id = std::to_string(n);
  return "// Monitor " + id + " of the generated source.\n"
         "event Tick" + id + " {\n"
         "\tinteger id;\n\tfloat price;\n\tstring name;\n\tsequence<integer> history;\n}\n"
         "monitor Watcher" + id + " {\n"
         "\tinteger count;\n"
         "\tfloat total := 0.0;\n"
         "\tdictionary<string, integer> seen;\n"
         "\t/* Counts the ticks and keeps\n\t   the running total. */\n"
         "\taction onload() {\n"
         "\t\ton all Tick" + id + "(id = " + id + ") as t {\n"
         "\t\t\tcount := count + 1;\n"
         "\t\t\ttotal := total + t.price * 2.5;\n"
         "\t\t\tif t.price > 100.0 and count < 10 then {\n"
         "\t\t\t\tprint \"high \" + t.name;\n"
         "\t\t\t} else {\n"
         "\t\t\t\tseen[t.name] := count;\n"
         "\t\t\t}\n"
         "\t\t}\n"
         "\t}\n"
         "\taction compute(integer a, integer b) returns integer {\n"
         "\t\tinteger i := 0;\n"
         "\t\twhile i < a {\n"
         "\t\t\ti := i + b; // step\n"
         "\t\t}\n"
         "\t\treturn i * 3 - a / 2 + 0x1F;\n"
         "\t}\n"
         "}\n";
}

const std::string& generatedSource() {
  static const std::string text = [] {
    std::string made = "package bench.generated;\n";
    for (int n = 0; made.size() < kSourceBytes; ++n) made += monitorText(n);
    return made;
  }();
  return text;
}

// The baseline: a minimal hand-written tokenizer over the same bytes. It
// splits names, numbers, strings, comments and one- or two-character
// operators, and counts the tokens; no keyword lookup, no token records.
size_t scanMinimal(const std::string& text) {
  const char* p = text.data();
  const char* end = p + text.size();
  auto isName = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
  };
  size_t tokens = 0;
  while (p < end) {
    const char c = *p;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++p;
    } else if (c == '/' && p + 1 < end && p[1] == '/') {
      while (p < end && *p != '\n') ++p;
    } else if (c == '/' && p + 1 < end && p[1] == '*') {
      p += 2;
      while (p + 1 < end && !(p[0] == '*' && p[1] == '/')) ++p;
      p += 2;
    } else if (c == '"') {
      for (++p; p < end && *p != '"'; ++p) {
        if (*p == '\\') ++p;
      }
      ++p;
      ++tokens;
    } else if (isName(c)) {
      while (p < end && (isName(*p) || *p == '.')) ++p;
      ++tokens;
    } else {
      const bool pair = p + 1 < end && (p[1] == '=' || (c == '<' && p[1] == '<') || (c == '-' && p[1] == '>'));
      p += pair ? 2 : 1;
      ++tokens;
    }
  }
  return tokens;
}

// Runs pass over the generated text once per iteration and reports the
// bytes read and the pass's result under name.
void overGeneratedSource(benchmark::State& state, size_t (*pass)(const std::string&), const char* name) {
  const std::string& text = generatedSource();
  size_t result = 0;
  for (auto _ : state) benchmark::DoNotOptimize(result = pass(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters[name] = static_cast<double>(result);
}

void BM_MinimalTokenizer_Scan(benchmark::State& state) { overGeneratedSource(state, &scanMinimal, "tokens"); }
BENCHMARK(BM_MinimalTokenizer_Scan)->Unit(benchmark::kMillisecond);

// The tokens the parser would read: the compiler's input, lexer and token
// stream, filled to the end.
size_t lexAll(const std::string& text) {
  Compiler::Parser parse;
  parse.open(text.c_str(), nullptr);
  pANTLR3_VECTOR tokens = parse.tokens->getTokens(parse.tokens);
  return tokens == nullptr ? 0 : tokens->count;
}

void BM_RozLexer_Lex(benchmark::State& state) { overGeneratedSource(state, &lexAll, "tokens"); }
BENCHMARK(BM_RozLexer_Lex)->Unit(benchmark::kMillisecond);

// One parse from `code` into a tree, as a compilation makes it; returns the
// number of problems, which a well-formed text keeps at 0.
size_t parseAll(const std::string& text) {
  CodeSource::Ref source(new CodeSource(CodeSource::VUZEZEZOVUVER, "bench.roz", text));
  Compiler compiler(text.c_str(), nullptr);
  benchmark::DoNotOptimize(compiler.parseCode(source.get()));
  return compiler.getProblems().count();
}

void BM_RozParser_Parse(benchmark::State& state) { overGeneratedSource(state, &parseAll, "problems"); }
BENCHMARK(BM_RozParser_Parse)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---------------------------------------------------------------- type derivation

constexpr int kDisplayElements = 200000;

// "{[e0, e1, ...]}": each element an integer expression of about 25 bytes
// with every binary level, a sign, brackets, a call and a member.
const std::string& typeDeriverRequest() {
  static const std::string text = [] {
    std::string made = "{[";
    for (int n = 0; n < kDisplayElements; ++n) {
      const std::string a = std::to_string(n % 9973);
      if (n != 0) made += ", ";
      switch (n % 4) {
        case 0: made += "(" + a + " + x) * 3 - y % 7 / 2"; break;
        case 1: made += "-" + a + " << 2 + f(x, " + a + ")"; break;
        case 2: made += "s.length() * " + a + " - a[1]"; break;
        default: made += a + " >> 1 + (y - " + a + ") * 5"; break;
      }
    }
    return made + "]}";
  }();
  return text;
}

// One parse from the typeDeriver entry into a tree; returns the number of
// problems, which the request keeps at 0.
size_t parseTypeDeriver(const std::string& text) {
  Compiler compiler(text.c_str(), nullptr);
  benchmark::DoNotOptimize(compiler.parseEntry(Compiler::Entry::typeDeriver));
  return compiler.getProblems().count();
}

void overTypeDeriverRequest(benchmark::State& state, size_t (*pass)(const std::string&), const char* name) {
  const std::string& text = typeDeriverRequest();
  size_t result = 0;
  for (auto _ : state) benchmark::DoNotOptimize(result = pass(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters[name] = static_cast<double>(result);
}

void BM_Ours_TypeDeriverRequest(benchmark::State& state) {
  overTypeDeriverRequest(state, &parseTypeDeriver, "problems");
}
void BM_Baseline_TypeDeriverRequest(benchmark::State& state) { overTypeDeriverRequest(state, &lexAll, "tokens"); }
BENCHMARK(BM_Ours_TypeDeriverRequest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_TypeDeriverRequest)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- nesting

// One monitor whose onload action holds body.
std::string inAction(const std::string& body) {
  return "monitor Nested {\n\tinteger x;\n\tinteger c;\n\tstream<integer> s;\n\tlistener l;\n"
         "\taction onload() {\n" + body + "\t}\n}\n";
}

// The three nesting forms, each as a nested text of a depth and a flat text
// that repeats the same statement at one level.
std::string nestedBlocks(int depth) {
  std::string body;
  for (int i = 0; i < depth; ++i) body += "{ x := x + 1;\n";
  return body + std::string(static_cast<size_t>(depth), '}') + "\n";
}
std::string flatBlocks(int count) {
  std::string body;
  for (int i = 0; i < count; ++i) body += "{ x := x + 1; }\n";
  return body;
}

std::string nestedElseIf(int depth) {
  std::string body;
  for (int i = 0; i < depth; ++i) body += "if c = " + std::to_string(i) + " then { x := 1; } else ";
  return body + "{ x := 0; }\n";
}
std::string flatElseIf(int count) {
  std::string body;
  for (int i = 0; i < count; ++i) body += "if c = " + std::to_string(i) + " then { x := 1; } else { x := 0; }\n";
  return body;
}

std::string nestedStreamListeners(int depth) {
  std::string body;
  for (int i = 0; i < depth; ++i) body += "l := from v in s select v + 1 as w {\n";
  return body + "x := 1;\n" + std::string(static_cast<size_t>(depth), '}') + "\n";
}
std::string flatStreamListeners(int count) {
  std::string body;
  for (int i = 0; i < count; ++i) body += "l := from v in s select v + 1 as w { x := 1; }\n";
  return body;
}

// Repeats the flat form until it has at least the nested text's tokens.
std::string flatOfEqualTokens(std::string (*flat)(int), size_t tokens) {
  int count = 1;
  while (lexAll(inAction(flat(count))) < tokens) count *= 2;
  int low = count / 2;
  while (low + 1 < count) {
    const int mid = (low + count) / 2;
    (lexAll(inAction(flat(mid))) < tokens ? low : count) = mid;
  }
  return inAction(flat(count));
}

void runParse(benchmark::State& state, const std::string& text) {
  const size_t tokens = lexAll(text);
  size_t problems = 0;
  for (auto _ : state) problems = parseAll(text);
  state.counters["tokens"] = static_cast<double>(tokens);
  state.counters["problems"] = static_cast<double>(problems);
  state.counters["ns_per_token"] = benchmark::Counter(
      static_cast<double>(tokens) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <std::string (*Nested)(int)>
void nestedBench(benchmark::State& state) {
  runParse(state, inAction(Nested(static_cast<int>(state.range(0)))));
}

template <std::string (*Nested)(int), std::string (*Flat)(int)>
void flatBench(benchmark::State& state) {
  const size_t tokens = lexAll(inAction(Nested(static_cast<int>(state.range(0)))));
  runParse(state, flatOfEqualTokens(Flat, tokens));
}

void BM_RozParser_NestedBlocks(benchmark::State& state) { nestedBench<nestedBlocks>(state); }
void BM_RozParser_FlatBlocks(benchmark::State& state) { flatBench<nestedBlocks, flatBlocks>(state); }
void BM_RozParser_NestedElseIf(benchmark::State& state) { nestedBench<nestedElseIf>(state); }
void BM_RozParser_FlatElseIf(benchmark::State& state) { flatBench<nestedElseIf, flatElseIf>(state); }
void BM_RozParser_NestedStreamListeners(benchmark::State& state) { nestedBench<nestedStreamListeners>(state); }
void BM_RozParser_FlatStreamListeners(benchmark::State& state) {
  flatBench<nestedStreamListeners, flatStreamListeners>(state);
}
void depths(benchmark::internal::Benchmark* bench) {
  for (int depth : {8, 32, 128, 512}) bench->Arg(depth);
}
BENCHMARK(BM_RozParser_NestedBlocks)->Apply(depths);
BENCHMARK(BM_RozParser_FlatBlocks)->Apply(depths);
BENCHMARK(BM_RozParser_NestedElseIf)->Apply(depths);
BENCHMARK(BM_RozParser_FlatElseIf)->Apply(depths);
BENCHMARK(BM_RozParser_NestedStreamListeners)->Apply(depths);
BENCHMARK(BM_RozParser_FlatStreamListeners)->Apply(depths);

// Nesting of the forms whose trials run over what they nest: parenthesised
// event expressions (the 'within' trial of each primary), queries as the
// sources of queries (the input-form trials) and listeners assigned inside
// the blocks of assigned listeners (the listener trial of each assignment),
// each at a depth against as many of the same constructs side by side, with
// the same tokens.
std::string nestedEventExpressions(int depth) {
  std::string expression = "A()";
  for (int i = 1; i < depth; ++i) expression = "A() or (" + expression + ")";
  return "on (" + expression + ") {}\n";
}
std::string flatEventExpressions(int count) {
  std::string expression = "(A())";
  for (int i = 1; i < count; ++i) expression += " or (A())";
  return "on " + expression + " {}\n";
}

std::string nestedQuerySources(int depth) {
  std::string query = "s";
  for (int i = 0; i < depth; ++i) query = "from t in " + query + " select t";
  return "print " + query + ";\n";
}
std::string flatQuerySources(int count) {
  std::string body;
  for (int i = 0; i < count; ++i) body += "print from t in s select t;\n";
  return body;
}

std::string nestedListeners(int depth) {
  std::string body;
  for (int i = 0; i < depth; ++i) body += "l := on A() {\n";
  return body + std::string(static_cast<size_t>(depth), '}') + "\n";
}
std::string flatListeners(int count) {
  std::string body;
  for (int i = 0; i < count; ++i) body += "l := on A() {}\n";
  return body;
}

template <std::string (*Flat)(int)>
void sideBySideBench(benchmark::State& state) {
  runParse(state, inAction(Flat(static_cast<int>(state.range(0)))));
}

void BM_Ours_EventExpressionNesting(benchmark::State& state) { nestedBench<nestedEventExpressions>(state); }
void BM_Baseline_EventExpressionNesting(benchmark::State& state) { sideBySideBench<flatEventExpressions>(state); }
void BM_Ours_QuerySourceNesting(benchmark::State& state) { nestedBench<nestedQuerySources>(state); }
void BM_Baseline_QuerySourceNesting(benchmark::State& state) { sideBySideBench<flatQuerySources>(state); }
void BM_Ours_ListenerNesting(benchmark::State& state) { nestedBench<nestedListeners>(state); }
void BM_Baseline_ListenerNesting(benchmark::State& state) { sideBySideBench<flatListeners>(state); }
void trialDepths(benchmark::internal::Benchmark* bench) {
  for (int depth : {10, 20, 40}) bench->Arg(depth);
}
BENCHMARK(BM_Ours_EventExpressionNesting)->Apply(trialDepths);
BENCHMARK(BM_Baseline_EventExpressionNesting)->Apply(trialDepths);
BENCHMARK(BM_Ours_QuerySourceNesting)->Apply(trialDepths);
BENCHMARK(BM_Baseline_QuerySourceNesting)->Apply(trialDepths);
BENCHMARK(BM_Ours_ListenerNesting)->Apply(trialDepths);
BENCHMARK(BM_Baseline_ListenerNesting)->Apply(trialDepths);

struct Arguments {
  int argc;
  char** argv;
};

void* runBenchmarks(void* raw) {
  auto* args = static_cast<Arguments*>(raw);
  benchmark::Initialize(&args->argc, args->argv);
  if (benchmark::ReportUnrecognizedArguments(args->argc, args->argv)) return nullptr;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args{argc, argv};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 64u << 20);
  pthread_t thread;
  if (pthread_create(&thread, &attr, &runBenchmarks, &args) != 0) {
    std::fputs("cannot start the benchmark thread\n", stderr);
    return 1;
  }
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return 0;
}
