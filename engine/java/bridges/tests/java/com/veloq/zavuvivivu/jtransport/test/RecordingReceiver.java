package com.veloq.zavuvivivu.jtransport.test;

import com.veloq.zavuvivivu.generictransport.EventAcknowledgmentListener;
import com.veloq.zavuvivivu.generictransport.EventReceiver;
import java.util.ArrayList;
import java.util.List;

/**
 * The Java sender of an output bridge in the bridges' tests: keeps every event and the first sequence number of every
 * batch; may acknowledge each batch at once, or stop taking batches until released.
 */
public final class RecordingReceiver implements EventReceiver {
    private final EventAcknowledgmentListener listener;
    private final boolean acknowledging;
    private boolean stopped;
    private final List<String> events = new ArrayList<>();
    private final List<Long> firsts = new ArrayList<>();
    private boolean blocked;

    RecordingReceiver(EventAcknowledgmentListener listener, boolean acknowledging, boolean stopped) {
        this.listener = listener;
        this.acknowledging = acknowledging;
        this.stopped = stopped;
    }

    @Override
    public void handleEvents(String[] batch, long firstSequenceNumber) {
        synchronized (this) {
            blocked = stopped;
            notifyAll();
            while (stopped) {
                try {
                    wait();
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    return;
                }
            }
            blocked = false;
            firsts.add(firstSequenceNumber);
            events.addAll(List.of(batch));
        }
        if (acknowledging) {
            listener.acknowledgeEvents(firstSequenceNumber + batch.length - 1);
        }
    }

    /** Takes batches again. */
    public synchronized void release() {
        stopped = false;
        notifyAll();
    }

    /** Whether a batch waits in handleEvents for release. */
    public synchronized boolean isBlocked() {
        return blocked;
    }

    public synchronized int eventCount() {
        return events.size();
    }

    public synchronized String events() {
        return String.join("\n", events);
    }

    public synchronized String firsts() {
        StringBuilder text = new StringBuilder();
        for (Long first : firsts) {
            text.append(text.length() == 0 ? "" : ",").append(first);
        }
        return text.toString();
    }

    /** The outstanding count the engine gives through the bridge's natives. */
    public long outstanding() {
        return listener.getOutstandingMessages();
    }

    /** Acknowledges through the bridge's natives. */
    public void acknowledge(long sequenceNumber) {
        listener.acknowledgeEvents(sequenceNumber);
    }
}
