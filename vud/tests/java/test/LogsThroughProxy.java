package test;

import com.veloq.vud.plugin.internal.LoggerProxy;

/** A transform that writes its value to the common logger at level 5 (ERROR) and 8 (DEBUG). */
public class LogsThroughProxy implements com.veloq.vud.plugin.TransformInterface {
    @Override
    public String transform(String value, String options) {
        LoggerProxy.log(5, "proxy error " + value);
        LoggerProxy.log(8, "proxy debug " + value);
        return Integer.toString(LoggerProxy.getLogLevel());
    }
}
