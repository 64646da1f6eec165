package com.x;

import com.veloq.zivo.Application;
import com.veloq.zivo.EventExpression;

/** An application whose onLoad fails after it asked for a listener: it must leave nothing behind. */
public class FailingApp extends Application {
    @Override
    public void onLoad() {
        new EventExpression("all com.x.Tick():t").addMatchListener((expression, coassigned, events) -> {});
        throw new IllegalArgumentException("no symbols configured");
    }
}
