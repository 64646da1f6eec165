/*
 * Joins a listener to its instance's network; after attach() the caller must not delete it.
 */
#include "execution/StreamEventExpression.h"

#include "execution/MThread.h"
#include "execution/PersistentNetwork.h"

namespace com::veloq::zavuvivivu {

void StreamEventExpression::attach() { getInstance()->createEsqNetwork()->addInput(this); }

}  // namespace com::veloq::zavuvivivu
