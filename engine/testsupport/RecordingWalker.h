// testsupport::RecordingWalker: the code generator built over the
// recording builder (RecordingBuilder.h). While an install lives, it is
// the walker table's byte-code generator, so compilations through the
// real pipeline record the native code the generator asks for (their byte
// code is the byte-code generator's).
//
//   testsupport::RecordingWalker::ScopedInstall recording;
//   unit.compile("monitor M { action onload() { print \"a\"; } }");
//   EXPECT_EQ(..., testsupport::RecordingBuilder::record());
//
// Thread safety: install and remove while no compilation runs.
#ifndef VQENGINE_TESTSUPPORT_RECORDINGWALKER_H
#define VQENGINE_TESTSUPPORT_RECORDINGWALKER_H

#include "compiler/TreeWalkers.h"

namespace com::veloq::zavuvivivu::testsupport {

class RecordingWalker {
 public:
  // The scope records the last walk of the recording build left live (0
  // after every walk that ended, normally or by an exception).
  static unsigned liveRecordsAfterLastWalk();

  class ScopedInstall {
   public:
    // Installs the recording build and clears the record.
    ScopedInstall();
    ~ScopedInstall();
    ScopedInstall(const ScopedInstall&) = delete;
    ScopedInstall& operator=(const ScopedInstall&) = delete;

   private:
    TreeWalkerEntry savedEntry_;
    void (*savedRule_)(void*);
  };
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
