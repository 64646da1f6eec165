package com.veloq.zavuvivivu.jms.probe;

import java.io.File;
import java.util.concurrent.locks.LockSupport;
import javax.jms.Connection;
import javax.jms.DeliveryMode;
import javax.jms.JMSException;
import javax.jms.Message;
import javax.jms.MessageConsumer;
import javax.jms.MessageProducer;
import javax.jms.Session;
import javax.jms.TextMessage;
import org.apache.activemq.ActiveMQConnectionFactory;

/**
 * The far end of the engine's JMS transports for tests and benchmarks, one command a run:
 *
 * <pre>
 * send URL QUEUE TEXT...             puts each text on the queue, prints "sent N"
 * receive URL QUEUE COUNT MILLIS     prints "received: TEXT" for up to COUNT messages, waiting at most MILLIS for each
 * produce URL QUEUE COUNT TEXT [RATE [STOPFILE]]
 *                                    puts COUNT texts (TEXT with %d as 0, 1, ...), at most RATE a second when
 *                                    given, fewer when STOPFILE comes to exist first, prints "produced N in NANOS ns"
 * consume URL QUEUE COUNT MILLIS     takes COUNT messages, prints "consumed N in NANOS ns" (from the first)
 * </pre>
 */
public final class JmsProbe {
    private JmsProbe() {}

    public static void main(String[] args) throws JMSException {
        Connection connection = new ActiveMQConnectionFactory(args[1]).createConnection();
        connection.start();
        try {
            Session session = connection.createSession(false, Session.AUTO_ACKNOWLEDGE);
            switch (args[0]) {
                case "send": {
                    MessageProducer producer = session.createProducer(session.createQueue(args[2]));
                    for (int i = 3; i < args.length; ++i) {
                        producer.send(session.createTextMessage(args[i]));
                    }
                    System.out.println("sent " + (args.length - 3));
                    break;
                }
                case "receive": {
                    MessageConsumer consumer = session.createConsumer(session.createQueue(args[2]));
                    int count = Integer.parseInt(args[3]);
                    for (int i = 0; i < count; ++i) {
                        Message message = consumer.receive(Long.parseLong(args[4]));
                        if (message == null) {
                            break;
                        }
                        System.out.println("received: " + ((TextMessage) message).getText());
                    }
                    break;
                }
                case "produce": {
                    MessageProducer producer = session.createProducer(session.createQueue(args[2]));
                    producer.setDeliveryMode(DeliveryMode.NON_PERSISTENT);
                    int count = Integer.parseInt(args[3]);
                    long nanosEach = args.length > 5 ? 1_000_000_000L / Long.parseLong(args[5]) : 0;
                    File stop = args.length > 6 ? new File(args[6]) : null;
                    long start = System.nanoTime();
                    int i = 0;
                    for (; i < count && (stop == null || !stop.exists()); ++i) {
                        // A steady stream: the broker always has more for a consumer that keeps up.
                        long due = start + i * nanosEach;
                        for (long now = System.nanoTime(); now < due; now = System.nanoTime()) {
                            LockSupport.parkNanos(due - now);
                        }
                        producer.send(session.createTextMessage(String.format(args[4], i)));
                    }
                    System.out.println("produced " + i + " in " + (System.nanoTime() - start) + " ns");
                    break;
                }
                case "consume": {
                    MessageConsumer consumer = session.createConsumer(session.createQueue(args[2]));
                    int count = Integer.parseInt(args[3]);
                    long start = 0;
                    int taken = 0;
                    while (taken < count) {
                        Message message = consumer.receive(Long.parseLong(args[4]));
                        if (message == null) {
                            break;
                        }
                        if (taken++ == 0) {
                            start = System.nanoTime();
                        }
                    }
                    System.out.println("consumed " + taken + " in " + (System.nanoTime() - start) + " ns");
                    break;
                }
                default:
                    throw new IllegalArgumentException("unknown command " + args[0]);
            }
        } finally {
            connection.close();
        }
    }
}
