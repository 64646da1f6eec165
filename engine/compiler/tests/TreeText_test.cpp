// The text of a subtree for group-key matching: the printed tree form, any
// depth, abandoned past its limit.
#include <gtest/gtest.h>

#include <string>

#include <antlr3.h>

#include "compiler/Compiler.h"
#include "compiler/checker/TreeText.h"
#include "testsupport/ParseHarness.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ParseHarness;

// The expression under the braces of a type-derivation text.
template <typename Check>
void withExpression(const std::string& text, Check check) {
  // A failed ASSERT returns from this lambda only: check is then skipped and the calling test goes
  // on. The compiler dies with the lambda, so check must copy what it needs and not keep the node.
  ParseHarness::onCompilerStack([&] {
    Compiler compiler(text.c_str(), nullptr);
    pANTLR3_BASE_TREE root = compiler.parseEntry(Compiler::Entry::typeDeriver);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getChildCount(root), 1u);
    check(static_cast<pANTLR3_BASE_TREE>(root->getChild(root, 0)));
  });
}

TEST(TreeTextTest, WritesThePrintedTreeForm) {
  for (const char* text : {"{a}", "{a.b}", "{a + f(1, b.c)[2]}", "{-x * <float> y}", "{\"s t\"}"}) {
    withExpression(text, [&](pANTLR3_BASE_TREE node) {
      std::string out;
      EXPECT_TRUE(subtreeText(node, 1000, out)) << text;
      EXPECT_EQ(out, ParseHarness::lispTree(node)) << text;
    });
  }
}

TEST(TreeTextTest, EqualTextsExactlyWhenWrittenAlike) {
  std::string first, second, third;
  withExpression("{a.b + 1}", [&](pANTLR3_BASE_TREE node) { subtreeText(node, 100, first); });
  withExpression("{a . b+1}", [&](pANTLR3_BASE_TREE node) { subtreeText(node, 100, second); });
  // The second text differs from the first in spacing alone. Here parentheses regroup the same
  // names and operators, and that must show in the text.
  withExpression("{a.(b + 1)}", [&](pANTLR3_BASE_TREE node) { subtreeText(node, 100, third); });
  EXPECT_EQ(first, second);
  EXPECT_NE(first, third);
}

TEST(TreeTextTest, GivesUpPastTheLimitWithoutWalkingTheRest) {
  std::string sum = "{k";
  for (int i = 0; i < 5000; ++i) sum += " + k";
  sum += "}";
  withExpression(sum, [&](pANTLR3_BASE_TREE node) {
    std::string out;
    EXPECT_FALSE(subtreeText(node, 16, out));
    // An overshoot of 8 characters is allowed, 24 in all, so a walk that wrote the whole sum
    // before comparing lengths would fail here.
    EXPECT_LE(out.size(), 16u + 8u);
    // out is reused, so the equality below also needs this call to drop whatever the abandoned one
    // left.
    EXPECT_TRUE(subtreeText(node, 1u << 20, out));  // deep left chain, no recursion
    EXPECT_EQ(out, ParseHarness::lispTree(node));
  });
  // The limit is inclusive: the three characters of abc fit in 3 but not in 2.
  withExpression("{abc}", [&](pANTLR3_BASE_TREE node) {
    std::string out;
    EXPECT_TRUE(subtreeText(node, 3, out));
    EXPECT_FALSE(subtreeText(node, 2, out));
  });
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
