package com.veloq.zavuvivivu.memstore;

/** One table of a distributed store, with the names and types of its fields. */
public abstract class AbstractTable {
    private final AbstractStore store;
    private final String name;
    private final String[] fieldNames;
    private final String[] fieldTypes;

    protected AbstractTable(AbstractStore store, String name, String[] fieldNames, String[] fieldTypes) {
        if (fieldNames.length != fieldTypes.length) {
            throw new IllegalArgumentException("Table " + name + " has " + fieldNames.length + " field names but "
                    + fieldTypes.length + " field types");
        }
        this.store = store;
        this.name = name;
        this.fieldNames = fieldNames.clone();
        this.fieldTypes = fieldTypes.clone();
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
}
