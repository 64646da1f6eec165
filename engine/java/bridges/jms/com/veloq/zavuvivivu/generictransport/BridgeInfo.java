package com.veloq.zavuvivivu.generictransport;

/** What the engine tells the Java controller about one bridge when it announces it. */
public abstract class BridgeInfo {
    private final String name;
    private final String configuration;
    private final boolean isStatic;
    private final long nextSequenceNumber;
    private final boolean isDeletePending;

    protected BridgeInfo(String name, String configuration, boolean isStatic, long nextSequenceNumber,
            boolean isDeletePending) {
        this.name = name;
        this.configuration = configuration;
        this.isStatic = isStatic;
        this.nextSequenceNumber = nextSequenceNumber;
        this.isDeletePending = isDeletePending;
    }

    public String getName() {
        return name;
    }

    public String getConfiguration() {
        return configuration;
    }

    public boolean isStatic() {
        return isStatic;
    }

    /** The sequence number the bridge's next event gets: one above the last one injected or acknowledged. */
    public long getNextSequenceNumber() {
        return nextSequenceNumber;
    }

    public boolean isDeletePending() {
        return isDeletePending;
    }

    @Override
    public String toString() {
        return name + " [" + configuration + "] next=" + nextSequenceNumber + (isDeletePending ? " deletePending" : "");
    }
}
