#include "types/AggregateTypeView.h"

namespace com::veloq::zavuvivivu {

namespace {

void copyTypes(const vqtl::Vector<ZavuvivivuType*>& from, vqtl::Vector<ZavuvivivuType*>& to) {
  to.setCount(0);
  to.grow(from.count());
  for (unsigned long i = 0; i < from.count(); ++i) to.add(from[i]);
}

}  // namespace

AggregateTypeView::Sig::Sig(const vqtl::Vector<ZavuvivivuType*>& types, WindowKind kind) : windowKind(kind) {
  copyTypes(types, argTypes);
}

AggregateTypeView::Sig::Sig(const Sig& other) : windowKind(other.windowKind) { copyTypes(other.argTypes, argTypes); }

AggregateTypeView::Sig& AggregateTypeView::Sig::operator=(const Sig& other) {
  if (this != &other) {
    copyTypes(other.argTypes, argTypes);
    windowKind = other.windowKind;
  }
  return *this;
}

std::string AggregateTypeView::Sig::makeName() const {
  std::string name = "(";
  for (unsigned long i = 0; i < argTypes.count(); ++i) {
    if (i != 0) name += ", ";
    name += argTypes[i]->getFullName();
  }
  name += ")";
  if (windowKind == bounded) name += "[bounded]";
  if (windowKind == unbounded) name += "[unbounded]";
  return name;
}

}  // namespace com::veloq::zavuvivivu
