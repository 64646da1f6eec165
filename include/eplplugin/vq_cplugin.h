/* vq_cplugin.h: the C interface of ROZ plug-ins, interface version 9.0.
 *
 * A plug-in library written against this header exports, by these names:
 *   "PluginVersion"          (required)  VQ_PluginVersionFunction
 *   "PluginGetCapabilities"  (optional)  VQ_PluginGetCapabilitiesFunction
 *   "InitLibrary"            (required)  VQ_InitLibraryFunction
 *   "ShutdownLibrary"        (required)  VQ_ShutdownLibraryFunction
 *   "ThreadEnded"            (optional)  VQ_ThreadEndedFunction
 * InitLibrary hands the engine a table of VQ_Function records; each record
 * becomes one ROZ method of the plug-in. The table and every text it points
 * to must stay valid while the library is loaded (the engine copies the
 * records and the arrays of type names, never the texts).
 *
 * The engine reaches the plug-in only through handles: records whose first
 * word is the engine's own data and whose second word points to a table of
 * functions that take the handle first. A handle, and everything reached
 * through it, is valid only during the call that received it (the engine
 * interface handle: while the plug-in is loaded; a chunk handle: while its
 * chunk lives).
 *
 * Failures: no host function reports a failure by its result alone. A host
 * function that fails keeps the failure in the calling thread's
 * saved-exception slot and returns 0, 0.0, false or null; a plug-in that
 * cares asks checkException, getExceptionType and getExceptionMessage, and
 * clears the slot with clearException. No exception may leave a plug-in
 * function into the engine either: the engine catches one that does and
 * reports it to ROZ as "PluginException".
 *
 * Values: integers are 64-bit signed, floats double, decimals the 64 bits of
 * a decimal64 (binary-integer encoding), booleans a byte (any non-zero byte
 * is true coming in, 0 or 1 going out), strings NUL-terminated UTF-8.
 *
 * Thread safety: a plug-in function runs on the thread of its calling
 * context, and calls of different contexts run at once; handles belong to
 * their call's thread. ThreadEnded calls are serialised.
 *
 * The layout of every record and the order of every table are the binary
 * interface: nothing is ever inserted between entries. */
#ifndef EPLPLUGIN_VQ_CPLUGIN_H
#define EPLPLUGIN_VQ_CPLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
/* C++ shares the older interface's enumeration: the same values in 32 bits. */
#include "eplplugin/VQ_Plugin.h"
extern "C" {
#else
/* The kind of a value. */
typedef int32_t VQ_TypeDiscriminator;
enum {
  VQ_VOID = 0, /* results only: the method returns nothing */
  VQ_CHUNK = 1,
  VQ_INTEGER = 2,
  VQ_FLOAT = 3,
  VQ_BOOLEAN = 4,
  VQ_STRING = 5,
  VQ_SEQUENCE = 6,
  VQ_DECIMAL = 7
};
#endif

/* The interface version this header describes: major in bits 16 to 31,
 * minor in bits 0 to 15. */
#define VQ_PLUGIN_C_API_VERSION 0x90000u

/* Results of InitLibrary and ShutdownLibrary; any other value is an
 * unknown error. */
typedef uint32_t VQ_ErrorCode;
#define VQ_ERROR_NONE 0u
#define VQ_ERROR_VERSION_MISMATCH 2u
#define VQ_ERROR_SERIALISATION 3u

/* Capability bits of PluginGetCapabilities. */
#define VQ_CAPABILITY_PERSISTENT_CHUNKS 2u /* the plug-in's chunks may persist */
#define VQ_CAPABILITY_NON_BLOCKING 4u      /* the plug-in's functions never block */
#define VQ_CAPABILITY_CURRENT_API 8u       /* the plug-in uses this interface, not a deprecated one */

/* Kinds of a saved exception. */
#define VQ_EXCEPTION_PLUGIN 0u /* any other failure */
#define VQ_EXCEPTION_TYPE 1u   /* a value of the wrong kind, a missing or refused value */
#define VQ_EXCEPTION_BOUNDS 3u /* an index or slice outside a sequence */

typedef struct VQ_PluginContext_Functions VQ_PluginContext_Functions;
typedef struct VQ_PluginChunk_Functions VQ_PluginChunk_Functions;
typedef struct VQ_PluginType_Functions VQ_PluginType_Functions;
typedef struct VQ_PluginTypeList_Functions VQ_PluginTypeList_Functions;
typedef struct VQ_PluginZavuvivivuInterface_Functions VQ_PluginZavuvivivuInterface_Functions;

/* The context of one call into the library. */
typedef struct VQ_PluginContext_Stubs {
  void* engine;
  const VQ_PluginContext_Functions* functions;
} VQ_PluginContext_Stubs;

/* The arguments of a plug-in function, in parameter order. */
typedef struct VQ_PluginTypeList_Stubs {
  void* engine;
  const VQ_PluginTypeList_Functions* functions;
} VQ_PluginTypeList_Stubs;

/* One value: an argument, the result or an element of a sequence. */
typedef struct VQ_PluginType_Stubs {
  void* engine;
  const VQ_PluginType_Functions* functions;
} VQ_PluginType_Stubs;

typedef struct VQ_PluginChunk_Stubs VQ_PluginChunk_Stubs;

/* What the engine calls for a chunk the plug-in made: deleteChunk when the
 * chunk is destroyed (with its handle, which goes afterwards); copyChunk
 * when it is copied, returning the user data of the copy. */
typedef struct VQ_PluginChunk_Callbacks {
  void (*deleteChunk)(VQ_PluginChunk_Stubs* chunk);
  void* (*copyChunk)(const VQ_PluginChunk_Stubs* chunk);
} VQ_PluginChunk_Callbacks;

/* Opaque plug-in data that ROZ holds as a chunk value. */
struct VQ_PluginChunk_Stubs {
  void* engine;
  const VQ_PluginChunk_Functions* functions;
  const VQ_PluginChunk_Callbacks* callbacks;
};

/* The engine itself, for sending events. */
typedef struct VQ_PluginZavuvivivuInterface_Stubs {
  void* engine;
  const VQ_PluginZavuvivivuInterface_Functions* functions;
} VQ_PluginZavuvivivuInterface_Stubs;

/* A plug-in function: the call's context, its arguments, the value that
 * receives its result and the result's kind (VQ_VOID for none). */
typedef void (*VQ_PluginFunction)(const VQ_PluginContext_Stubs* context, const VQ_PluginTypeList_Stubs* arguments,
                                  VQ_PluginType_Stubs* result, VQ_TypeDiscriminator resultKind);

/* One method of the library: its ROZ name, its function, its parameters'
 * ROZ type names (paramCount of them) and its return type name ("void" for
 * none). The four bytes after paramCount are padding. */
typedef struct VQ_Function {
  const char* name;
  VQ_PluginFunction function;
  uint32_t paramCount;
  const char* const* paramTypes;
  const char* returnType;
} VQ_Function;

/* The entry points. PluginVersion stores the library's interface version
 * and returns 0 (anything else: the engine warns and skips the check).
 * InitLibrary receives the engine's version in *version and stores the
 * library's there, the number of methods and the address of the method
 * table. */
typedef int32_t (*VQ_PluginVersionFunction)(const VQ_PluginContext_Stubs* context, uint32_t* version);
typedef uint32_t (*VQ_PluginGetCapabilitiesFunction)(const VQ_PluginContext_Stubs* context);
typedef VQ_ErrorCode (*VQ_InitLibraryFunction)(const VQ_PluginContext_Stubs* context, uint32_t* version,
                                               uint32_t* functionCount, VQ_Function** functions);
typedef VQ_ErrorCode (*VQ_ShutdownLibraryFunction)(const VQ_PluginContext_Stubs* context);
typedef void (*VQ_ThreadEndedFunction)(const VQ_PluginContext_Stubs* context);

/* The context's functions (10). */
struct VQ_PluginContext_Functions {
  /* The engine's interface version, VQ_PLUGIN_C_API_VERSION. */
  uint32_t (*version)(const VQ_PluginContext_Stubs* context);
  /* A new chunk with userData; the plug-in owns it until it stores it in a
   * chunk value (setChunkValue) or deletes it (deleteChunk). The callbacks
   * are copied. */
  VQ_PluginChunk_Stubs* (*createChunk)(const VQ_PluginContext_Stubs* context, const VQ_PluginChunk_Callbacks* callbacks,
                                       void* userData);
  /* Destroys a chunk the plug-in still owns (its delete callback runs). */
  void (*deleteChunk)(const VQ_PluginContext_Stubs* context, VQ_PluginChunk_Stubs* chunk);
  /* 1 when the calling thread's slot holds an exception. */
  uint8_t (*checkException)(const VQ_PluginContext_Stubs* context);
  /* The kind last stored (VQ_EXCEPTION_*), kept after a clear. */
  uint32_t (*getExceptionType)(const VQ_PluginContext_Stubs* context);
  /* The held exception's message ("" when none), valid until the slot is
   * cleared or overwritten. */
  const char* (*getExceptionMessage)(const VQ_PluginContext_Stubs* context);
  void (*clearException)(const VQ_PluginContext_Stubs* context);
  VQ_PluginZavuvivivuInterface_Stubs* (*getZavuvivivu)(const VQ_PluginContext_Stubs* context);
  /* Frees a text from the C allocator; null is ignored. */
  void (*char8free)(char* text);
  /* The calling context's id; 0 outside a method call. */
  uint64_t (*getContextId)(const VQ_PluginContext_Stubs* context);
};

/* A chunk's functions (2). */
struct VQ_PluginChunk_Functions {
  void* (*getUserData)(const VQ_PluginChunk_Stubs* chunk);
  /* Replaces the user data; the previous one is not released. */
  void (*setUserData)(VQ_PluginChunk_Stubs* chunk, void* userData);
};

/* The argument list's functions (3). */
struct VQ_PluginTypeList_Functions {
  uint64_t (*getSize)(const VQ_PluginTypeList_Stubs* list);
  uint8_t (*isEmpty)(const VQ_PluginTypeList_Stubs* list);
  /* Argument index; null (a bounds exception) past the end. */
  VQ_PluginType_Stubs* (*getElement)(const VQ_PluginTypeList_Stubs* list, uint32_t index);
};

/* A value's functions (33). The kind-specific ones fail with a type
 * exception on a value of another kind; indexes and slices past the end of
 * a sequence with a bounds exception. Element arrays cover the whole
 * sequence, are made at the first request (each get returns a pointer to
 * element start of the same array) and written back at their release or
 * at the end of the call. */
struct VQ_PluginType_Functions {
  VQ_TypeDiscriminator (*getDiscriminator)(const VQ_PluginType_Stubs* value);
  /* The held chunk's handle; null for an empty chunk value. */
  VQ_PluginChunk_Stubs* (*getChunkValue)(const VQ_PluginType_Stubs* value);
  /* The chunk value takes the chunk (null: it becomes empty). */
  void (*setChunkValue)(VQ_PluginType_Stubs* value, VQ_PluginChunk_Stubs* chunk);
  int64_t (*getIntegerValue)(const VQ_PluginType_Stubs* value);
  void (*setIntegerValue)(VQ_PluginType_Stubs* value, int64_t integer);
  double (*getFloatValue)(const VQ_PluginType_Stubs* value);
  void (*setFloatValue)(VQ_PluginType_Stubs* value, double number);
  uint64_t (*getDecimalValue)(const VQ_PluginType_Stubs* value);
  void (*setDecimalValue)(VQ_PluginType_Stubs* value, uint64_t decimal);
  uint8_t (*getBooleanValue)(const VQ_PluginType_Stubs* value);
  void (*setBooleanValue)(VQ_PluginType_Stubs* value, uint8_t boolean);
  /* The engine's text (not to be freed); null for an unset result. */
  const char* (*getStringValue)(const VQ_PluginType_Stubs* value);
  /* Stores a copy of text. */
  void (*setStringValue)(VQ_PluginType_Stubs* value, const char* text);
  uint64_t (*getSequenceLength)(const VQ_PluginType_Stubs* value);
  /* Refused while any element array of the value is held; element handles
   * obtained before become invalid. */
  void (*setSequenceLength)(VQ_PluginType_Stubs* value, uint32_t length);
  VQ_TypeDiscriminator (*getSequenceType)(const VQ_PluginType_Stubs* value);
  /* Gives a sequence result a new empty sequence of elements of kind. */
  void (*createSequence)(VQ_PluginType_Stubs* value, VQ_TypeDiscriminator kind);
  /* The same handle for the same index until the length changes. */
  VQ_PluginType_Stubs* (*getSequenceElement)(const VQ_PluginType_Stubs* value, uint32_t index);
  /* Takes source's content (the same object for strings, sequences and
   * chunks); both must be of one type. */
  void (*copyFrom)(VQ_PluginType_Stubs* value, const VQ_PluginType_Stubs* source);
  VQ_PluginType_Stubs** (*getSequenceElements)(const VQ_PluginType_Stubs* value, uint32_t start, uint32_t count);
  void (*releaseSequenceElements)(const VQ_PluginType_Stubs* value);
  /* Null entries for empty chunk values. */
  VQ_PluginChunk_Stubs** (*getChunkSequenceElements)(const VQ_PluginType_Stubs* value, uint32_t start,
                                                     uint32_t count);
  void (*releaseChunkSequenceElements)(const VQ_PluginType_Stubs* value);
  int64_t* (*getIntegerSequenceElements)(const VQ_PluginType_Stubs* value, uint32_t start, uint32_t count);
  void (*releaseIntegerSequenceElements)(const VQ_PluginType_Stubs* value);
  double* (*getFloatSequenceElements)(const VQ_PluginType_Stubs* value, uint32_t start, uint32_t count);
  void (*releaseFloatSequenceElements)(const VQ_PluginType_Stubs* value);
  uint64_t* (*getDecimalSequenceElements)(const VQ_PluginType_Stubs* value, uint32_t start, uint32_t count);
  void (*releaseDecimalSequenceElements)(const VQ_PluginType_Stubs* value);
  uint8_t* (*getBooleanSequenceElements)(const VQ_PluginType_Stubs* value, uint32_t start, uint32_t count);
  void (*releaseBooleanSequenceElements)(const VQ_PluginType_Stubs* value);
  /* The plug-in may replace entries with texts of its own, which stay its
   * own: the engine copies them at release. */
  const char** (*getStringSequenceElements)(const VQ_PluginType_Stubs* value, uint32_t start, uint32_t count);
  void (*releaseStringSequenceElements)(const VQ_PluginType_Stubs* value);
};

/* The engine interface's functions (2). */
struct VQ_PluginZavuvivivuInterface_Functions {
  /* Queues the event text for the engine's input. */
  void (*sendEvent)(const VQ_PluginZavuvivivuInterface_Stubs* engine, const char* eventText);
  /* Queues the event text on context targetId, sent from sourceId (0:
   * none); a text that is no event is a plug-in exception. */
  void (*sendEventTo)(const VQ_PluginZavuvivivuInterface_Stubs* engine, const char* eventText, uint64_t targetId,
                      uint64_t sourceId);
};

#ifdef __cplusplus
}
#endif

#endif
