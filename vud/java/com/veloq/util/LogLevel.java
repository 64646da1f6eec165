package com.veloq.util;

/**
 * The levels of the adapter's logs. The native side picks a level by name
 * (valueOf), so the names are fixed; the ordinal order runs from quietest to
 * most verbose.
 */
public enum LogLevel {
    OFF, CRIT, FATAL, ERROR, WARN, INFO, DEBUG, TRACE
}
