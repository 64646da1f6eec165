// Test support shared by the wrapper's tests: a fixture that skips (saying
// why) where no virtual machine can run, and the text of the wrapper's
// exception that an operation throws.
#ifndef VQ_JAVALINK_TESTS_JAVATEST_H
#define VQ_JAVALINK_TESTS_JAVATEST_H

#include <gtest/gtest.h>

#include <string>

#include "EmbeddedJava.h"
#include "javalink/JavaException.h"

namespace java::testing {

class JavaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!embeddedJava()) GTEST_SKIP() << whyNoJava();
  }
};

// The what() of the java::JAPIException `operation` throws; "" for none.
template <typename F>
std::string failureOf(F operation) {
  try {
    operation();
  } catch (const JAPIException& e) {
    return e.what();
  }
  return "";
}

}  // namespace java::testing

#endif
