package test;

import com.veloq.util.TimestampSet;
import com.veloq.vud.plugin.AbstractEventCodec;
import com.veloq.vud.plugin.CodecStatus;
import com.veloq.vud.plugin.EventCodecProperty;
import com.veloq.vud.plugin.EventTransport;
import com.veloq.vud.plugin.NormalisedEvent;
import com.veloq.vud.plugin.SemanticMapper;
import com.veloq.vud.plugin.SemanticMapperException;
import com.veloq.vud.plugin.TimestampConfig;
import com.veloq.vud.plugin.TransportException;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * A codec between lines of "name=value" pairs separated by semicolons
 * (transport events: Strings) and normalised events, the Java twin of
 * libkvcodec. A backslash makes the next character plain, so names and
 * values may hold ";", "=" and "\"; a pair without "=" is a field whose value
 * is null. The encoder writes the fields in the order of their names, to
 * every transport connected to it.
 *
 * Thread safety: the decoder runs on its transports' threads, the encoder on
 * the mapper's callers'; the transports and the mapper are guarded.
 */
public class KvCodec extends AbstractEventCodec {
    private final Map<String, EventTransport> transports = new LinkedHashMap<>();
    private SemanticMapper mapper;
    private long decoded;
    private long encoded;

    public KvCodec(String name, EventCodecProperty[] properties, TimestampConfig timestampConfig) {
        super(name, properties, timestampConfig);
    }

    @Override
    public void updateProperties(EventCodecProperty[] properties, TimestampConfig timestampConfig) {}

    /** The fields of a line, in line order. */
    static NormalisedEvent parse(String line) {
        NormalisedEvent event = new NormalisedEvent();
        StringBuilder key = new StringBuilder();
        StringBuilder value = null;
        for (int i = 0; i <= line.length(); ++i) {
            char c = i < line.length() ? line.charAt(i) : ';';
            StringBuilder into = value == null ? key : value;
            if (c == '\\' && i + 1 < line.length()) {
                into.append(line.charAt(++i));
            } else if (c == '=' && value == null) {
                value = new StringBuilder();
            } else if (c == ';') {
                if (key.length() > 0 || value != null) event.put(key.toString(), value == null ? null : value.toString());
                key.setLength(0);
                value = null;
            } else {
                into.append(c);
            }
        }
        return event;
    }

    private static void escape(StringBuilder out, String text) {
        for (char c : text.toCharArray()) {
            if (c == ';' || c == '=' || c == '\\') out.append('\\');
            out.append(c);
        }
    }

    /** The line of an event, its fields in the order of their names. */
    static String format(NormalisedEvent event) {
        NormalisedEvent.MapEntryList entries = event.getMapEntryArray();
        TreeMap<String, String> sorted = new TreeMap<>();
        for (int i = 0; i < entries.keys.length; ++i) sorted.put((String) entries.keys[i], (String) entries.values[i]);
        StringBuilder line = new StringBuilder();
        for (Map.Entry<String, String> field : sorted.entrySet()) {
            if (line.length() > 0) line.append(';');
            escape(line, field.getKey());
            if (field.getValue() != null) {
                line.append('=');
                escape(line, field.getValue());
            }
        }
        return line.toString();
    }

    @Override
    public void sendTransportEvent(Object event, TimestampSet timestamps) throws SemanticMapperException {
        SemanticMapper target;
        synchronized (this) {
            ++decoded;
            target = mapper;
        }
        if (target != null) target.sendNormalisedEvent(parse(String.valueOf(event)), timestamps);
    }

    @Override
    public void sendNormalisedEvent(NormalisedEvent event, TimestampSet timestamps) throws TransportException {
        String line = format(event);
        List<EventTransport> targets;
        synchronized (this) {
            ++encoded;
            targets = new ArrayList<>(transports.values());
        }
        for (EventTransport transport : targets) transport.sendTransportEvent(line, timestamps);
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
        return new CodecStatus("decoded " + decoded + ", encoded " + encoded, decoded, encoded);
    }
}
