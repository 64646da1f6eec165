package com.veloq.vud.plugin;

import com.veloq.util.TimestampSet;

/** What a codec hands encoded events to: a Java transport or a proxy of a C one. */
public interface EventTransport {
    void sendTransportEvent(Object event, TimestampSet timestamps) throws TransportException;
}
