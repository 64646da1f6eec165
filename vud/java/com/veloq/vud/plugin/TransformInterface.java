package com.veloq.vud.plugin;

/**
 * A property transform: rewrites a configured value (for instance decrypts a
 * password) before the adapter uses it. An implementing class names this
 * interface among its own interfaces and has a constructor without
 * arguments; value and options may be null.
 */
public interface TransformInterface {
    String transform(String value, String options);
}
