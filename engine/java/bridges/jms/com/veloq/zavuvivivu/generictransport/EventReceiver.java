package com.veloq.zavuvivivu.generictransport;

/**
 * Takes batches of event texts with the sequence number of the first. The engine calls it on the Java side of an
 * output bridge; the Java side calls it on an input bridge to pass what a transport received to one channel. An output
 * bridge's receiver that has been stopped throws InterruptedException: the engine's thread that calls it ends.
 */
public interface EventReceiver {
    void handleEvents(String[] events, long firstSequenceNumber) throws InterruptedException;
}
