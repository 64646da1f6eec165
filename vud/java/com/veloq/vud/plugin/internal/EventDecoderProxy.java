package com.veloq.vud.plugin.internal;

import com.veloq.util.TimestampSet;
import com.veloq.vud.plugin.CodecException;
import com.veloq.vud.plugin.EventDecoder;
import com.veloq.vud.plugin.NormalisedEvent;
import com.veloq.vud.plugin.SemanticMapperException;

/** A C decoder as a Java transport sees it; the natives forward to the decoder. */
public final class EventDecoderProxy implements EventDecoder {
    public EventDecoderProxy() {}

    @Override
    public native void sendTransportEvent(Object event, TimestampSet timestamps)
            throws CodecException, SemanticMapperException;

    public native void sendNormalisedEvent(NormalisedEvent event, TimestampSet timestamps)
            throws CodecException, SemanticMapperException;
}
