/* The binary interface of an adapter codec: the plug-in that translates
 * between a transport's own event form and normalised events. Its decoder
 * takes transport events and hands normalised events to the semantic
 * mapper (towards the engines); its encoder takes normalised events from
 * the mapper and hands transport events to its transports. A codec library
 * exports the three entry points named below; every object starts with the
 * plug-in's own pointer and its function table, whose slot order is part
 * of the interface, and every entry takes the object first.
 *
 * Ownership: the codec owns the texts it answers; a status dictionary is
 * the caller's. An encoder owns the event and timestamp set it is given
 * from the call on, whatever it answers; so does a decoder.
 *
 * Thread safety: the framework configures and flushes from its control
 * thread; decoders are called from their transports' threads, encoders
 * from the mapper's callers. */
#ifndef VQIAF_VQ_EVENTCODEC_H
#define VQIAF_VQ_EVENTCODEC_H

#include <stdint.h>

#include "vqcommon/vq_timestampset.h"
#include "vqiaf/VQ_EventTransport.h"
#include "vqiaf/VQ_NormalisedEvent.h"
#include "vqiaf/vq_ConfigFile.h"
#include "vqiaf/vq_iaf_export.h"

VQ_IAF_BEGIN_DECLS

/* 0 for success. */
typedef int32_t VQ_EventCodecError;

/* Version as for transports; capability bits of the info entry. */
#define VQ_EVENTCODEC_VERSION 0x00040000u
#define VQ_EVENTCODEC_HAS_ENCODER 1u
#define VQ_EVENTCODEC_HAS_DECODER 2u

struct VQ_SemanticMapper;
typedef struct VQ_EventCodec VQ_EventCodec;
typedef struct VQ_EventEncoder VQ_EventEncoder;
typedef struct VQ_EventDecoder VQ_EventDecoder;

typedef struct VQ_EventCodecStatus {
  const char* status; /* the codec's */
  uint64_t totalDecoded;
  uint64_t totalEncoded;
  VQ_NormalisedEvent* statusDictionary; /* the caller's */
} VQ_EventCodecStatus;

typedef struct VQ_EventCodecFunctions {
  VQ_EventCodecError (*updateProperties)(VQ_EventCodec* codec, VQ_EventCodecProperties* properties,
                                         VUD_TimestampConfig* timestampConfig);
  const char* (*getLastError)(VQ_EventCodec* codec);
  void (*getStatus)(VQ_EventCodec* codec, VQ_EventCodecStatus* status);
} VQ_EventCodecFunctions;

typedef struct VQ_EventEncoderFunctions {
  VQ_EventCodecError (*sendNormalisedEvent)(VQ_EventEncoder* encoder, VQ_NormalisedEvent* event,
                                            VQ_TimestampSet* timestamps);
  VQ_EventCodecError (*flushUpstream)(VQ_EventEncoder* encoder);
  const char* (*getLastError)(VQ_EventEncoder* encoder);
  VQ_EventCodecError (*addEventTransport)(VQ_EventEncoder* encoder, const char* name, VQ_EventTransport* transport);
  VQ_EventCodecError (*removeEventTransport)(VQ_EventEncoder* encoder, const char* name);
} VQ_EventEncoderFunctions;

typedef struct VQ_EventDecoderFunctions {
  VQ_EventCodecError (*sendTransportEvent)(VQ_EventDecoder* decoder, void* event, VQ_TimestampSet* timestamps);
  void (*setSemanticMapper)(VQ_EventDecoder* decoder, struct VQ_SemanticMapper* mapper);
  VQ_EventCodecError (*flushDownstream)(VQ_EventDecoder* decoder);
  const char* (*getLastError)(VQ_EventDecoder* decoder);
} VQ_EventDecoderFunctions;

struct VQ_EventEncoder {
  void* encoder; /* the plug-in's own object */
  const VQ_EventEncoderFunctions* functions;
};

struct VQ_EventDecoder {
  void* decoder; /* the plug-in's own object */
  const VQ_EventDecoderFunctions* functions;
};

struct VQ_EventCodec {
  void* codec; /* the plug-in's own object */
  const VQ_EventCodecFunctions* functions;
  VQ_EventEncoder* encoder; /* with capability bit 1 */
  VQ_EventDecoder* decoder; /* with capability bit 2 */
};

/* The entry points, by these names: "VQ_EventCodec_info",
 * "VQ_EventCodec_ctor" and "VQ_EventCodec_dtor". The constructor answers
 * null with *errorText, which stays the codec's. */
typedef void (*VQ_EventCodec_infoFunction)(uint32_t* version, uint32_t* capabilities);
typedef VQ_EventCodec* (*VQ_EventCodec_ctorFunction)(const char* name, VQ_EventCodecProperties* properties,
                                                     int32_t* errorCode, char** errorText,
                                                     VUD_TimestampConfig* timestampConfig);
typedef void (*VQ_EventCodec_dtorFunction)(VQ_EventCodec* codec);

VQ_IAF_END_DECLS

#endif
