// The factories of the stream query definitions, instantiated once for
// every unit that holds one.
#include "streams/definitions/FactoryImpl.h"

#include <boost/smart_ptr/intrusive_ptr.hpp>

#include "streams/network/NodeSpec.h"
#include "streams/network/Owner.h"
#include "definitions/StreamQueryDefinition.h"

namespace com::veloq::zavuvivivu::esq {

template class Factory<Flow*(const create::spec::Query&)>;
template class Factory<void(const create::spec::OneInOneOut&)>;
template class Factory<void(const create::spec::Input&)>;
template class Factory<boost::intrusive_ptr<Owner>(create::spec::QueryRecover&, unsigned long)>;

}  // namespace com::veloq::zavuvivivu::esq
