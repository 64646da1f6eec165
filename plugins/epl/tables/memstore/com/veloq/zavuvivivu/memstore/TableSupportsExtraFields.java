package com.veloq.zavuvivivu.memstore;

/**
 * Marks a table whose rows carry extra fields besides the schema's (see {@link RowValue#getExtraFields}). A table
 * is made with extra fields when its creation text is "extraFields".
 */
public interface TableSupportsExtraFields {}
