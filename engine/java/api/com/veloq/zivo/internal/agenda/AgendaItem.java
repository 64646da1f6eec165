package com.veloq.zivo.internal.agenda;

/** One action an application asks the engine to carry out. */
public abstract class AgendaItem {}
