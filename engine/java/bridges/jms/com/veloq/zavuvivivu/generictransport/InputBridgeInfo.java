package com.veloq.zavuvivivu.generictransport;

/** An input bridge as announced: its bridge object takes the events a receiver passes into the engine. */
public final class InputBridgeInfo extends BridgeInfo {
    private final EventReceiver bridge;

    public InputBridgeInfo(String name, String configuration, boolean isStatic, long nextSequenceNumber,
            boolean isDeletePending, EventReceiver bridge) {
        super(name, configuration, isStatic, nextSequenceNumber, isDeletePending);
        this.bridge = bridge;
    }

    public EventReceiver getBridge() {
        return bridge;
    }
}
