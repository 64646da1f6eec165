package com.veloq.vud.plugin;

import com.veloq.util.TimestampSet;

/**
 * The base of every Java transport. The adapter constructs the configured
 * subclass with its name, properties and timestamp configuration, connects
 * decoders to it (Java codecs, or proxies of C decoders) and drives it from
 * its control thread; the transport hands what it receives to its decoders
 * from its own threads.
 */
public abstract class AbstractEventTransport implements EventTransport {
    /** The interface version this framework takes: 4.0. */
    public static final int API_VERSION = 0x00040000;

    protected final String name;

    protected AbstractEventTransport(String name, EventTransportProperty[] properties, TimestampConfig timestampConfig) {
        this.name = name;
    }

    public String getName() {
        return name;
    }

    public abstract void updateProperties(EventTransportProperty[] properties, TimestampConfig timestampConfig)
            throws TransportException;

    @Override
    public abstract void sendTransportEvent(Object event, TimestampSet timestamps) throws TransportException;

    public abstract void addEventDecoder(String name, EventDecoder decoder) throws TransportException;

    public abstract void removeEventDecoder(String name) throws TransportException;

    public void flushUpstream() throws TransportException {}

    public void flushDownstream() throws TransportException {}

    public abstract void start() throws TransportException;

    public abstract void stop() throws TransportException;

    public abstract TransportStatus getStatus();

    /** Released before the adapter drops the transport. */
    public void cleanup() throws TransportException {}

    public int getAPIVersion() {
        return API_VERSION;
    }

    public int getCapabilities() {
        return 0;
    }
}
