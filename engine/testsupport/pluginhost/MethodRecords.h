// MethodRecords: the check of a C++ ROZ plug-in's method table that its
// tests share — the records' names and signature texts in order, each
// record's blocking flag, and the terminating record.
//
//   expectMethodRecords(records, {{"add", "action<integer,integer> returns integer"}}, false);
//
// Thread safety: the test's thread.
#ifndef VQENGINE_TESTSUPPORT_PLUGINHOST_METHODRECORDS_H
#define VQENGINE_TESTSUPPORT_PLUGINHOST_METHODRECORDS_H

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "eplplugin/VeloqEPLMethodData.h"

namespace com::veloq::zavuvivivu::testsupport {

// expected: (name, signature) per record, in table order.
inline void expectMethodRecords(const com::veloq::epl10_11_1::VeloqEPLMethodData* records,
                                const std::vector<std::pair<const char*, const char*>>& expected, bool blocking) {
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_STREQ(records[i].name, expected[i].first);
    EXPECT_STREQ(records[i].signature, expected[i].second) << expected[i].first;
    EXPECT_EQ(records[i].blocking, blocking ? 1 : 0) << expected[i].first;
  }
  EXPECT_EQ(records[expected.size()].wrapper, nullptr) << "the table ends after the expected records";
}

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
