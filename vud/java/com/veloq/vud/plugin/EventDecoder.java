package com.veloq.vud.plugin;

import com.veloq.util.TimestampSet;

/** What a transport hands received events to: a Java codec or a proxy of a C decoder. */
public interface EventDecoder {
    void sendTransportEvent(Object event, TimestampSet timestamps) throws CodecException, SemanticMapperException;
}
