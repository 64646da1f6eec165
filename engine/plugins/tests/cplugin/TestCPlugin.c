/* The hand-written C test plug-in of the C interface's tests, written as a
 * plug-in author writes one, against the installed header alone. Variants
 * of it are built with these definitions:
 *   TEST_VERSION        the interface version it reports (0x90000)
 *   TEST_VERSION_RESULT what PluginVersion returns (0)
 *   TEST_INIT_RESULT    what InitLibrary returns (0)
 *   TEST_NO_INIT        no "InitLibrary" export
 *   TEST_NO_THREAD_ENDED, TEST_NO_CAPABILITIES   no such export
 *   TEST_ALSO_EPL       also the C++ ROZ interface's version export
 *   TEST_UNKNOWN_TYPE   a method whose parameter type "foo" names no ROZ type
 * Its methods run the host functions as the tests ask (see the table at
 * the end) and record what they saw in the control record. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "TestCPluginControl.h"
#include "eplplugin/vq_cplugin.h"

#ifndef TEST_VERSION
#define TEST_VERSION 0x90000u
#endif
#ifndef TEST_VERSION_RESULT
#define TEST_VERSION_RESULT 0
#endif
#ifndef TEST_INIT_RESULT
#define TEST_INIT_RESULT 0u
#endif

#define EXPORT __attribute__((visibility("default")))

static TestCPluginControl control;

EXPORT TestCPluginControl* testcplugin_control(void) { return &control; }
EXPORT void testcplugin_reset(void) { memset(&control, 0, sizeof control); }

/* The functions the plug-in throws from, in TestCPluginThrow.cpp. */
void testcplugin_throwStandard(void);
void testcplugin_throwOther(void);

/* --- shorthands --- */

static const VQ_PluginType_Functions* fns(const VQ_PluginType_Stubs* value) { return value->functions; }

static VQ_PluginType_Stubs* arg(const VQ_PluginTypeList_Stubs* args, uint32_t i) {
  return args->functions->getElement(args, i);
}

static void copyText(char* to, const char* from) {
  strncpy(to, from == NULL ? "(null)" : from, 255);
  to[255] = 0;
}

/* Records the slot's state now, then clears it and records it again. */
static void recordAndClear(const VQ_PluginContext_Stubs* ctx) {
  const VQ_PluginContext_Functions* c = ctx->functions;
  control.checkedAfterFailure = c->checkException(ctx);
  control.kindAfterFailure = c->getExceptionType(ctx);
  copyText(control.messageAfterFailure, c->getExceptionMessage(ctx));
  c->clearException(ctx);
  control.checkedAfterClear = c->checkException(ctx);
  control.kindAfterClear = c->getExceptionType(ctx);
  copyText(control.messageAfterClear, c->getExceptionMessage(ctx));
}

/* The slot's message as the result (clearing the slot); "none" when empty. */
static void returnFailure(const VQ_PluginContext_Stubs* ctx, VQ_PluginType_Stubs* rval) {
  const VQ_PluginContext_Functions* c = ctx->functions;
  const char* text = c->checkException(ctx) ? c->getExceptionMessage(ctx) : "none";
  fns(rval)->setStringValue(rval, text);
  c->clearException(ctx);
}

/* --- methods --- */

/* inc(integer) -> integer */
static void inc(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                VQ_TypeDiscriminator kind) {
  (void)ctx;
  (void)kind;
  VQ_PluginType_Stubs* a = arg(args, 0);
  fns(rval)->setIntegerValue(rval, fns(a)->getIntegerValue(a) + 1);
}

/* add(integer, integer) -> integer: the body the benchmarks compare
   between the interfaces. */
static void add(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                VQ_TypeDiscriminator kind) {
  (void)ctx;
  (void)kind;
  VQ_PluginType_Stubs* a = arg(args, 0);
  VQ_PluginType_Stubs* b = arg(args, 1);
  fns(rval)->setIntegerValue(rval, fns(a)->getIntegerValue(a) + fns(b)->getIntegerValue(b));
}

/* probe(string) -> integer: reads the string as an integer. */
static void probe(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                  VQ_TypeDiscriminator kind) {
  (void)kind;
  VQ_PluginType_Stubs* a = arg(args, 0);
  int64_t read = fns(a)->getIntegerValue(a);
  recordAndClear(ctx);
  fns(rval)->setIntegerValue(rval, read);
}

/* failKind(string, integer which) -> integer: a type failure (which 1) or
 * a bounds failure (3), answered as kind * 10 + checkException. */
static void failKind(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                     VQ_TypeDiscriminator kind) {
  (void)kind;
  const VQ_PluginContext_Functions* c = ctx->functions;
  VQ_PluginType_Stubs* which = arg(args, 1);
  if (fns(which)->getIntegerValue(which) == 1) {
    VQ_PluginType_Stubs* s = arg(args, 0);
    (void)fns(s)->getIntegerValue(s);
  } else {
    (void)arg(args, 99);
  }
  fns(rval)->setIntegerValue(rval, (int64_t)c->getExceptionType(ctx) * 10 + c->checkException(ctx));
  c->clearException(ctx);
}

/* slice(sequence<integer>, integer start, integer count) -> string: the
 * failure of a valid first slice (0, 1), then of the one asked for. */
static void slice(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                  VQ_TypeDiscriminator kind) {
  (void)kind;
  VQ_PluginType_Stubs* s = arg(args, 0);
  VQ_PluginType_Stubs* start = arg(args, 1);
  VQ_PluginType_Stubs* count = arg(args, 2);
  VQ_PluginType_Stubs** first = fns(s)->getSequenceElements(s, 0, 1);
  VQ_PluginType_Stubs** asked = fns(s)->getSequenceElements(s, (uint32_t)fns(start)->getIntegerValue(start),
                                                            (uint32_t)fns(count)->getIntegerValue(count));
  /* A valid slice points into the same array as the first. */
  if (asked != NULL && asked != first + fns(start)->getIntegerValue(start)) {
    fns(rval)->setStringValue(rval, "another array");
    return;
  }
  returnFailure(ctx, rval);
  fns(s)->releaseSequenceElements(s);
}

/* setSeven(sequence<integer>, integer index, boolean release) */
static void setSeven(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                     VQ_TypeDiscriminator kind) {
  (void)ctx;
  (void)rval;
  (void)kind;
  VQ_PluginType_Stubs* s = arg(args, 0);
  VQ_PluginType_Stubs* index = arg(args, 1);
  VQ_PluginType_Stubs* release = arg(args, 2);
  int64_t* items = fns(s)->getIntegerSequenceElements(s, 0, (uint32_t)fns(s)->getSequenceLength(s));
  if (items == NULL) return;
  items[fns(index)->getIntegerValue(index)] = 7;
  if (fns(release)->getBooleanValue(release)) fns(s)->releaseIntegerSequenceElements(s);
}

/* setTwos(sequence<boolean>): every byte set to 2. */
static void setTwos(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                    VQ_TypeDiscriminator kind) {
  (void)ctx;
  (void)rval;
  (void)kind;
  VQ_PluginType_Stubs* s = arg(args, 0);
  uint32_t n = (uint32_t)fns(s)->getSequenceLength(s);
  uint8_t* bytes = fns(s)->getBooleanSequenceElements(s, 0, n);
  for (uint32_t i = 0; i < n; ++i) bytes[i] = 2;
  fns(s)->releaseBooleanSequenceElements(s);
}

/* sumFloats(sequence<float>) -> float; its elements doubled in place. */
static void sumFloats(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                      VQ_TypeDiscriminator kind) {
  (void)ctx;
  (void)kind;
  VQ_PluginType_Stubs* s = arg(args, 0);
  uint32_t n = (uint32_t)fns(s)->getSequenceLength(s);
  double* items = fns(s)->getFloatSequenceElements(s, 0, n);
  double sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    sum += items[i];
    items[i] *= 2;
  }
  fns(s)->releaseFloatSequenceElements(s);
  fns(rval)->setFloatValue(rval, sum);
}

/* shout(sequence<string>) -> string: the texts joined by "+"; each element
 * gets "!" appended. */
static void shout(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                  VQ_TypeDiscriminator kind) {
  (void)ctx;
  (void)kind;
  VQ_PluginType_Stubs* s = arg(args, 0);
  uint32_t n = (uint32_t)fns(s)->getSequenceLength(s);
  const char** texts = fns(s)->getStringSequenceElements(s, 0, n);
  char joined[512] = "";
  char* shouted = malloc(n * 64 + 1);
  for (uint32_t i = 0; i < n; ++i) {
    if (i > 0) strcat(joined, "+");
    strncat(joined, texts[i], 60);
    char* mine = shouted + i * 64;
    strncpy(mine, texts[i], 60);
    mine[60] = 0;
    strcat(mine, "!");
    texts[i] = mine;
  }
  fns(s)->releaseStringSequenceElements(s);
  free(shouted);
  fns(rval)->setStringValue(rval, joined);
}

/* nullEntry(sequence<string>): a null text in the first entry, left to the
 * end of the call. */
static void nullEntry(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                      VQ_TypeDiscriminator kind) {
  (void)ctx;
  (void)rval;
  (void)kind;
  VQ_PluginType_Stubs* s = arg(args, 0);
  const char** texts = fns(s)->getStringSequenceElements(s, 0, (uint32_t)fns(s)->getSequenceLength(s));
  if (texts != NULL) texts[0] = NULL;
}

/* decimals(sequence<decimal>) -> sequence<decimal>: the same elements in a
 * new sequence, through element handles and the result's own array. */
static void decimals(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                     VQ_TypeDiscriminator kind) {
  (void)ctx;
  (void)kind;
  VQ_PluginType_Stubs* s = arg(args, 0);
  uint32_t n = (uint32_t)fns(s)->getSequenceLength(s);
  fns(rval)->createSequence(rval, VQ_DECIMAL);
  fns(rval)->setSequenceLength(rval, n);
  uint64_t* out = fns(rval)->getDecimalSequenceElements(rval, 0, n);
  for (uint32_t i = 0; i < n; ++i) {
    VQ_PluginType_Stubs* e = fns(s)->getSequenceElement(s, i);
    out[i] = fns(e)->getDecimalValue(e);
  }
  fns(rval)->releaseDecimalSequenceElements(rval);
}

/* range(integer n) -> sequence<integer>: 0 .. n-1 through element handles. */
static void range(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                  VQ_TypeDiscriminator kind) {
  (void)ctx;
  (void)kind;
  VQ_PluginType_Stubs* a = arg(args, 0);
  uint32_t n = (uint32_t)fns(a)->getIntegerValue(a);
  fns(rval)->createSequence(rval, VQ_INTEGER);
  fns(rval)->setSequenceLength(rval, n);
  for (uint32_t i = 0; i < n; ++i) {
    VQ_PluginType_Stubs* e = fns(rval)->getSequenceElement(rval, i);
    if (e != fns(rval)->getSequenceElement(rval, i)) return; /* the same handle, else unset */
    fns(e)->setIntegerValue(e, i);
  }
}

/* nestedSum(sequence<sequence<integer>>) -> integer */
static void nestedSum(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                      VQ_TypeDiscriminator kind) {
  (void)ctx;
  (void)kind;
  VQ_PluginType_Stubs* s = arg(args, 0);
  uint32_t n = (uint32_t)fns(s)->getSequenceLength(s);
  VQ_PluginType_Stubs** rows = fns(s)->getSequenceElements(s, 0, n);
  int64_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t m = (uint32_t)fns(rows[i])->getSequenceLength(rows[i]);
    int64_t* items = fns(rows[i])->getIntegerSequenceElements(rows[i], 0, m);
    for (uint32_t j = 0; j < m; ++j) sum += items[j];
  }
  fns(rval)->setIntegerValue(rval, sum);
}

/* resizeHeld(sequence<integer>, integer n) -> string: resizes while
 * holding the integer array, then after its release. */
static void resizeHeld(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                       VQ_TypeDiscriminator kind) {
  (void)kind;
  VQ_PluginType_Stubs* s = arg(args, 0);
  VQ_PluginType_Stubs* n = arg(args, 1);
  int64_t* items = fns(s)->getIntegerSequenceElements(s, 0, (uint32_t)fns(s)->getSequenceLength(s));
  items[0] = 9;
  fns(s)->setSequenceLength(s, (uint32_t)fns(n)->getIntegerValue(n));
  returnFailure(ctx, rval);
  fns(s)->releaseIntegerSequenceElements(s);
  fns(s)->setSequenceLength(s, (uint32_t)fns(n)->getIntegerValue(n));
}

/* --- chunks: user data is a heap integer --- */

static void deleteChunk(VQ_PluginChunk_Stubs* chunk) {
  ++control.chunkDeletes;
  free(chunk->functions->getUserData(chunk));
}

static void* copyChunk(const VQ_PluginChunk_Stubs* chunk) {
  ++control.chunkCopies;
  int64_t* copy = malloc(sizeof *copy);
  *copy = *(int64_t*)chunk->functions->getUserData(chunk);
  return copy;
}

static const VQ_PluginChunk_Callbacks chunkCallbacks = {deleteChunk, copyChunk};

/* makeChunk(integer) -> chunk */
static void makeChunk(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                      VQ_TypeDiscriminator kind) {
  (void)kind;
  VQ_PluginType_Stubs* a = arg(args, 0);
  int64_t* data = malloc(sizeof *data);
  *data = fns(a)->getIntegerValue(a);
  fns(rval)->setChunkValue(rval, ctx->functions->createChunk(ctx, &chunkCallbacks, data));
}

/* chunkValue(chunk) -> integer; -1 for an empty chunk or a refused one. */
static void chunkValue(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                       VQ_TypeDiscriminator kind) {
  (void)ctx;
  (void)kind;
  VQ_PluginType_Stubs* a = arg(args, 0);
  VQ_PluginChunk_Stubs* chunk = fns(a)->getChunkValue(a);
  fns(rval)->setIntegerValue(rval, chunk == NULL ? -1 : *(int64_t*)chunk->functions->getUserData(chunk));
}

/* chunkFailure(chunk) -> string: what reading the chunk failed with. */
static void chunkFailure(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args,
                         VQ_PluginType_Stubs* rval, VQ_TypeDiscriminator kind) {
  (void)kind;
  VQ_PluginType_Stubs* a = arg(args, 0);
  (void)fns(a)->getChunkValue(a);
  returnFailure(ctx, rval);
}

/* sumChunks(sequence<chunk>) -> integer */
static void sumChunks(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                      VQ_TypeDiscriminator kind) {
  (void)ctx;
  (void)kind;
  VQ_PluginType_Stubs* s = arg(args, 0);
  uint32_t n = (uint32_t)fns(s)->getSequenceLength(s);
  VQ_PluginChunk_Stubs** chunks = fns(s)->getChunkSequenceElements(s, 0, n);
  int64_t sum = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (chunks[i] != NULL) sum += *(int64_t*)chunks[i]->functions->getUserData(chunks[i]);
  fns(s)->releaseChunkSequenceElements(s);
  fns(rval)->setIntegerValue(rval, sum);
}

/* clearChunk() -> chunk: an empty chunk value (setChunkValue(null)). */
static void clearChunk(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                       VQ_TypeDiscriminator kind) {
  (void)ctx;
  (void)args;
  (void)kind;
  fns(rval)->setChunkValue(rval, NULL);
}

/* heldTwice(chunk) -> string: stores an argument's chunk in the result. */
static void heldTwice(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                      VQ_TypeDiscriminator kind) {
  (void)kind;
  VQ_PluginType_Stubs* a = arg(args, 0);
  VQ_PluginChunk_Stubs* chunk = fns(a)->getChunkValue(a);
  /* The chunk value of the result is only a scratch value here. */
  VQ_PluginType_Stubs* scratch = arg(args, 1);
  fns(scratch)->setChunkValue(scratch, chunk);
  returnFailure(ctx, rval);
}

/* madeAndDeleted() -> integer: a chunk created and deleted by the plug-in,
 * and a deletion of a handle without chunk. */
static void madeAndDeleted(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args,
                           VQ_PluginType_Stubs* rval, VQ_TypeDiscriminator kind) {
  (void)args;
  (void)kind;
  int64_t* data = malloc(sizeof *data);
  *data = 1;
  ctx->functions->deleteChunk(ctx, ctx->functions->createChunk(ctx, &chunkCallbacks, data));
  VQ_PluginChunk_Stubs empty = {NULL, NULL, NULL};
  ctx->functions->deleteChunk(ctx, &empty);
  fns(rval)->setIntegerValue(rval, ctx->functions->checkException(ctx));
}

/* --- what the engine offers no answer for --- */

/* badData(string, integer) -> string: a string written to the integer
 * argument, a past-the-end argument, a null text, a null handle, and an
 * empty slot's message, each failure's message in turn. */
static void badData(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                    VQ_TypeDiscriminator kind) {
  (void)kind;
  const VQ_PluginContext_Functions* c = ctx->functions;
  char answer[1024] = "";
  VQ_PluginType_Stubs* integer = arg(args, 1);
  fns(integer)->setStringValue(integer, "text");
  strcat(answer, c->getExceptionMessage(ctx));
  strcat(answer, "|");
  c->clearException(ctx);
  strcat(answer, arg(args, 2) == NULL ? "null " : "handle ");
  strcat(answer, c->getExceptionMessage(ctx));
  strcat(answer, "|");
  c->clearException(ctx);
  fns(rval)->setStringValue(rval, NULL);
  strcat(answer, c->getExceptionMessage(ctx));
  strcat(answer, "|");
  c->clearException(ctx);
  (void)fns(rval)->getSequenceLength(NULL);
  strcat(answer, c->getExceptionMessage(ctx));
  strcat(answer, "|[");
  c->clearException(ctx);
  strcat(answer, c->getExceptionMessage(ctx));
  strcat(answer, "]");
  fns(rval)->setStringValue(rval, answer);
}

/* unsetResult() -> string: returns without a result. */
static void unsetResult(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args,
                        VQ_PluginType_Stubs* rval, VQ_TypeDiscriminator kind) {
  (void)ctx;
  (void)args;
  (void)rval;
  (void)kind;
}

/* contextId() -> integer */
static void contextId(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                      VQ_TypeDiscriminator kind) {
  (void)args;
  (void)kind;
  fns(rval)->setIntegerValue(rval, (int64_t)ctx->functions->getContextId(ctx));
}

/* sendTo(string text, integer target, integer source) -> string: the
 * failure of the send, "none" when there is none. */
static void sendTo(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                   VQ_TypeDiscriminator kind) {
  (void)kind;
  VQ_PluginZavuvivivuInterface_Stubs* engine = ctx->functions->getZavuvivivu(ctx);
  VQ_PluginType_Stubs* text = arg(args, 0);
  VQ_PluginType_Stubs* target = arg(args, 1);
  VQ_PluginType_Stubs* source = arg(args, 2);
  engine->functions->sendEventTo(engine, fns(text)->getStringValue(text), (uint64_t)fns(target)->getIntegerValue(target),
                                 (uint64_t)fns(source)->getIntegerValue(source));
  returnFailure(ctx, rval);
}

/* sendFailure(string text) -> string: what sending a text to the calling
 * context failed with. */
static void sendFailure(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args,
                        VQ_PluginType_Stubs* rval, VQ_TypeDiscriminator kind) {
  (void)kind;
  VQ_PluginZavuvivivuInterface_Stubs* engine = ctx->functions->getZavuvivivu(ctx);
  VQ_PluginType_Stubs* text = arg(args, 0);
  uint64_t self = ctx->functions->getContextId(ctx);
  engine->functions->sendEventTo(engine, fns(text)->getStringValue(text), self, self);
  returnFailure(ctx, rval);
}

/* kinds(integer, float, boolean, string, decimal, chunk, sequence<integer>) ->
 * integer: the discriminators of the arguments and the result, as digits. */
static void kinds(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                  VQ_TypeDiscriminator kind) {
  (void)ctx;
  int64_t digits = 0;
  for (uint32_t i = 0; i < args->functions->getSize(args); ++i) {
    VQ_PluginType_Stubs* a = arg(args, i);
    digits = digits * 10 + fns(a)->getDiscriminator(a);
  }
  fns(rval)->setIntegerValue(rval, digits * 10 + kind);
}

/* nothing() -> void: the result kind and the argument list it got. */
static void nothing(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                    VQ_TypeDiscriminator kind) {
  (void)ctx;
  (void)rval;
  control.kindAfterClear = (uint32_t)kind;
  control.checkedAfterClear = args->functions->isEmpty(args);
}

static void throwsStandard(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args,
                           VQ_PluginType_Stubs* rval, VQ_TypeDiscriminator kind) {
  (void)ctx;
  (void)args;
  (void)rval;
  (void)kind;
  testcplugin_throwStandard();
}

static void throwsOther(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args,
                        VQ_PluginType_Stubs* rval, VQ_TypeDiscriminator kind) {
  (void)ctx;
  (void)args;
  (void)rval;
  (void)kind;
  testcplugin_throwOther();
}

/* --- the method table --- */

static const char* const kInteger[] = {"integer"};
static const char* const kString[] = {"string"};
static const char* const kTwoIntegers[] = {"integer", "integer"};
static const char* const kStringInteger[] = {"string", "integer"};
static const char* const kSlice[] = {"sequence<integer>", "integer", "integer"};
static const char* const kSetSeven[] = {"sequence<integer>", "integer", "boolean"};
static const char* const kBooleans[] = {"sequence<boolean>"};
static const char* const kFloats[] = {"sequence<float>"};
static const char* const kStrings[] = {"sequence<string>"};
static const char* const kDecimals[] = {"sequence<decimal>"};
static const char* const kNested[] = {"sequence<sequence<integer>>"};
static const char* const kResize[] = {"sequence<integer>", "integer"};
static const char* const kChunk[] = {"chunk"};
static const char* const kChunks[] = {"sequence<chunk>"};
static const char* const kTwoChunks[] = {"chunk", "chunk"};
static const char* const kSend[] = {"string", "integer", "integer"};
static const char* const kKinds[] = {"integer", "float", "boolean", "string", "decimal", "chunk", "sequence<integer>"};
#ifdef TEST_UNKNOWN_TYPE
static const char* const kUnknown[] = {"foo"};
#endif

/* Unused by the variant without InitLibrary. */
static VQ_Function methods[] __attribute__((unused)) = {
    {"inc", inc, 1, kInteger, "integer"},
    {"probe", probe, 1, kString, "integer"},
    {"failKind", failKind, 2, kStringInteger, "integer"},
    {"slice", slice, 3, kSlice, "string"},
    {"setSeven", setSeven, 3, kSetSeven, "void"},
    {"setTwos", setTwos, 1, kBooleans, "void"},
    {"sumFloats", sumFloats, 1, kFloats, "float"},
    {"shout", shout, 1, kStrings, "string"},
    {"nullEntry", nullEntry, 1, kStrings, "void"},
    {"decimals", decimals, 1, kDecimals, "sequence<decimal>"},
    {"range", range, 1, kInteger, "sequence<integer>"},
    {"nestedSum", nestedSum, 1, kNested, "integer"},
    {"resizeHeld", resizeHeld, 2, kResize, "string"},
    {"makeChunk", makeChunk, 1, kInteger, "chunk"},
    {"chunkValue", chunkValue, 1, kChunk, "integer"},
    {"chunkFailure", chunkFailure, 1, kChunk, "string"},
    {"sumChunks", sumChunks, 1, kChunks, "integer"},
    {"clearChunk", clearChunk, 0, NULL, "chunk"},
    {"heldTwice", heldTwice, 2, kTwoChunks, "string"},
    {"madeAndDeleted", madeAndDeleted, 0, NULL, "integer"},
    {"badData", badData, 2, kStringInteger, "string"},
    {"unsetResult", unsetResult, 0, NULL, "string"},
    {"contextId", contextId, 0, NULL, "integer"},
    {"sendTo", sendTo, 3, kSend, "string"},
    {"sendFailure", sendFailure, 1, kString, "string"},
    {"kinds", kinds, 7, kKinds, "integer"},
    {"nothing", nothing, 0, NULL, "void"},
    {"add", add, 2, kTwoIntegers, "integer"},
    {"f", throwsStandard, 0, NULL, "void"},
    {"g", throwsOther, 0, NULL, "void"},
#ifdef TEST_UNKNOWN_TYPE
    /* A parameter type that names no ROZ type: the whole library is refused. */
    {"unknownType", inc, 1, kUnknown, "integer"},
#endif
};

/* --- entry points --- */

EXPORT int32_t PluginVersion(const VQ_PluginContext_Stubs* ctx, uint32_t* version) {
  (void)ctx;
  *version = TEST_VERSION;
  return TEST_VERSION_RESULT;
}

#ifdef TEST_ALSO_EPL
EXPORT uint64_t vq_epl_api_version(void) { return 4; }
#endif

#ifndef TEST_NO_CAPABILITIES
EXPORT uint32_t PluginGetCapabilities(const VQ_PluginContext_Stubs* ctx) {
  ++control.capabilityReads;
  control.capabilitiesContextId = ctx->functions->getContextId(ctx);
  return VQ_CAPABILITY_PERSISTENT_CHUNKS | VQ_CAPABILITY_NON_BLOCKING | VQ_CAPABILITY_CURRENT_API;
}
#endif

#ifndef TEST_NO_INIT
EXPORT VQ_ErrorCode InitLibrary(const VQ_PluginContext_Stubs* ctx, uint32_t* version, uint32_t* count,
                                VQ_Function** table) {
  ++control.inits;
  control.initContextId = ctx->functions->getContextId(ctx);
  if (*version != VQ_PLUGIN_C_API_VERSION) return VQ_ERROR_VERSION_MISMATCH;
  *version = TEST_VERSION;
  *count = sizeof methods / sizeof methods[0];
  *table = methods;
  return TEST_INIT_RESULT;
}
#endif

EXPORT VQ_ErrorCode ShutdownLibrary(const VQ_PluginContext_Stubs* ctx) {
  (void)ctx;
  ++control.shutdowns;
  return 0;
}

#ifndef TEST_NO_THREAD_ENDED
EXPORT void ThreadEnded(const VQ_PluginContext_Stubs* ctx) {
  ++control.threadEnds;
  control.threadEndedContextId = ctx->functions->getContextId(ctx);
}
#endif
