// ThreadException: the exception thrown by thread and thread-local operations.
#include "threads/ThreadException.h"

#include "threads/TrackedAllocation.h"

namespace com::veloq {

void* ThreadException::operator new(std::size_t size) { return trackedAllocate(size); }

void ThreadException::operator delete(void* block) { trackedFree(block); }

}  // namespace com::veloq
