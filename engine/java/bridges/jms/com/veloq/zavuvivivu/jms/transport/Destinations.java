package com.veloq.zavuvivivu.jms.transport;

import javax.jms.Destination;
import javax.jms.JMSException;
import javax.jms.Session;

/** A configured destination name: a queue, or a topic when it begins "topic:". */
final class Destinations {
    private Destinations() {}

    static Destination resolve(Session session, String name) throws JMSException {
        if (name.startsWith("topic:")) {
            return session.createTopic(name.substring("topic:".length()));
        }
        return session.createQueue(name.startsWith("queue:") ? name.substring("queue:".length()) : name);
    }
}
