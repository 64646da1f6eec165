/* The binary interface of an adapter transport: the plug-in that talks to
 * the external system. A transport library exports the three entry points
 * named below (looked up by name); its constructor answers a
 * VQ_EventTransport, whose function table the framework calls with the
 * transport as first argument. The slot order of the table is part of the
 * interface.
 *
 * Ownership: the transport owns the texts it answers (last error, status
 * text); a status dictionary is the caller's. Whoever receives an event or
 * a timestamp set through sendTransportEvent takes it over.
 *
 * Thread safety: the framework calls the table from its control thread; a
 * started transport may call its decoders from its own threads. */
#ifndef VQIAF_VQ_EVENTTRANSPORT_H
#define VQIAF_VQ_EVENTTRANSPORT_H

#include <stdint.h>

#include "vqcommon/vq_timestampset.h"
#include "vqiaf/VQ_NormalisedEvent.h"
#include "vqiaf/vq_ConfigFile.h"
#include "vqiaf/vq_iaf_export.h"

VQ_IAF_BEGIN_DECLS

/* 0 for success; the framework only tests for 0. */
typedef int32_t VQ_EventTransportError;

/* The interface version a library reports: major in the upper 16 bits,
 * minor in the lower; this framework takes major version 4 only. */
#define VQ_EVENTTRANSPORT_VERSION 0x00040000u

struct VQ_EventDecoder;
typedef struct VQ_EventTransport VQ_EventTransport;

typedef struct VQ_EventTransportStatus {
  const char* status; /* the transport's */
  uint64_t totalReceived;
  uint64_t totalSent;
  VQ_NormalisedEvent* statusDictionary; /* the caller's; the transport adds its extended status */
} VQ_EventTransportStatus;

typedef struct VQ_EventTransportFunctions {
  VQ_EventTransportError (*updateProperties)(VQ_EventTransport* transport, VQ_EventTransportProperties* properties,
                                             VUD_TimestampConfig* timestampConfig);
  VQ_EventTransportError (*sendTransportEvent)(VQ_EventTransport* transport, void* event,
                                               VQ_TimestampSet* timestamps);
  VQ_EventTransportError (*addEventDecoder)(VQ_EventTransport* transport, const char* name,
                                            struct VQ_EventDecoder* decoder);
  VQ_EventTransportError (*removeEventDecoder)(VQ_EventTransport* transport, const char* name);
  VQ_EventTransportError (*flushUpstream)(VQ_EventTransport* transport);
  VQ_EventTransportError (*flushDownstream)(VQ_EventTransport* transport);
  VQ_EventTransportError (*start)(VQ_EventTransport* transport);
  VQ_EventTransportError (*stop)(VQ_EventTransport* transport);
  const char* (*getLastError)(VQ_EventTransport* transport);
  void (*getStatus)(VQ_EventTransport* transport, VQ_EventTransportStatus* status);
} VQ_EventTransportFunctions;

struct VQ_EventTransport {
  void* transport; /* the plug-in's own object */
  const VQ_EventTransportFunctions* functions;
};

/* The entry points, by these names: "VQ_EventTransport_info",
 * "VQ_EventTransport_ctor" and "VQ_EventTransport_dtor". The constructor
 * answers null with *errorText malloc'ed, which the framework frees. */
typedef void (*VQ_EventTransport_infoFunction)(uint32_t* version, uint32_t* capabilities);
typedef VQ_EventTransport* (*VQ_EventTransport_ctorFunction)(const char* name, VQ_EventTransportProperties* properties,
                                                             int32_t* errorCode, char** errorText,
                                                             VUD_TimestampConfig* timestampConfig);
typedef void (*VQ_EventTransport_dtorFunction)(VQ_EventTransport* transport);

VQ_IAF_END_DECLS

#endif
