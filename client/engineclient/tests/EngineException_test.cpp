/*
 * Checks the exception class and the warnings arrays it carries. An array is a null-terminated
 * list of separately allocated texts, and the exception that holds one owns it. Copying, assigning
 * and swapping must therefore keep one owner per array, since a shared one would be freed twice. A
 * null array means that no warnings were set, while an array with just the terminator means that
 * the set was empty.
 */
#include "engineclient/EngineException.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace com::veloq {
namespace {

// An array as the engine client hands them out: malloc'ed texts and array.
char** makeWarnings(std::initializer_list<const char*> texts) {
  // One slot more than there are texts, for the terminator: two warnings need three pointers, and
  // an empty list still allocates one.
  auto** warnings = static_cast<char**>(malloc((texts.size() + 1) * sizeof(char*)));
  size_t i = 0;
  // Each text gets its own allocation because deleteWarnings frees the texts one by one as well as
  // the array.
  for (const char* text : texts) warnings[i++] = strdup(text);
  warnings[i] = nullptr;
  return warnings;
}

// Gives an exception warnings, as the injection failures do.
class WarningException : public EngineException {
 public:
  // The exception takes the array over instead of copying it, so the caller must not free it
  // afterwards.
  WarningException(const char* message, char** warnings) : EngineException(message) { adoptWarnings(warnings); }
};

TEST(EngineException, CopiesItsMessageAndHasNoWarnings) {
  char text[] = "injection failed";
  EngineException e(text);
  // Changes the source buffer to show that the message was copied when the exception was built.
  text[0] = 'X';
  EXPECT_STREQ(e.what(), "injection failed");
  EXPECT_EQ(e.getWarnings(), nullptr);

  EngineException empty(nullptr);
  EXPECT_STREQ(empty.what(), "");
}

TEST(EngineException, CopyOwnsSeparateWarnings) {
  auto* original = new WarningException("failed", makeWarnings({"line 1: unused", "line 2: shadowed"}));
  EngineException copy(*original);
  ASSERT_NE(copy.getWarnings(), nullptr);
  EXPECT_NE(copy.getWarnings(), original->getWarnings());
  // Comparing the array pointers alone would miss a shallow copy: a new array could still point to
  // the original's texts, which disappear with the delete below.
  EXPECT_NE(copy.getWarnings()[0], original->getWarnings()[0]);
  delete original;  // the copy outlives it
  EXPECT_STREQ(copy.what(), "failed");
  EXPECT_STREQ(copy.getWarnings()[0], "line 1: unused");
  EXPECT_STREQ(copy.getWarnings()[1], "line 2: shadowed");
  EXPECT_EQ(copy.getWarnings()[2], nullptr);
}

// A swap must move the message and the warnings together, or one exception would report the
// other's warnings. Assignment replaces both but makes a new array, so source and target can be
// destroyed independently.
TEST(EngineException, SwapAndAssignment) {
  WarningException a("first", makeWarnings({"w"}));
  EngineException b("second");
  a.swap(b);
  EXPECT_STREQ(a.what(), "second");
  EXPECT_EQ(a.getWarnings(), nullptr);
  EXPECT_STREQ(b.what(), "first");
  ASSERT_NE(b.getWarnings(), nullptr);
  EXPECT_STREQ(b.getWarnings()[0], "w");

  EngineException c("third");
  c = b;
  EXPECT_STREQ(c.what(), "first");
  EXPECT_STREQ(c.getWarnings()[0], "w");
  EXPECT_NE(c.getWarnings(), b.getWarnings());
  // The alias makes the next line a self-assignment. An operator that freed its own array before
  // copying from the source would read freed memory here.
  EngineException& same = c;
  c = same;
  EXPECT_STREQ(c.what(), "first");
  EXPECT_STREQ(c.getWarnings()[0], "w");
}

TEST(EngineException, CaughtAsStdException) {
  try {
    throw EngineException("Connection refused");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Connection refused");
  }
}

// Copying keeps the difference between no array and an empty one: null stays null, while an array
// with just its terminator gives a new array of the same form that needs its own delete.
TEST(EngineException, WarningsArrays) {
  EXPECT_EQ(copyWarnings(nullptr), nullptr);
  engine::deleteWarnings(nullptr);

  char** empty = makeWarnings({});
  char** copy = copyWarnings(empty);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy[0], nullptr);
  engine::deleteWarnings(copy);
  engine::deleteWarnings(empty);
}

TEST(EngineException, CreateWarningsCopiesInOrder) {
  vqtl::Vector<std::string> none;
  char** empty = engine::createWarnings(none);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], nullptr);
  engine::deleteWarnings(empty);

  vqtl::Vector<std::string> texts;
  texts.add("line 3: unused variable");
  // An empty text is an ordinary entry. Only a null pointer ends the array, so this one must not
  // cut the list short.
  texts.add("");
  char** warnings = engine::createWarnings(texts);
  EXPECT_STREQ(warnings[0], "line 3: unused variable");
  EXPECT_STREQ(warnings[1], "");
  EXPECT_EQ(warnings[2], nullptr);
  EXPECT_NE(warnings[0], texts[0].c_str());
  engine::deleteWarnings(warnings);
}

// Setting warnings again replaces the earlier array, and setting an empty vector leaves an empty
// array instead of going back to null.
TEST(EngineException, SetWarningsReplacesTheArray) {
  engine::EngineExceptionWarnings e("Injection failed");
  EXPECT_EQ(e.getWarnings(), nullptr);
  vqtl::Vector<std::string> first;
  first.add("a");
  first.add("b");
  e.setWarnings(first);
  ASSERT_NE(e.getWarnings(), nullptr);
  EXPECT_STREQ(e.getWarnings()[1], "b");

  vqtl::Vector<std::string> none;
  e.setWarnings(none);
  ASSERT_NE(e.getWarnings(), nullptr);
  EXPECT_EQ(e.getWarnings()[0], nullptr);

  // Caught through the base class, a copy keeps the warnings.
  e.setWarnings(first);
  try {
    // The throw copies the exception, and the handler copies it again through the base type. The
    // warnings survive because the base class stores them, so slicing off the derived part loses
    // nothing.
    throw e;
  } catch (const EngineException& caught) {
    EngineException copy(caught);
    EXPECT_STREQ(copy.what(), "Injection failed");
    EXPECT_STREQ(copy.getWarnings()[0], "a");
  }
}

}  // namespace
}  // namespace com::veloq
