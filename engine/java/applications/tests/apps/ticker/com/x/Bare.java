package com.x;

/** A plug-in with no description and no methods: loading it gives a plug-in type with nothing to call. */
public class Bare {}
