/*
 * Builds the constant table that describes the key columns of each header kind: their value kinds,
 * names and count. A macro turns one list of kinds into an array and a HeaderInfo, and infos then
 * gathers pointers to these records. Everything is constant data, so there is no state to guard.
 */
#include "runtime/HeaderInfo.h"

namespace com::veloq::zavuvivivu::persistence {

namespace {

// One layout per header kind: kinds, names, count.
#define VQ_HEADER_LAYOUT(id, ...)                                 \
  const TypeDisc id##Types[] = {__VA_ARGS__};                     \
  const HeaderInfo id##Info = {id##Types, id##Names, sizeof(id##Types) / sizeof(TypeDisc)};

// The macro pastes its prefix, so the names array must come before its layout line and be called
// prefix plus Names. The count is taken from the kinds list alone: a names array with fewer
// entries would still compile, and readers trusting the count would run past its end.
const char* const objectNames[] = {"+mThreadId", "+objId"};
// Expands to objectTypes with two REFERENCE entries and to objectInfo, whose count is 2.
VQ_HEADER_LAYOUT(object, REFERENCE, REFERENCE)
const char* const contextNames[] = {"+contextId"};
VQ_HEADER_LAYOUT(context, REFERENCE)
const char* const mthreadNames[] = {"+ctxId", "+mthreadId"};
VQ_HEADER_LAYOUT(mthread, REFERENCE, REFERENCE)
const char* const contextIndexNames[] = {"+ctxId", "+index"};
// Kinds and order match the cells that ContextIndexHeader::setValues writes: the id in cell 0, the
// index in cell 1.
VQ_HEADER_LAYOUT(contextIndex, REFERENCE, INTEGER)
const char* const mthreadIndexNames[] = {"+mthreadId", "+index"};
VQ_HEADER_LAYOUT(mthreadIndex, REFERENCE, INTEGER)
const char* const independentObjectNames[] = {"+objId"};
VQ_HEADER_LAYOUT(independentObject, REFERENCE)
const char* const objectIndexNames[] = {"+objId", "+index"};
VQ_HEADER_LAYOUT(objectIndex, REFERENCE, INTEGER)
const char* const objectStringNames[] = {"+objId", "+key"};
VQ_HEADER_LAYOUT(objectString, REFERENCE, STRING)
// The dictionary key kind is a placeholder: dictionary schemas put the key
// type's own kind there.
const char* const dictionaryNames[] = {"+objId", "+key"};
VQ_HEADER_LAYOUT(dictionary, REFERENCE, ANY)
const char* const contextStringNames[] = {"+ctxId", "+name"};
VQ_HEADER_LAYOUT(contextString, REFERENCE, STRING)
const char* const codeSourceUIDNames[] = {"+uid"};
VQ_HEADER_LAYOUT(codeSourceUID, INTEGER)
const char* const codeSourceManifestNames[] = {"+name"};
VQ_HEADER_LAYOUT(codeSourceManifest, STRING)
const char* const cdPackageUIDNames[] = {"+uid"};
VQ_HEADER_LAYOUT(cdPackageUID, INTEGER)
const char* const streamsItemNames[] = {"+queryId", "+itemId"};
VQ_HEADER_LAYOUT(streamsItem, REFERENCE, INTEGER)
const char* const joinedItemNames[] = {"+queryId", "+leftItemId", "+rightItemId"};
// Three kinds are listed here, so the count becomes 3.
VQ_HEADER_LAYOUT(joinedItem, REFERENCE, INTEGER, INTEGER)
const char* const streamsGroupNames[] = {"+queryId", "+keyObj"};
VQ_HEADER_LAYOUT(streamsGroup, REFERENCE, REFERENCE)
const char* const streamsIntegerMinMaxNames[] = {"+objId", "+value"};
// The three min/max layouts share their column names and differ only in the kind of the value
// column.
VQ_HEADER_LAYOUT(streamsIntegerMinMax, REFERENCE, INTEGER)
const char* const streamsFloatMinMaxNames[] = {"+objId", "+value"};
VQ_HEADER_LAYOUT(streamsFloatMinMax, REFERENCE, FLOAT)
const char* const streamsDecimalMinMaxNames[] = {"+objId", "+value"};
VQ_HEADER_LAYOUT(streamsDecimalMinMax, REFERENCE, DECIMAL)
const char* const mthreadChannelNames[] = {"+mthreadId", "+channelName"};
VQ_HEADER_LAYOUT(mthreadChannel, REFERENCE, STRING)
const char* const stringKeyNames[] = {"+key"};
VQ_HEADER_LAYOUT(stringKey, STRING)

#undef VQ_HEADER_LAYOUT

}  // namespace

// Entries are positional, so a new kind must take the same place here as in the numbering of
// header kinds. Surplus entries fail to compile, but missing ones leave null pointers at the end.
const HeaderInfo* const HeaderInfo::infos[NUM_HEADER_TYPES] = {
    &objectInfo,           &contextInfo,          &mthreadInfo,
    &contextIndexInfo,     &mthreadIndexInfo,     &independentObjectInfo,
    &objectIndexInfo,      &objectStringInfo,     &dictionaryInfo,
    &contextStringInfo,    &codeSourceUIDInfo,    &codeSourceManifestInfo,
    &cdPackageUIDInfo,     &streamsItemInfo,      &joinedItemInfo,
    &streamsGroupInfo,     &streamsIntegerMinMaxInfo, &streamsFloatMinMaxInfo,
    &streamsDecimalMinMaxInfo, &mthreadChannelInfo, &stringKeyInfo,
};

}  // namespace com::veloq::zavuvivivu::persistence
