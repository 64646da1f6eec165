package com.veloq.vud.plugin;

/** A codec's status report: a text and its two event counts. */
public class CodecStatus {
    public String status;
    public long totalDecoded;
    public long totalEncoded;

    public CodecStatus(String status, long totalDecoded, long totalEncoded) {
        this.status = status;
        this.totalDecoded = totalDecoded;
        this.totalEncoded = totalEncoded;
    }
}
