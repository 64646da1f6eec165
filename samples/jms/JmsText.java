// A command-line JMS client over the broker's own client library, for the
// JMS page's session (run as a source file: java -cp <jars> JmsText.java):
//   send URL QUEUE TEXT...   puts each text on the queue as a text message
//   receive URL QUEUE COUNT  prints the text of COUNT messages of the queue,
//                            waiting up to 30 s for each; exit status 1 when
//                            one does not come
import javax.jms.Connection;
import javax.jms.JMSException;
import javax.jms.Message;
import javax.jms.MessageConsumer;
import javax.jms.MessageProducer;
import javax.jms.Queue;
import javax.jms.Session;
import javax.jms.TextMessage;
import org.apache.activemq.ActiveMQConnectionFactory;

public final class JmsText {
    public static void main(String[] args) throws JMSException {
        Connection connection = new ActiveMQConnectionFactory(args[1]).createConnection();
        connection.start();
        try {
            Session session = connection.createSession(false, Session.AUTO_ACKNOWLEDGE);
            Queue queue = session.createQueue(args[2]);
            if (args[0].equals("send")) {
                MessageProducer producer = session.createProducer(queue);
                for (int i = 3; i < args.length; ++i) {
                    producer.send(session.createTextMessage(args[i]));
                }
                return;
            }
            MessageConsumer consumer = session.createConsumer(queue);
            for (int left = Integer.parseInt(args[3]); left > 0; --left) {
                Message message = consumer.receive(30000);
                if (message == null) {
                    System.err.println("JmsText: no message on " + args[2] + " within 30 s");
                    System.exit(1);
                }
                System.out.println(((TextMessage) message).getText());
            }
        } finally {
            connection.close();
        }
    }
}
