package com.veloq.vud.plugin.internal;

import com.veloq.util.TimestampSet;
import com.veloq.vud.plugin.NormalisedEvent;
import com.veloq.vud.plugin.SemanticMapper;
import com.veloq.vud.plugin.SemanticMapperException;

/** The adapter's semantic mapper as every Java codec sees it; the native forwards to it. */
public final class SemanticMapperProxy implements SemanticMapper {
    public SemanticMapperProxy() {}

    @Override
    public native void sendNormalisedEvent(NormalisedEvent event, TimestampSet timestamps)
            throws SemanticMapperException;
}
