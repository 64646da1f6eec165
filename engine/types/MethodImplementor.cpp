/*
 * Copies a receiver's object graph with construction arguments taken from the calling instance, or
 * with nullArgs when that instance is null.
 */
#include "types/MethodImplementor.h"

#include "execution/MThread.h"
#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuValue cloneGraphForCaller(MThread* instance, ZavuvivivuValue receiver) {
  if (receiver.o == nullptr) return receiver;
  return ZavuvivivuValue::fromObject(receiver.o->copyGraph(MThread::getCorrObjConsArgs(instance)));
}

}  // namespace com::veloq::zavuvivivu
