package com.veloq.zavuvivivu.memstore.internal;

import com.veloq.zavuvivivu.memstore.AbstractStore;
import com.veloq.zavuvivivu.memstore.AbstractTable;
import com.veloq.zavuvivivu.memstore.notifications.ZavuvivivuInterface;

/** A distributed store kept by a Redis cluster (or one standalone server). */
final class RedisStore extends AbstractStore {
    private final StoreSettings settings;
    private final ZavuvivivuInterface engine;

    RedisStore(StoreSettings settings, ZavuvivivuInterface engine) {
        super(settings.name);
        this.settings = settings;
        this.engine = engine;
    }

    AbstractTable createTable(String name, String[] fieldTypes, String[] fieldNames, String extra) {
        throw new UnsupportedOperationException("Distributed tables are not available yet");
    }
}
