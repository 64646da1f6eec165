package com.veloq.vud.plugin;

import com.veloq.util.TimestampSet;

/**
 * The base of every Java codec. Its decoder side takes transport events
 * (sendTransportEvent) and hands normalised events to the semantic mapper it
 * was given; its encoder side takes normalised events (sendNormalisedEvent)
 * and hands transport events to its transports.
 */
public abstract class AbstractEventCodec implements EventDecoder {
    /** The interface version this framework takes: 4.0. */
    public static final int API_VERSION = 0x00040000;

    protected final String name;

    protected AbstractEventCodec(String name, EventCodecProperty[] properties, TimestampConfig timestampConfig) {
        this.name = name;
    }

    public String getName() {
        return name;
    }

    public abstract void updateProperties(EventCodecProperty[] properties, TimestampConfig timestampConfig)
            throws CodecException;

    @Override
    public abstract void sendTransportEvent(Object event, TimestampSet timestamps)
            throws CodecException, SemanticMapperException;

    public abstract void sendNormalisedEvent(NormalisedEvent event, TimestampSet timestamps)
            throws CodecException, TransportException;

    public abstract void addEventTransport(String name, EventTransport transport) throws CodecException;

    public abstract void removeEventTransport(String name) throws CodecException;

    public abstract void setSemanticMapper(SemanticMapper mapper) throws CodecException;

    public void flushUpstream() throws CodecException, TransportException {}

    public void flushDownstream() throws CodecException, SemanticMapperException {}

    public abstract CodecStatus getStatus();

    /** Released before the adapter drops the codec. */
    public void cleanup() throws CodecException {}

    public int getAPIVersion() {
        return API_VERSION;
    }

    public int getCapabilities() {
        return 3;
    }
}
