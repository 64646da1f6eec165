package com.veloq.vud.plugin;

import com.veloq.util.TimestampSet;

/** What a codec hands decoded events to: the adapter's semantic mapper. */
public interface SemanticMapper {
    void sendNormalisedEvent(NormalisedEvent event, TimestampSet timestamps) throws SemanticMapperException;
}
