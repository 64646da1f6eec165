#include "execution/ListContinuation.h"

namespace com::veloq::zavuvivivu {

ListContinuation::~ListContinuation() {
  for (Element* element : elements_) delete element;
}

ListContinuation* ListContinuation::append(ListContinuation* list, Element* element) {
  if (element == nullptr) return list;
  if (list == nullptr) list = new ListContinuation();
  list->elements_.push_back(element);
  ++list->count_;
  return list;
}

void ListContinuation::toString(StringBuffer& out) {
  out << "ListContinuation(";
  const char* separator = "";
  for (Element* element : elements_) {
    out << separator;
    element->toString(out);
    separator = ", ";
  }
  out << ")";
}

void ListContinuation::notifyExecutionFinished(Context& context) {
  for (Element* element : elements_) element->notifyExecutionFinished(context);
}

BaseContinuation::State ListContinuation::getState() {
  return elements_.empty() ? BaseContinuation::RUNNABLE : BaseContinuation::BLOCKED;
}

ListContinuation::Result ListContinuation::resume(Context* context) {
  ListContinuation* pending = nullptr;
  try {
    while (!elements_.empty()) {
      Element* element = elements_.front();
      Element::Result r = element->resume(context);
      // The element is the new list's (or gone) from here on.
      elements_.pop_front();
      --count_;
      if (r.continuation() != element) delete element;
      pending = append(pending, r.continuation());
    }
  } catch (...) {
    // What was resumed already and still waits goes back to the front of
    // this list, in order, so nothing is lost or leaked when the holder
    // deletes it.
    if (pending != nullptr) {
      count_ += pending->count_;
      elements_.splice(elements_.begin(), pending->elements_);
      delete pending;
    }
    throw;
  }
  if (pending == nullptr) return ZavuvivivuValue::fromInt(0);
  return pending;
}

}  // namespace com::veloq::zavuvivivu
