package com.veloq.epl.plugin.annotation;

import java.lang.annotation.ElementType;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;

/**
 * Marks a public static method of a plug-in class that the engine calls at a
 * point of the plug-in's life. A SHUTDOWN callback takes no parameters and
 * returns void; it runs once when the plug-in is unloaded (engine shutdown
 * or removal of the plug-in), and only the first one a class declares counts.
 */
@Retention(RetentionPolicy.RUNTIME)
@Target(ElementType.METHOD)
public @interface Callback {
    /** When the engine calls the method. */
    enum CBType {
        SHUTDOWN
    }

    CBType type();
}
