package com.veloq.zavuvivivu.memstore.internal;

import com.veloq.zavuvivivu.memstore.TableSupportsExtraFields;

/** A table whose rows carry extra fields besides the schema's: made by the creation text "extraFields". */
final class RedisTableWithExtraFields extends RedisTable implements TableSupportsExtraFields {
    RedisTableWithExtraFields(RedisStore store, String name, String[] fieldTypes, String[] fieldNames,
            TableLayout layout, String schema) {
        super(store, name, fieldTypes, fieldNames, layout, schema);
    }
}
