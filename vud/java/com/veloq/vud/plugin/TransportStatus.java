package com.veloq.vud.plugin;

/** A transport's status report: a text and its two event counts. */
public class TransportStatus {
    public String status;
    public long totalReceived;
    public long totalSent;

    public TransportStatus(String status, long totalReceived, long totalSent) {
        this.status = status;
        this.totalReceived = totalReceived;
        this.totalSent = totalSent;
    }
}
