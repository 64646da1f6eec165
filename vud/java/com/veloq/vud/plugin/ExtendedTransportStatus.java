package com.veloq.vud.plugin;

/** A transport status with extra key and value pairs (strings only are reported). */
public class ExtendedTransportStatus extends TransportStatus {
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

    public ExtendedTransportStatus(String status, long totalReceived, long totalSent, ExtendedStatusInfo info) {
        super(status, totalReceived, totalSent);
        this.info = info;
    }

    public ExtendedStatusInfo getExtendedStatusInfo() {
        return info;
    }
}
