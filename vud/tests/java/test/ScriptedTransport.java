package test;

import com.veloq.util.TimestampSet;
import com.veloq.vud.plugin.AbstractEventTransport;
import com.veloq.vud.plugin.EventDecoder;
import com.veloq.vud.plugin.EventTransportProperty;
import com.veloq.vud.plugin.ExtendedTransportStatus;
import com.veloq.vud.plugin.TimestampConfig;
import com.veloq.vud.plugin.TransportException;
import com.veloq.vud.plugin.TransportStatus;
import java.util.LinkedHashMap;
import java.util.Map;

/**
 * A transport whose behaviour its properties choose: "start" = "down" throws
 * TransportException("down", 2), "illegal" throws IllegalStateException;
 * "version" replaces its interface version. What it is sent it hands to every
 * decoder; its status is extended with its properties and one Integer value.
 */
public class ScriptedTransport extends AbstractEventTransport {
    private final Map<String, String> properties = new LinkedHashMap<>();
    private final Map<String, EventDecoder> decoders = new LinkedHashMap<>();
    private long sent;

    public ScriptedTransport(String name, EventTransportProperty[] properties, TimestampConfig timestampConfig) {
        super(name, properties, timestampConfig);
        record(properties);
    }

    private void record(EventTransportProperty[] given) {
        properties.clear();
        for (EventTransportProperty p : given) properties.put(p.getName(), p.getValue());
    }

    @Override
    public void updateProperties(EventTransportProperty[] given, TimestampConfig timestampConfig) {
        record(given);
    }

    @Override
    public synchronized void sendTransportEvent(Object event, TimestampSet timestamps) throws TransportException {
        ++sent;
        try {
            for (EventDecoder decoder : decoders.values()) decoder.sendTransportEvent(event, timestamps);
        } catch (Exception e) {
            throw new TransportException(e.getMessage(), 1, e);
        }
    }

    @Override
    public synchronized void addEventDecoder(String decoderName, EventDecoder decoder) {
        decoders.put(decoderName, decoder);
    }

    @Override
    public synchronized void removeEventDecoder(String decoderName) {
        decoders.remove(decoderName);
    }

    @Override
    public void start() throws TransportException {
        String how = properties.get("start");
        if ("down".equals(how)) throw new TransportException("down", 2);
        if ("illegal".equals(how)) throw new IllegalStateException("not now");
        if ("zero".equals(how)) throw new TransportException("fine really", 0);
    }

    @Override
    public void stop() {}

    @Override
    public synchronized TransportStatus getStatus() {
        if ("null".equals(properties.get("status"))) return null;
        ExtendedTransportStatus.ExtendedStatusInfo info = new ExtendedTransportStatus.ExtendedStatusInfo(
                new Object[] {"decoders", "count"}, new Object[] {String.valueOf(decoders.size()), 7});
        return new ExtendedTransportStatus("scripted", 0, sent, info);
    }

    @Override
    public int getAPIVersion() {
        String version = properties.get("version");
        return version == null ? super.getAPIVersion() : Integer.decode(version);
    }
}
