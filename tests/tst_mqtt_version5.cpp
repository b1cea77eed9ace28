// MQTT 5 on request: the limits a broker announces in its CONNACK (Maximum
// Packet Size, Receive Maximum, Maximum QoS) count with the SDK's own, and
// the broker's reason codes are named. A real mosquitto configured as
// districts run it announces the limits; a scripted broker gives the
// reason codes; it and aedes speak MQTT 3.1.1 only. The default stays
// MQTT 3.1.1.

#include "aedesbroker.h"
#include "mosquittobroker.h"
#include "mqttclient.h"
#include "mqtttesting.h"
#include "scriptedbroker.h"

#include <mqttlimits.h>
#include <mqttsession.h>
#include <sdksession.h>

#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

using namespace MqttTesting;
using LumoMqtt::MqttClient;

namespace {

// Answers CONNECT as a broker of one MQTT version: an MQTT 5 one accepts
// (CONNACK with no properties) and then answers a QoS 1 PUBLISH with a
// PUBACK of the reason code told, or the next CONNECT's connection with a
// DISCONNECT of it; an MQTT 3.1.1 one refuses MQTT 5 with code 1, as MQTT
// 3.1.1 asks.
class VersionedBroker : public ScriptedBroker
{
public:
    // Decides what answer() sends: Version311 turns down a CONNECT whose level is not 4,
    // Version5PubAck answers QoS 1 publications, and Version5Disconnect leaves them unanswered and
    // waits for disconnectAll().
    enum Kind { Version311, Version5PubAck, Version5Disconnect };

    // The broker object is shared by the tests and keeps its last kind, so a test sets the kind
    // before it connects. The reason goes out as one byte, in PUBACK or DISCONNECT.
    void setKind(Kind kind, int reason = 0)
    {
        m_kind = kind;
        m_reason = reason;
    }
    // Sends DISCONNECT with the reason on every connection (Version5Disconnect).
    void disconnectAll()
    {
        // DISCONNECT is packet type 14, hence the first byte e0; the remaining length 1 covers the
        // reason alone. MQTT 5 lets the property length be left out when nothing follows it, so
        // reason 139 goes out as e0 01 8b.
        const QList<QTcpSocket *> sockets = connections();
        for (QTcpSocket *socket : sockets)
            socket->write(QByteArray::fromHex("e001") + char(m_reason));
    }

protected:
    void answer(QTcpSocket *socket, const QByteArray &packet) override
    {
        // The variable header starts with the protocol name, two length bytes (00 04) and the four
        // letters MQTT, so the level byte is at offset 6 behind the fixed header: 4 for MQTT
        // 3.1.1, 5 for MQTT 5.
        if (packetType(packet) == 1) { // CONNECT: protocol name, then its level
            const int level = quint8(packet.at(headerLength(packet) + 6));
            // The refusal 20 02 00 01 is CONNACK, remaining length 2, no session flag, return code
            // 1. The acceptance 20 03 00 00 00 has one byte more, the property length of MQTT 5,
            // here 0.
            if (m_kind == Version311 && level != 4)
                socket->write(QByteArray::fromHex("20020001"));
            else
                socket->write(QByteArray::fromHex("2003000000"));
            return;
        }
        // PUBACK with remaining length 3 is the two-byte message id and the reason, again without
        // a property length. For id 1 and reason 0x97 the bytes are 40 03 00 01 97. The id must be
        // that of the PUBLISH, or the client could not match the answer to its message.
        if (packetType(packet) == 3 && publishQos(packet) == 1 && m_kind == Version5PubAck)
            socket->write(QByteArray::fromHex("4003") + publishMessageId(packet) + char(m_reason));
    }

private:
    Kind m_kind = Version5PubAck;
    int m_reason = 0;
};

} // namespace

// Lets the enum be a test data column, which reasonCodesNamed() adds and fetches by type.
Q_DECLARE_METATYPE(MqttSession::ConnectionError)

class TestMqttVersion5 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void versionSetting();
    void brokerLimitsRespected_data();
    void brokerLimitsRespected();
    void inflightTakesTheSmaller_data();
    void inflightTakesTheSmaller();
    void willQosRefusedNamed();
    void reasonCodesNamed_data();
    void reasonCodesNamed();
    void version311BrokerRefuses_data();
    void version311BrokerRefuses();

private:
    MqttSession *m_session = nullptr;
    // Listens from initTestCase() on, so its port is the same for each test that uses it.
    VersionedBroker m_scripted;
};

void TestMqttVersion5::initTestCase()
{
    m_session = MqttSession::getInstance();
    QVERIFY(m_scripted.listen());
}

// Runs after each data row, failed and skipped ones included. The settings live in a singleton, so
// without this reset a row that chose MQTT 5 or QoS 1 would change what the next one starts with.
// willQosRefusedNamed() relies on the QoS 2 set here.
void TestMqttVersion5::cleanup()
{
    m_session->disconnectMqtt();
    SdkSession *sdk = SdkSession::getInstance();
    sdk->setMqttProtocolVersion(4);
    sdk->setMqttQos(2);
    sdk->setMqttLimits(MqttLimits());
}

void TestMqttVersion5::versionSetting()
{
    SdkSession *sdk = SdkSession::getInstance();
    // No test has set a version before this one, so this checks the built-in default.
    QCOMPARE(sdk->mqttProtocolVersion(), 4);
    sdk->setMqttProtocolVersion(5);
    QCOMPARE(sdk->mqttProtocolVersion(), 5);
    // The expected warning has to be announced before the call that logs it; if it does not come,
    // the test fails. The refused 3 must leave the 5 in place, not fall back to 4.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("setMqttProtocolVersion: refused 3 "));
    sdk->setMqttProtocolVersion(3);
    QCOMPARE(sdk->mqttProtocolVersion(), 5);
}

void TestMqttVersion5::brokerLimitsRespected_data()
{
    // A result of 0 means the message was taken for sending. The MQTT 3.1.1 row expects 0 even for
    // what the broker will not take, because that version's CONNACK has no field to announce the
    // limits.
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("oversizeResult"); // of a 2000-byte message; the broker takes 1024
    QTest::addColumn<int>("qos2Result");      // the broker takes QoS 1 at most
    QTest::newRow("MQTT 3.1.1 knows neither") << 4 << 0 << 0;
    QTest::newRow("MQTT 5 learns both") << 5 << MqttSession::MESSAGE_TOO_LARGE << MqttSession::QOS_NOT_SUPPORTED;
}

// With MQTT 3.1.1 the oversized message costs the connection; with MQTT 5
// both sends are refused locally and the connection carries on.
void TestMqttVersion5::brokerLimitsRespected()
{
    QFETCH(int, version);
    QFETCH(int, oversizeResult);
    QFETCH(int, qos2Result);
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    MosquittoBroker broker({QStringLiteral("max_packet_size 1024"), QStringLiteral("max_qos 1")});
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    SdkSession *sdk = SdkSession::getInstance();
    // Version and QoS have to be set before connecting. With the usual QoS 2 the will would be
    // above max_qos 1 and the MQTT 5 row would fail at CONNECT, as willQosRefusedNamed() shows.
    sdk->setMqttProtocolVersion(version);
    sdk->setMqttQos(1); // the will's too
    QVERIFY(connectSession(m_session, QStringLiteral("127.0.0.1"), broker.port()));
    const QString topic = QStringLiteral("lumo/test/v5/limits");
    QSignalSpy received(m_session, &MqttSession::receiveMsg);
    m_session->subscribeTopic(topic);
    // The probe proves that the subscription stands and that messages come back before the limits
    // are tried. Clearing the spy lets the later count of 1 mean the 900-byte message alone.
    QCOMPARE(m_session->pushMessage(topic, "probe", MqttSession::QOS_MID, false), 0);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, Timeout);
    received.clear();

    QSignalSpy breaks(m_session, &MqttSession::connectBreak);
    // The two rows warn at different moments: MQTT 5 during pushMessage(), MQTT 3.1.1 only when
    // the broker drops the connection. Both patterns must be registered before the push.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(version == 5 ? "over the packet limit 1024" : "was lost"));
    QCOMPARE(m_session->pushMessage(topic, QByteArray(2000, 'x'), MqttSession::QOS_MID, false), oversizeResult);
    // The MQTT 3.1.1 row ends with the lost connection; the sends below need one that is still up.
    if (version == 4) {
        QTRY_COMPARE_WITH_TIMEOUT(breaks.count(), 1, Timeout);
        return;
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QoS 2 is above the broker's maximum, QoS 1"));
    QCOMPARE(m_session->pushMessage(topic, "twice?", MqttSession::QOS_HIGH, false), qos2Result);
    // Topic and headers add a few dozen bytes to the 900, which leaves the packet under 1024. Its
    // arrival shows that the two refused sends neither broke the connection nor got through
    // themselves.
    QCOMPARE(m_session->pushMessage(topic, QByteArray(900, 'y'), MqttSession::QOS_MID, false), 0);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, Timeout);
    QCOMPARE(received.at(0).at(1).toByteArray(), QByteArray(900, 'y'));
    QCOMPARE(breaks.count(), 0);
}

void TestMqttVersion5::inflightTakesTheSmaller_data()
{
    // The limit expected is the smaller of the two: 20 and 1 give 1, 2 and 20 give 2. Each row
    // lets the other side decide.
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("brokerLimit"); // max_inflight_messages
    QTest::addColumn<int>("expected");
    QTest::newRow("the broker's is smaller") << 20 << 1 << 1;
    QTest::newRow("the setting is smaller") << 2 << 20 << 2;
}

// Ten QoS 2 messages all arrive, in order, whichever limit is the smaller;
// the client holds back what the smaller one does not let fly.
void TestMqttVersion5::inflightTakesTheSmaller()
{
    QFETCH(int, setting);
    QFETCH(int, brokerLimit);
    QFETCH(int, expected);
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    MosquittoBroker broker({QStringLiteral("max_inflight_messages %1").arg(brokerLimit)});
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    // The receiver is connected and its subscription confirmed before the sender starts, since the
    // messages are not retained and would otherwise be missed.
    MqttClient receiver;
    LumoMqtt::MqttClientSettings settings;
    settings.hostName = broker.host();
    settings.port = broker.port();
    receiver.setSettings(settings);
    receiver.connectToHost();
    QTRY_COMPARE_WITH_TIMEOUT(receiver.state(), MqttClient::Connected, Timeout);
    const QString topic = QStringLiteral("lumo/test/v5/inflight");
    QSignalSpy subscribed(&receiver, &MqttClient::subscribed);
    receiver.subscribe(topic, 2);
    QTRY_COMPARE_WITH_TIMEOUT(subscribed.count(), 1, Timeout);

    MqttClient sender;
    // The sender alone needs MQTT 5, because the broker's Receive Maximum reaches a client in the
    // MQTT 5 CONNACK. The setting goes in before connecting, so that inflightLimit() can be
    // compared right after it.
    settings.protocolVersion = 5;
    settings.limits.setMaxInflightMessages(setting);
    sender.setSettings(settings);
    sender.connectToHost();
    QTRY_COMPARE_WITH_TIMEOUT(sender.state(), MqttClient::Connected, Timeout);
    QCOMPARE(sender.inflightLimit(), expected);
    QSignalSpy received(&receiver, &MqttClient::messageReceived);
    QSignalSpy completed(&sender, &MqttClient::published);
    QSignalSpy refused(&sender, &MqttClient::publishRefused);
    QList<int> ids;
    // The ten calls run without a return to the event loop, so no handshake can finish in between
    // and free a place.
    for (int i = 0; i < 10; ++i)
        ids << sender.publish(topic, QByteArray::number(i), 2, false);
    // Holds for the row where the setting decides: with 2 allowed of 10, eight calls return 0. In
    // the other row expected equals brokerLimit and this check is passed over.
    if (expected < brokerLimit)
        QCOMPARE(ids.count(0), 10 - expected); // held back, without an id yet
    QVERIFY(!ids.contains(-1));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 10, Timeout);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(received.at(i).at(0).toByteArray(), QByteArray::number(i));
    // Arrival at the receiver does not end the sender's side of QoS 2, so the completions are
    // waited for separately before the queue is checked to be empty.
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 10, Timeout);
    QCOMPARE(refused.count(), 0);
    QCOMPARE(sender.outgoingWaiting(), 0);
}

// The will's QoS 2 is above a broker's maximum: the refusal says so.
void TestMqttVersion5::willQosRefusedNamed()
{
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    MosquittoBroker broker({QStringLiteral("max_qos 1")});
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    // The QoS is left at 2, and the will takes it from that setting.
    SdkSession::getInstance()->setMqttProtocolVersion(5);
    QSignalSpy breaks(m_session, &MqttSession::connectBreak);
    // Calls connectMqtt() directly, as this connection is meant to fail; a broken connection is
    // the signal to wait for.
    m_session->connectMqtt(QStringLiteral("127.0.0.1"), broker.port(), QString(), QStringLiteral("lumo/test/v5/will"),
                           QStringLiteral("gone"));
    QTRY_COMPARE_WITH_TIMEOUT(breaks.count(), 1, Timeout);
    QCOMPARE(m_session->connectionError(), MqttSession::QosNotSupported);
    QCOMPARE(m_session->errorString(),
             QStringLiteral("the broker at 127.0.0.1:%1 does not support the QoS asked for (CONNACK reason 155: QoS "
                            "not supported); use a lower one (SdkSession::setMqttQos)").arg(broker.port()));
}

void TestMqttVersion5::reasonCodesNamed_data()
{
    // The rows give the reason in hex, the texts in decimal: 0x97 is 151, 0x87 is 135, 0x8b is
    // 139. The address stays a placeholder because the scripted broker's port is known only at run
    // time.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("reason");
    QTest::addColumn<MqttSession::ConnectionError>("cause");
    QTest::addColumn<QString>("text"); // %1: the broker's address
    QTest::newRow("PUBACK quota exceeded")
        << int(VersionedBroker::Version5PubAck) << 0x97 << MqttSession::PublishRefused
        << "the broker at %1 refused a publication and dropped it (PUBACK reason 151: Quota exceeded)";
    QTest::newRow("PUBACK not authorised")
        << int(VersionedBroker::Version5PubAck) << 0x87 << MqttSession::PublishRefused
        << "the broker at %1 refused a publication and dropped it (PUBACK reason 135: Not authorized)";
    QTest::newRow("DISCONNECT server shutting down")
        << int(VersionedBroker::Version5Disconnect) << 0x8b << MqttSession::ConnectionLost
        << "the connection to the broker at %1 was lost (the broker sent DISCONNECT, reason 139: Server shutting "
           "down)";
}

void TestMqttVersion5::reasonCodesNamed()
{
    QFETCH(int, kind);
    QFETCH(int, reason);
    QFETCH(MqttSession::ConnectionError, cause);
    QFETCH(QString, text);
    SdkSession::getInstance()->setMqttProtocolVersion(5);
    // Set before connecting, since answer() reads the kind for each packet. The pattern below is
    // filled with the decimal reason, for example "reason 151: ".
    m_scripted.setKind(VersionedBroker::Kind(kind), reason);
    QVERIFY(connectSession(m_session, QStringLiteral("127.0.0.1"), m_scripted.port()));
    QSignalSpy breaks(m_session, &MqttSession::connectBreak);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("reason %1: ").arg(reason)));
    if (kind == VersionedBroker::Version5Disconnect) {
        m_scripted.disconnectAll();
        QTRY_COMPARE_WITH_TIMEOUT(breaks.count(), 1, Timeout);
    } else {
        // The push itself returns 0, because the refusal comes later with the PUBACK. There is no
        // signal to wait for here, so the error state is polled until it shows the cause.
        QCOMPARE(m_session->pushMessage(QStringLiteral("lumo/test/v5/refused"), "x", MqttSession::QOS_MID, false), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_session->connectionError(), cause, Timeout);
        QCOMPARE(breaks.count(), 0); // the connection stays
    }
    QCOMPARE(m_session->connectionError(), cause);
    QCOMPARE(m_session->errorString(), text.arg(QStringLiteral("127.0.0.1:%1").arg(m_scripted.port())));
}

void TestMqttVersion5::version311BrokerRefuses_data()
{
    QTest::addColumn<bool>("aedes");
    QTest::newRow("scripted") << false;
    QTest::newRow("aedes") << true;
}

// A broker of MQTT 3.1.1 only refuses MQTT 5 with a clear word; the same
// broker takes the default.
void TestMqttVersion5::version311BrokerRefuses()
{
    QFETCH(bool, aedes);
    AedesBroker aedesBroker;
    // The scripted broker's port is the default; the aedes row replaces it once its own broker has
    // started. Both rows then run the same steps.
    int port = m_scripted.port();
    if (aedes) {
        if (!AedesBroker::unavailableReason().isEmpty())
            QSKIP(qPrintable(AedesBroker::unavailableReason()));
        QVERIFY2(aedesBroker.start(), qPrintable(aedesBroker.errorString()));
        port = aedesBroker.port();
    }
    m_scripted.setKind(VersionedBroker::Version311);
    SdkSession::getInstance()->setMqttProtocolVersion(5);
    QSignalSpy breaks(m_session, &MqttSession::connectBreak);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused MQTT 5"));
    m_session->connectMqtt(QStringLiteral("127.0.0.1"), port, QString(), QString(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(breaks.count(), 1, Timeout);
    QCOMPARE(m_session->connectionError(), MqttSession::ProtocolVersionRefused);
    QCOMPARE(m_session->errorString(),
             QStringLiteral("the broker at 127.0.0.1:%1 refused MQTT 5 (unacceptable protocol version); it speaks "
                            "MQTT 3.1.1 only? (SdkSession::setMqttProtocolVersion(4))").arg(port));
    // The failed attempt is closed and the version set back before the second connect to the same
    // port. That it succeeds shows that the version was the reason for the refusal, not the broker
    // or its address.
    m_session->disconnectMqtt();
    SdkSession::getInstance()->setMqttProtocolVersion(4);
    QVERIFY(connectSession(m_session, QStringLiteral("127.0.0.1"), port));
}

QTEST_MAIN(TestMqttVersion5)
#include "tst_mqtt_version5.moc"
