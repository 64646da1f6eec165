package test;

import com.veloq.util.TimestampSet;
import com.veloq.vud.plugin.AbstractEventCodec;
import com.veloq.vud.plugin.CodecException;
import com.veloq.vud.plugin.CodecStatus;
import com.veloq.vud.plugin.EventCodecProperty;
import com.veloq.vud.plugin.EventTransport;
import com.veloq.vud.plugin.NormalisedEvent;
import com.veloq.vud.plugin.SemanticMapper;
import com.veloq.vud.plugin.SemanticMapperException;
import com.veloq.vud.plugin.TimestampConfig;
import com.veloq.vud.plugin.TransportException;
import java.util.LinkedHashMap;
import java.util.Map;

/**
 * A codec that turns every normalised event it encodes straight back to the
 * semantic mapper (so one call crosses both converters), and decodes a
 * transport event into {"text"=its toString}. An event with the key "throw"
 * makes it throw a CodecException with that value and code 3.
 */
public class EchoCodec extends AbstractEventCodec {
    private final Map<String, EventTransport> transports = new LinkedHashMap<>();
    private SemanticMapper mapper;
    private long decoded;
    private long encoded;

    public EchoCodec(String name, EventCodecProperty[] properties, TimestampConfig timestampConfig) {
        super(name, properties, timestampConfig);
    }

    @Override
    public void updateProperties(EventCodecProperty[] properties, TimestampConfig timestampConfig) {}

    @Override
    public synchronized void sendTransportEvent(Object event, TimestampSet timestamps) throws SemanticMapperException {
        ++decoded;
        NormalisedEvent normalised = new NormalisedEvent();
        normalised.put("text", String.valueOf(event));
        mapper.sendNormalisedEvent(normalised, timestamps);
    }

    @Override
    public synchronized void sendNormalisedEvent(NormalisedEvent event, TimestampSet timestamps)
            throws CodecException, TransportException {
        ++encoded;
        if (event.containsKey("throw")) throw new CodecException(event.get("throw"), 3);
        if (event.containsKey("send")) {
            for (EventTransport transport : transports.values()) transport.sendTransportEvent(event.get("send"), timestamps);
            return;
        }
        try {
            mapper.sendNormalisedEvent(event, timestamps);
        } catch (SemanticMapperException e) {
            throw new CodecException(e.getMessage() + " (" + e.getErrorCode() + ")", 1, e);
        }
    }

    @Override
    public synchronized void addEventTransport(String transportName, EventTransport transport) {
        transports.put(transportName, transport);
    }

    @Override
    public synchronized void removeEventTransport(String transportName) {
        transports.remove(transportName);
    }

    @Override
    public synchronized void setSemanticMapper(SemanticMapper semanticMapper) {
        mapper = semanticMapper;
    }

    @Override
    public synchronized CodecStatus getStatus() {
        return new CodecStatus(null, decoded, encoded);
    }
}
