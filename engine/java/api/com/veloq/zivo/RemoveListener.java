package com.veloq.zivo;

/** A listener that wants to know when the engine removed it. */
public interface RemoveListener {
    void removed(EventExpression expression);
}
