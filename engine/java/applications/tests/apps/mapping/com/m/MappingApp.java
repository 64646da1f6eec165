package com.m;

import com.veloq.zivo.Application;

/** Holds the event classes whose mappings the value-mapping tests build; it does nothing when loaded. */
public class MappingApp extends Application {
    @Override
    public void onLoad() {}
}
