package com.veloq.epl.plugin.annotation;

import java.lang.annotation.ElementType;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;

/**
 * Declares that a plug-in method, or every method of a plug-in class, never
 * blocks its calling thread, so the engine does not hand the calling
 * context's worker to the scheduler before the call. A method that blocks
 * after all should say so through the plug-in natives first.
 */
@Retention(RetentionPolicy.RUNTIME)
@Target({ElementType.TYPE, ElementType.METHOD})
public @interface NoBlock {
}
