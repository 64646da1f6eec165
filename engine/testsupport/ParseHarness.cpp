#include "testsupport/ParseHarness.h"

#include <pthread.h>

#include <exception>
#include <stdexcept>
#include <utility>

#include "types/CodeSource.h"
#include "compiler/ParserSupport.h"
// Last: the generated headers define every token type as a macro.
#include "compiler/CompilerParse.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

constexpr size_t kCompilerStackBytes = 32u << 20;
std::string textOf(pANTLR3_BASE_TREE node) { return grammarText(node); }

std::string typeOf(pANTLR3_BASE_TREE node) {
  const ANTLR3_UINT32 type = node->getType(node);
  if (type > Compiler::kHighestTokenType) return std::to_string(static_cast<int32_t>(type));
  return reinterpret_cast<const char*>(EngineProgramParserTokenNames[type]);
}

// Prints without recursion, so a tree of any depth prints.
std::string lisp(pANTLR3_BASE_TREE root, std::string (*label)(pANTLR3_BASE_TREE)) {
  std::string out;
  if (root == nullptr) return out;
  struct Frame {
    pANTLR3_BASE_TREE node;
    ANTLR3_UINT32 next;
    ANTLR3_UINT32 count;
    bool parens;
  };
  std::vector<Frame> open;
  auto enter = [&](pANTLR3_BASE_TREE node) {
    const ANTLR3_UINT32 count = node->getChildCount(node);
    const bool nil = node->isNilNode(node) != ANTLR3_FALSE;
    if (count == 0) {
      if (!nil) out += label(node);
      return;
    }
    if (!nil) out += '(' + label(node);
    open.push_back({node, 0, count, !nil});
  };
  enter(root);
  while (!open.empty()) {
    Frame& frame = open.back();
    if (frame.next == frame.count) {
      if (frame.parens) out += ')';
      open.pop_back();
      continue;
    }
    auto* child = static_cast<pANTLR3_BASE_TREE>(frame.node->getChild(frame.node, frame.next));
    if (frame.parens || frame.next > 0) out += ' ';
    ++frame.next;
    enter(child);
  }
  return out;
}

}  // namespace

std::string ParseHarness::lispTree(ANTLR3_BASE_TREE_struct* tree) { return lisp(tree, &textOf); }

std::vector<NodePlace> ParseHarness::nodePlaces(const std::string& text) {
  std::vector<NodePlace> places;
  onCompilerStack([&] {
    CodeSource::Ref source(new CodeSource(CodeSource::VUZEZEZOVUVER, "ParseHarness.roz", text));
    Compiler compiler(text.c_str(), nullptr);
    std::vector<pANTLR3_BASE_TREE> pending;
    if (pANTLR3_BASE_TREE root = compiler.parseCode(source.get())) pending.push_back(root);
    while (!pending.empty()) {
      pANTLR3_BASE_TREE node = pending.back();
      pending.pop_back();
      const bool hasPlace = node->getToken(node) != nullptr;
      places.push_back({grammarText(node, ""), hasPlace ? static_cast<int>(node->getLine(node)) : -1,
                        hasPlace ? static_cast<int>(node->getCharPositionInLine(node)) : -1});
      for (ANTLR3_UINT32 i = node->getChildCount(node); i > 0; --i) {
        pending.push_back(static_cast<pANTLR3_BASE_TREE>(node->getChild(node, i - 1)));
      }
    }
  });
  return places;
}

std::string ParseHarness::lispTypes(ANTLR3_BASE_TREE_struct* tree) { return lisp(tree, &typeOf); }

ParseResult ParseHarness::parse(const std::string& text) {
  CodeSource::Ref source(new CodeSource(CodeSource::VUZEZEZOVUVER, "ParseHarness.roz", text));
  return parse(text, source.get());
}

ParseResult ParseHarness::parse(const std::string& text, CodeSource* source) {
  return parseWith(text, [source](Compiler& compiler) { return compiler.parseCode(source); });
}

ParseResult ParseHarness::parseEntry(const std::string& text, Compiler::Entry entry) {
  return parseWith(text, [entry](Compiler& compiler) { return compiler.parseEntry(entry); });
}

ParseResult ParseHarness::parseWith(const std::string& text,
                                    const std::function<ANTLR3_BASE_TREE_struct*(Compiler&)>& run) {
  ParseResult result;
  onCompilerStack([&] {
    Compiler compiler(text.c_str(), nullptr);
    ANTLR3_BASE_TREE_struct* tree = run(compiler);
    result.tree = lispTree(tree);
    result.types = lispTypes(tree);
    const auto& problems = compiler.getProblems();
    for (unsigned long i = 0; i < problems.count(); ++i) {
      result.problems.push_back(problems[i].prettyPrint());
      result.details.push_back(problems[i]);
    }
    result.safe = compiler.safe();
  });
  return result;
}

void ParseHarness::onCompilerStack(const std::function<void()>& work) {
  struct Job {
    const std::function<void()>* work;
    std::exception_ptr failure;
  } job{&work, nullptr};
  auto run = [](void* arg) -> void* {
    auto* j = static_cast<Job*>(arg);
    try {
      (*j->work)();
    } catch (...) {
      j->failure = std::current_exception();
    }
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kCompilerStackBytes);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, run, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start a thread for the parse");
  pthread_join(thread, nullptr);
  if (job.failure) std::rethrow_exception(job.failure);
}

std::string repeat(const std::string& text, unsigned count) {
  std::string out;
  out.reserve(text.size() * count);
  for (unsigned i = 0; i < count; ++i) out += text;
  return out;
}

std::string nest(const std::string& open, const std::string& inner, const std::string& close, unsigned depth) {
  std::string text = inner;
  for (unsigned i = 0; i < depth; ++i) text = open + text + close;
  return text;
}

std::string allOf(const std::vector<std::string>& problems) {
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  return all;
}

}  // namespace com::veloq::zavuvivivu::testsupport
