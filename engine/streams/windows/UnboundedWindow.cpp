/*
 * Copies each item of the input's lot to the output flow without an expiry, and does nothing when
 * there is no output flow.
 */
#include "streams/windows/UnboundedWindow.h"

#include "streams/network/FlowWriter.h"

namespace com::veloq::zavuvivivu::esq {

Result<void> UnboundedWindow::run(MThread& /*instance*/, Network& network) {
  Flow::NodeToFlow::Writer out(output(), network);
  if (out.flow() == nullptr) return {};
  if (Flow* in = input().flow()) {
    for (const Lot::Item* item = in->items().begin; item != in->items().end; ++item) out.append(item->value);
  }
  return {};
}

}  // namespace com::veloq::zavuvivivu::esq
