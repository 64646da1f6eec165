package com.veloq.vud.plugin;

/** A codec status with extra key and value pairs (strings only are reported). */
public class ExtendedCodecStatus extends CodecStatus {
    /** The extra pairs as two parallel arrays. */
    public static final class ExtendedStatusInfo {
        public final Object[] keys;
        public final Object[] values;

        public ExtendedStatusInfo(Object[] keys, Object[] values) {
            this.keys = keys;
            this.values = values;
        }
    }

    private final ExtendedStatusInfo info;

    public ExtendedCodecStatus(String status, long totalDecoded, long totalEncoded, ExtendedStatusInfo info) {
        super(status, totalDecoded, totalEncoded);
        this.info = info;
    }

    public ExtendedStatusInfo getExtendedStatusInfo() {
        return info;
    }
}
