package com.veloq.zavuvivivu.generictransport;

/** An output bridge as announced: its listener takes the sender's acknowledgements back to the engine. */
public final class OutputBridgeInfo extends BridgeInfo {
    private final EventAcknowledgmentListener listener;

    public OutputBridgeInfo(String name, String configuration, boolean isStatic, long nextSequenceNumber,
            boolean isDeletePending, EventAcknowledgmentListener listener) {
        super(name, configuration, isStatic, nextSequenceNumber, isDeletePending);
        this.listener = listener;
    }

    public EventAcknowledgmentListener getListener() {
        return listener;
    }
}
