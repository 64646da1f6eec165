package com.veloq.vud.plugin;

import com.veloq.util.LogLevel;

/** Which timestamps a plug-in records and logs, as the adapter's configuration says. */
public final class TimestampConfig {
    public boolean recordUpstream;
    public boolean recordDownstream;
    public boolean logUpstream;
    public boolean logDownstream;
    public boolean logRoundtrip;
    public LogLevel logLevel;

    public TimestampConfig() {}
}
