package test;

import com.veloq.util.TimestampSet;
import com.veloq.vud.plugin.AbstractEventTransport;
import com.veloq.vud.plugin.CodecException;
import com.veloq.vud.plugin.EventDecoder;
import com.veloq.vud.plugin.EventTransportProperty;
import com.veloq.vud.plugin.SemanticMapperException;
import com.veloq.vud.plugin.TimestampConfig;
import com.veloq.vud.plugin.TransportStatus;
import java.util.LinkedHashMap;
import java.util.Map;

/**
 * A transport for measuring calls from Java into decoders: it keeps the
 * decoders it is given and hands them out by name; send makes the same call
 * many times in a Java loop. EmptyDecoder is a decoder whose native method
 * the caller registers, so that the loop can call an empty native as its
 * baseline.
 */
public class CallLoopTransport extends AbstractEventTransport {
    /** A decoder implemented by a native method of the caller's choosing. */
    public static final class EmptyDecoder implements EventDecoder {
        @Override
        public native void sendTransportEvent(Object event, TimestampSet timestamps)
                throws CodecException, SemanticMapperException;
    }

    private final Map<String, EventDecoder> decoders = new LinkedHashMap<>();

    public CallLoopTransport(String name, EventTransportProperty[] properties, TimestampConfig timestampConfig) {
        super(name, properties, timestampConfig);
    }

    /** Sends event to decoder times times, without timestamps. */
    public static void send(EventDecoder decoder, Object event, int times)
            throws CodecException, SemanticMapperException {
        for (int i = 0; i < times; ++i) decoder.sendTransportEvent(event, null);
    }

    public synchronized EventDecoder decoder(String decoderName) {
        return decoders.get(decoderName);
    }

    @Override
    public void updateProperties(EventTransportProperty[] properties, TimestampConfig timestampConfig) {}

    @Override
    public void sendTransportEvent(Object event, TimestampSet timestamps) {}

    @Override
    public synchronized void addEventDecoder(String decoderName, EventDecoder decoder) {
        decoders.put(decoderName, decoder);
    }

    @Override
    public synchronized void removeEventDecoder(String decoderName) {
        decoders.remove(decoderName);
    }

    @Override
    public void start() {}

    @Override
    public void stop() {}

    @Override
    public TransportStatus getStatus() {
        return new TransportStatus("calling", 0, 0);
    }
}
