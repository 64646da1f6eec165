package com.veloq.zavuvivivu.generictransport;

/** Hears, on the engine's side of an output bridge, up to which sequence number the Java sender has handled events. */
public interface EventAcknowledgmentListener {
    void acknowledgeEvents(long sequenceNumber);

    /** Events queued for the sender and not yet acknowledged. */
    long getOutstandingMessages();
}
