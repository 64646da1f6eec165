package com.veloq.vud.plugin.internal;

import com.veloq.util.TimestampSet;
import com.veloq.vud.plugin.EventTransport;
import com.veloq.vud.plugin.TransportException;

/** A C transport as a Java codec sees it; the native forwards to the transport. */
public final class EventTransportProxy implements EventTransport {
    public EventTransportProxy() {}

    @Override
    public native void sendTransportEvent(Object event, TimestampSet timestamps) throws TransportException;
}
