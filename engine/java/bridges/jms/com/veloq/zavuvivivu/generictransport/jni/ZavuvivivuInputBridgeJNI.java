package com.veloq.zavuvivivu.generictransport.jni;

import com.veloq.zavuvivivu.generictransport.EventReceiver;
import java.util.function.LongConsumer;

/**
 * The Java object of one input bridge: events passed here are injected into the engine, which acknowledges them
 * through {@link #acknowledgeEventsToSender} once they are safe (at once for a best-effort bridge, after the next
 * committed snapshot for a reliable one).
 */
public final class ZavuvivivuInputBridgeJNI implements EventReceiver {
    private final long handle;
    private volatile LongConsumer acknowledgementListener;

    public ZavuvivivuInputBridgeJNI(long handle) {
        this.handle = handle;
    }

    /** Events on the default channel. */
    @Override
    public void handleEvents(String[] events, long firstSequenceNumber) {
        String[] channels = new String[events.length];
        java.util.Arrays.fill(channels, "");
        handleEvents(events, channels, firstSequenceNumber);
    }

    /** Event i goes to channel i; the two arrays must be as long as each other. */
    public void handleEvents(String[] events, String[] channels, long firstSequenceNumber) {
        handleEvents(events, channels, firstSequenceNumber, handle);
    }

    /** Who hears the engine's acknowledgements; none by default. */
    public void setAcknowledgementListener(LongConsumer listener) {
        acknowledgementListener = listener;
    }

    /** Called by the engine: events up to sequenceNumber are safe. */
    public void acknowledgeEventsToSender(long sequenceNumber) {
        LongConsumer listener = acknowledgementListener;
        if (listener != null) {
            listener.accept(sequenceNumber);
        }
    }

    private native void handleEvents(String[] events, String[] channels, long firstSequenceNumber, long handle);
}
