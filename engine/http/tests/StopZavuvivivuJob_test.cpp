/*
 * Runs the stopping job against the process-wide globalthreadsynch, with the test thread acting as
 * interpreter and debugger. The job needs the write side of modeLock, so it waits for byte code to
 * be left, then shows the engine as stopped and blocks until a run or end command arrives. Because
 * the tests share that one object, each has to leave its locks and mode free for the next.
 */
#include "http/StopZavuvivivuJob.h"

#include <gtest/gtest.h>

#include <thread>

#include "execution/ZavuvivivuSynch.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {
namespace {

// wait_break takes a point in time rather than a duration, hence the added sysTime, and is called
// with commandLock held.
bool stopsWithin(unsigned long ms) {
  AutoMutex lock(&globalthreadsynch->commandLock);
  return globalthreadsynch->wait_break(Platform::sysTime() + ms);
}

TEST(StopZavuvivivuJobTest, TheEngineStaysPausedUntilARunCommand) {
  ZavuvivivuSynch& synch = *globalthreadsynch;
  // Any value but null will do: the later check for nullptr shows that the job cleared it.
  Context* const stepped = reinterpret_cast<Context*>(uintptr_t{0x1000});  // identity only
  synch.stoppedContext.store(stepped);
  // Holding the read side keeps the job waiting. The loop below spins until the job's wish to
  // switch shows, so the first wait cannot pass merely because the worker has not started.
  synch.modeLock.readLock(false, false);  // an interpreter runs byte code
  std::thread worker([] {
    StopZavuvivivuJob job;
    job.runJob();
  });
  while (!synch.modeSwitchPending.load()) std::this_thread::yield();
  EXPECT_FALSE(stopsWithin(50)) << "not before the interpreter leaves its byte code";
  synch.modeLock.readUnlock();
  ASSERT_TRUE(stopsWithin(5000));
  {
    // The stop is entered and left under commandLock, so holding it keeps these fields from
    // changing between the checks.
    AutoMutex lock(&synch.commandLock);
    EXPECT_FALSE(synch.stoppedInInterpreter.load());
    EXPECT_EQ(nullptr, synch.stoppedContext.load());
    EXPECT_STREQ("request", synch.reason.load());
    EXPECT_FALSE(synch.modeLock.tryReadLock()) << "every interpreter is held off";
  }
  // Step commands are taken and ignored; only run ends the stop.
  EXPECT_EQ(2u, synch.debugger_request(ZavuvivivuSynch::DEBUG_STEP, true));
  EXPECT_TRUE(stopsWithin(50));
  EXPECT_EQ(2u, synch.debugger_request(ZavuvivivuSynch::DEBUG_RUN, true));
  worker.join();
  EXPECT_FALSE(synch.stopped.load());
  // A successful tryWrite shows that the job gave the lock back. It also takes the lock, so it
  // must be released again.
  EXPECT_TRUE(synch.restartLock.tryWrite());
  synch.restartLock.writeUnlock();
  EXPECT_TRUE(synch.modeLock.tryWrite());
  synch.modeLock.writeUnlock();
}

// The end of the debugging session ends the stop too, and the debugger
// goes off with it: the interpreters then run without it.
TEST(StopZavuvivivuJobTest, TheEndOfTheSessionEndsTheStopAndSwitchesTheDebuggerOff) {
  ZavuvivivuSynch& synch = *globalthreadsynch;
  // Two modes are set so that the end of the session can be seen to clear one and keep the other.
  synch.interpreterMode.store(ZavuvivivuSynch::kDebugMode | ZavuvivivuSynch::kProfileMode);
  std::thread worker([] {
    StopZavuvivivuJob job;
    job.runJob();
  });
  ASSERT_TRUE(stopsWithin(5000));
  EXPECT_EQ(2u, synch.debugger_request(ZavuvivivuSynch::DEBUG_END, true));
  worker.join();
  EXPECT_FALSE(synch.stopped.load());
  EXPECT_EQ(ZavuvivivuSynch::kProfileMode, synch.interpreterMode.load()) << "only the debugger goes off";
  EXPECT_TRUE(synch.modeLock.tryWrite());
  synch.modeLock.writeUnlock();
  synch.interpreterMode.store(0);
}

// The test itself plays the other stopper, taking restartLock before entering the stop and undoing
// both in reverse. runJob is called on this thread, so it has to return without waiting for a
// command.
TEST(StopZavuvivivuJobTest, AJobFindingTheEngineStoppedEndsWithoutEffect) {
  ZavuvivivuSynch& synch = *globalthreadsynch;
  // Another stopper owns the stop.
  synch.restartLock.writeLock(0);
  {
    AutoMutex lock(&synch.commandLock);
    synch.enterStopLocked(true, nullptr, "breakpoint");
  }
  StopZavuvivivuJob job;
  EXPECT_STREQ("Stopping Zavuvivivu", job.jobName());
  job.runJob();
  EXPECT_STREQ("breakpoint", synch.reason.load());
  EXPECT_TRUE(synch.modeLock.tryWrite()) << "the job paused nothing";
  synch.modeLock.writeUnlock();
  {
    AutoMutex lock(&synch.commandLock);
    synch.leaveStopLocked();
  }
  synch.restartLock.writeUnlock();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
