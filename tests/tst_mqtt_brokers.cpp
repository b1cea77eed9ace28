// What the device path takes from the broker under test (LUMO_TEST_BROKER)
// and where brokers differ: a difference is marked as the broker's own
// behaviour, and the SDK's way around it is checked on every broker. The
// quality of service the SDK asks for is read from mosquitto's log.

#include "mosquittobroker.h"
#include "mqttpeer.h"
#include "mqtttesting.h"
#include "testbroker.h"

#include <loginsession.h>
#include <mqttsession.h>
#include <mqtttopics.h>
#include <sdksession.h>

#include <loopback/loopbackcontrol.h>

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

using MqttTesting::Timeout;

// Sends messages through real brokers and checks what arrives, or what the broker logs. Topic
// names and exactly-once delivery run against the configured broker with MqttPeer clients, while
// the quality of service is read from a separate mosquitto started on demand. MqttSession,
// LoginSession and SdkSession are singletons shared by the cases, so cleanup() disconnects and
// restores the level after each row.
class TestMqttBrokers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void topicNamesOnTheWay_data();
    void topicNamesOnTheWay();
    void exactlyOncePublish();
    void publishesAndWillAtTheChosenQos_data();
    void publishesAndWillAtTheChosenQos();

private:
    TestBroker m_broker;
    MosquittoBroker m_loggingBroker{{QStringLiteral("log_type all")}};
};

void TestMqttBrokers::initTestCase()
{
    // A skip inside initTestCase() makes Qt Test skip the remaining functions too, so the cases
    // need no check of their own.
    SKIP_WITHOUT_TEST_BROKER();
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
    rtc::loopback::setMode(rtc::loopback::Mode::Test);
    SdkSession::initSdk(QString(), 0);
}

void TestMqttBrokers::cleanup()
{
    MqttSession::getInstance()->disconnectMqtt();
    SdkSession::getInstance()->setMqttQos(2);
}

void TestMqttBrokers::topicNamesOnTheWay_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<bool>("rewritten"); // by a broker that maps topics to routing keys

    QTest::newRow("plain") << QStringLiteral("test/brokers/teacher-1") << false;
    // On a rewriting broker this topic arrives as test/brokers/ada/lovelace.
    QTest::newRow("dots") << QStringLiteral("test/brokers/ada.lovelace") << true;
    QTest::newRow("star inside a word") << QStringLiteral("test/brokers/st*r") << true;
    QTest::newRow("spaces and non-ASCII letters") << QStringLiteral("test/brokers/Zoë Ångström") << false;
}

void TestMqttBrokers::topicNamesOnTheWay()
{
    QFETCH(QString, topic);
    QFETCH(bool, rewritten);

    MqttPeer receiver;
    MqttPeer sender;
    QVERIFY(receiver.connectToBroker(m_broker.host(), m_broker.port()));
    QVERIFY(sender.connectToBroker(m_broker.host(), m_broker.port()));
    // The subscription has to come before the publish, because a message that is not retained
    // reaches only subscriptions that already exist.
    QVERIFY(receiver.subscribe(topic));
    QVERIFY(sender.publish(topic, "probe", TestBroker::publishQos()));
    QVERIFY(receiver.waitForMessage(topic, Timeout));
    const QString received = receiver.messages().constFirst().topic;

    QVERIFY(LumoMqtt::Topics::sameTopic(received, topic));
    // The expected failure applies to the next comparison only. Should such a broker deliver the
    // name unchanged after all, Qt Test reports an unexpected pass, which also counts as a
    // failure.
    if (rewritten && TestBroker::rewritesTopics())
        QEXPECT_FAIL("", "RabbitMQ maps topic names to routing keys and back: '.' arrives as '/', '*' as '+'",
                     Continue);
    QCOMPARE(received, topic);
}

void TestMqttBrokers::exactlyOncePublish()
{
    MqttSession *session = MqttSession::getInstance();
    QVERIFY(MqttTesting::connectSession(session, m_broker.host(), m_broker.port()));
    MqttPeer receiver;
    QVERIFY(receiver.connectToBroker(m_broker.host(), m_broker.port()));
    const QString topic = QStringLiteral("test/brokers/exactly-once");
    QVERIFY(receiver.subscribe(topic));
    QSignalSpy breaks(session, &MqttSession::connectBreak);

    session->pushMessage(topic, "once", MqttSession::QOS_HIGH, false);
    // Waiting for either outcome spares a broker that drops the connection the full timeout.
    QVERIFY(QTest::qWaitFor([&] { return !receiver.payloads(topic).isEmpty() || !breaks.isEmpty(); }, Timeout));
    const bool delivered = receiver.waitForMessage(topic, 200);
    if (TestBroker::publishQos() < 2)
        QEXPECT_FAIL("", "RabbitMQ's MQTT plugin has no QoS 2: it answers PUBACK, which ends the connection", Abort);
    // Both conditions share one check because the expected failure covers a single one. Its Abort
    // mode then leaves the function, so the payload comparison runs only where delivery is
    // expected.
    QVERIFY(delivered && breaks.isEmpty());
    QCOMPARE(receiver.payloads(topic), QList<QByteArray>{"once"});
}

void TestMqttBrokers::publishesAndWillAtTheChosenQos_data()
{
    QTest::addColumn<int>("qos");
    QTest::newRow("at most once") << 0;
    QTest::newRow("at least once") << 1;
    QTest::newRow("exactly once") << 2;
}

// The will and the library's own publications (here the detection request
// LoginSession sends once connected) carry the level set on SdkSession.
void TestMqttBrokers::publishesAndWillAtTheChosenQos()
{
    QFETCH(int, qos);
    // The broker keeps running across the three rows and its log keeps growing. The level in the
    // client id keeps one row from matching another's lines.
    if (!m_loggingBroker.isRunning())
        QVERIFY2(m_loggingBroker.start(), qPrintable(m_loggingBroker.errorString()));
    // LoginSession must exist before the connection is made, since it sends the detection request
    // once connected.
    LoginSession::getInstance();
    // The will travels in the connect packet, so the level has to be set before connecting.
    SdkSession::getInstance()->setMqttQos(qos);
    const QString clientId = QStringLiteral("qos-client-%1").arg(qos);

    MqttSession::getInstance()->connectMqtt(m_loggingBroker.host(), m_loggingBroker.port(), clientId,
                                            QStringLiteral("test/brokers/will"), QStringLiteral("gone"));
    // For level 1 this gives "Received PUBLISH from qos-client-1 (d0, q1, r0, m". It stops before
    // the message id, which is not fixed.
    const QString publish = QStringLiteral("Received PUBLISH from %1 (d0, q%2, r0, m").arg(clientId).arg(qos);
    const QString detection = QLatin1Char('\'') + LumoMqtt::Topics::detection() + QLatin1Char('\'');
    const auto detectionPublished = [&] {
        const QStringList lines = QString::fromUtf8(m_loggingBroker.log()).split(QLatin1Char('\n'));
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) {
            return line.contains(publish) && line.contains(detection);
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(detectionPublished(), Timeout);
    const QString log = QString::fromUtf8(m_loggingBroker.log());
    // The four bytes are the will text "gone". The connect packet precedes any publish, so this
    // line is already logged.
    QVERIFY2(log.contains(QStringLiteral("Will message specified (4 bytes) (r1, q%1).").arg(qos)),
             qPrintable(log.right(2000)));
}

QTEST_GUILESS_MAIN(TestMqttBrokers)
#include "tst_mqtt_brokers.moc"
