package com.veloq.zavuvivivu.memstore;

import java.util.Iterator;
import java.util.Map;

/**
 * One table of a distributed store: rows by key, with the names and types of its schema's fields.
 *
 * <p>Writes that take an expected row compare by revision: they succeed only while the stored row is the very
 * version the expected row was read at, so a row changed and changed back by another writer still fails a stale
 * write. A successful write stamps the written row with its new revision. All methods may be called from any
 * thread; consistency between threads and engines is the store's.
 */
public abstract class AbstractTable {
    private final AbstractStore store;
    private final String name;
    private final String[] fieldTypes;
    private final String[] fieldNames;

    protected AbstractTable(AbstractStore store, String name, String[] fieldTypes, String[] fieldNames) {
        if (fieldNames.length != fieldTypes.length) {
            throw new IllegalArgumentException("Table " + name + " has " + fieldTypes.length + " field types but "
                    + fieldNames.length + " field names");
        }
        this.store = store;
        this.name = name;
        this.fieldTypes = fieldTypes.clone();
        this.fieldNames = fieldNames.clone();
    }

    public final AbstractStore getStore() {
        return store;
    }

    public final String getName() {
        return name;
    }

    public final String[] getFieldNames() {
        return fieldNames.clone();
    }

    public final String[] getFieldTypes() {
        return fieldTypes.clone();
    }

    /** The stored row, or null when the key is absent. */
    public abstract RowValue get(String key);

    /** Removes every row; revisions go on counting, so no stale row ever matches again. */
    public abstract void clear();

    /** Removes the row only while the stored row carries expected's revision; answers whether it did. */
    public abstract boolean remove(String key, RowValue expected);

    /** Removes the row whatever it holds; answers the removed row, null when there was none. */
    public abstract RowValue remove(String key);

    /** Stores current only while the stored row carries expected's revision; answers whether it did. */
    public abstract boolean replace(String key, RowValue expected, RowValue current);

    /** Stores value when the key is absent and answers null; otherwise answers the stored row. */
    public abstract RowValue putIfAbsent(String key, RowValue value);

    public abstract boolean containsKey(String key);

    public abstract int size();

    /**
     * The rows as entries of key and row. Copies of the iterator's reference may be used from several threads:
     * its {@code hasNext} and {@code next} are serialised.
     */
    public abstract Iterator<Map.Entry<String, RowValue>> iterator();

    /** Sends the table's row changes to context contextId under subscription id; a pair subscribes once. */
    public abstract void subscribeRowChanged(long contextId, long id);

    public abstract void unsubscribe(long contextId, long id);

    /** Stores value whatever the table holds. */
    public abstract void put(String key, RowValue value);
}
