#include "types/CodeSource.h"

#include <gtest/gtest.h>

#include "platform/IntrusivePtr.h"

namespace com::veloq::zavuvivivu {
namespace {

TEST(CodeSourceTest, PrettyFilenameNamesSourcesWithoutAFileUnknown) {
  struct Case {
    const char* filename;
    const char* pretty;
  };
  const Case cases[] = {{"app.mon", "app.mon"}, {"dir/sub/x.mon", "dir/sub/x.mon"}, {"", "<unknown>"}};
  for (const Case& c : cases) {
    IntrusivePtr<CodeSource> source(new CodeSource(c.filename, "hash"));
    EXPECT_EQ(c.pretty, source->getPrettyFilename()) << c.filename;
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
