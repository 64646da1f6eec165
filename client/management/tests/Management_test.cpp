/*
 * Checks that InitManagement can be called from several threads at once and again afterwards, with
 * POX parsing usable as soon as a call returns, and that ShutdownManagement marks HTTP connection
 * handling as shutting down.
 */
#include "management/Management.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "http/POXReader.h"
#include "net/HTTPConnectionHandler.h"

namespace com::veloq::management {
namespace {

TEST(Management, InitialisesOnceFromManyThreads) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([] {
      InitManagement();
      POXReader reader("<map name=\"veloq-request\"><prop name=\"a\">1</prop></map>");
      EXPECT_EQ(static_cast<const POXMap*>(reader.getRoot())->getProperty("a")->getValue(), "1");
    });
  }
  for (auto& thread : threads) thread.join();
  InitManagement();
}

TEST(Management, ShutdownClosesTheHTTPServer) {
  ShutdownManagement();
  // The state is static, so it outlasts this test.
  EXPECT_TRUE(HTTPConnectionHandler::isShuttingDown());
}

}  // namespace
}  // namespace com::veloq::management
