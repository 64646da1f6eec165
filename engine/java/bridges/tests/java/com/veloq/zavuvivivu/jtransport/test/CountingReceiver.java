package com.veloq.zavuvivivu.jtransport.test;

import com.veloq.zavuvivivu.generictransport.EventReceiver;

/** A Java sender that only counts the events it is given. */
public final class CountingReceiver implements EventReceiver {
    private long events;

    @Override
    public void handleEvents(String[] batch, long firstSequenceNumber) {
        events += batch.length;
    }

    public long events() {
        return events;
    }
}
