// BaseTable: the common base of a store's tables (the in-memory Table and
// the distributed table), shared through intrusive counted pointers by the
// store's table list, the chunks and the jobs. The table operations come
// with the tables themselves.
//
// Thread safety: the reference count is atomic.
#ifndef PLUGINS_EPL_TABLES_BASETABLE_H
#define PLUGINS_EPL_TABLES_BASETABLE_H

#include "platform/IntrusivePtr.h"
#include "platform/RefCountedObject.h"

namespace com::veloq::storage_plugin {

class BaseTable : public com::veloq::RefCountedObject {};

using BaseTablePtr = com::veloq::IntrusivePtr<BaseTable>;

}  // namespace com::veloq::storage_plugin

#endif
