package com.veloq.zavuvivivu.generictransport.jni;

import com.veloq.zavuvivivu.generictransport.EventAcknowledgmentListener;

/** The Java object of one output bridge: the sender acknowledges what it has handled through it. */
public final class ZavuvivivuOutputBridgeJNI implements EventAcknowledgmentListener {
    private final long handle;

    public ZavuvivivuOutputBridgeJNI(long handle) {
        this.handle = handle;
    }

    @Override
    public void acknowledgeEvents(long sequenceNumber) {
        acknowledgeEvents(sequenceNumber, handle);
    }

    @Override
    public long getOutstandingMessages() {
        return getOutstandingMessages(handle);
    }

    private native void acknowledgeEvents(long sequenceNumber, long handle);

    private native long getOutstandingMessages(long handle);
}
