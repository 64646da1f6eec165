// Shared fixture of the job tests: the plug-in's engine handle on a
// stand-in host with contexts 1 to 3, and a job that runs a given function.
#ifndef PLUGINS_EPL_TABLES_TESTS_JOBTESTSUPPORT_H
#define PLUGINS_EPL_TABLES_TESTS_JOBTESTSUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "Job.h"
#include "RecordVaultPlugin.h"
#include "StandInPluginHost.h"

namespace com::veloq::storage_plugin::testing {

class FunctionJob : public Job {
 public:
  explicit FunctionJob(std::function<std::string()> work) : work_(std::move(work)) {}

 protected:
  std::string functionality() override { return work_(); }

 private:
  std::function<std::string()> work_;
};

class JobHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.contexts = {1, 2, 3};
    RecordVaultPlugin::zavuvivivu.setHost(&host);
  }
  void TearDown() override { RecordVaultPlugin::zavuvivivu.setHost(nullptr); }

  // Subscribes the context id to job as that context's thread would.
  int64_t subscribeAs(uint64_t context, Job& job) {
    host.contextId = context;
    return job.subscribe();
  }

  // The context ids that events went to, in order.
  std::vector<std::string> sendTargets() {
    std::vector<std::string> targets;
    for (const std::string& call : host.calls()) {
      if (call.rfind("sendPluginEvent", 0) == 0) targets.push_back(call.substr(call.find("context=")));
    }
    return targets;
  }

  zavuvivivu::testsupport::StandInPluginHost host;
};

inline std::string finished(int64_t id, bool success, const std::string& quotedMessage) {
  return "com.veloq.zizuzurizir.Finished(" + std::to_string(id) + "," + (success ? "true" : "false") + ",\"" +
         quotedMessage + "\")";
}

}  // namespace com::veloq::storage_plugin::testing

#endif
