/*
 * Runs MqttClient against real mosquitto brokers and, where a broker has to withhold its
 * acknowledgements, against a small scripted server. The tests share one open broker and one that
 * refuses anonymous clients, and a test that stops its broker starts its own. Most follow one
 * path: fill in settings, attach signal spies, connect, let the event loop run until a signal
 * arrives, then compare the recorded signals with the expected list. Spies have to be attached
 * before the call they watch, and a subscription has to be granted before a peer publishes to it.
 */
#include "mosquittobroker.h"
#include "mqttclient.h"
#include "mqttpeer.h"
#include "mqtttesting.h"

#include "loopbackserver.h"

#include <QSignalSpy>
#include <QTest>

using LumoMqtt::MqttClient;
using LumoMqtt::MqttClientSettings;
using MqttTesting::intsOf;
using MqttTesting::settle;
using MqttTesting::Timeout;

// Needed for the "error" column of refusedConnection_data, which carries the enum in a QVariant.
Q_DECLARE_METATYPE(LumoMqtt::MqttClient::ClientError)

namespace {

// Sets host and port only. The other settings keep their defaults, and each test changes just the
// ones it is about.
MqttClientSettings settingsFor(const MosquittoBroker &broker)
{
    MqttClientSettings settings;
    settings.hostName = broker.host();
    settings.port = broker.port();
    return settings;
}

// A broker that answers connections, keep-alive pings and subscriptions,
// and never acknowledges a publication: the client's QoS 1 and 2 messages
// wait for it for ever.
void serveMute(LoopbackServer &server, int client)
{
    // Packets: a type byte, the remaining length (7 bits a byte), the rest.
    for (char type = 0; server.readExactly(client, &type, 1);) {
        int length = 0;
        char digit = 0;
        // Seven bits a byte, lowest first, at most four bytes. A publication of
        // brokerThatNeverAcknowledgesFillsTheLimit has 2 + 21 bytes of topic, 2 of id and 1000 of
        // payload, 1025 in all, sent as 81 08: the first byte gives 1, the second 8 << 7 = 1024.
        for (int shift = 0; shift < 28 && server.readExactly(client, &digit, 1); shift += 7) {
            length |= (digit & 0x7f) << shift;
            // A clear top bit marks the last length byte.
            if (!(digit & 0x80))
                break;
        }
        // The rest is read also for packets that get no answer. Otherwise the next turn of the
        // loop would take a payload byte for a packet type.
        QByteArray rest(length, '\0');
        if (!server.readExactly(client, rest.data(), size_t(length)))
            return;
        // The upper four bits are the packet type. Without the cast a signed char of 0xc0 would be
        // negative and the shift would not give 12.
        switch (quint8(type) >> 4) {
        case 1: // CONNECT: accepted
            // The length is given because the packet contains zero bytes, at which a plain literal
            // would end.
            server.send(client, QByteArray("\x20\x02\x00\x00", 4));
            break;
        case 8: // SUBSCRIBE: granted QoS 0
            // A SUBSCRIBE body starts with its two-byte packet id, which the answer must repeat.
            // The length 3 is that id plus one granted QoS, so this serves subscriptions to a
            // single topic filter.
            server.send(client, QByteArray("\x90\x03", 2) + rest.left(2) + QByteArray(1, '\0'));
            break;
        case 12: // PINGREQ
            server.send(client, QByteArray("\xd0\x00", 2));
            break;
        default: // PUBLISH and the rest: no answer
            break;
        }
    }
}

// Connects client with settings; true once the broker has accepted.
bool connectClient(MqttClient &client, const MqttClientSettings &settings)
{
    client.setSettings(settings);
    // Attached before connecting, so the signal cannot be missed. qWaitFor() runs the event loop
    // and gives false if the broker has not accepted by the timeout.
    QSignalSpy connections(&client, &MqttClient::connected);
    client.connectToHost();
    return QTest::qWaitFor([&] { return !connections.isEmpty(); }, Timeout);
}

} // namespace

class TestMqttClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void refusedConnection_data();
    void refusedConnection();
    void disconnectBeforeAttemptBeginsIsSilent();
    void abandonedHostLookupIsIgnored();
    void listenerMayDisconnectWhileMessagesArrive();
    void listenerMayReconnectAfterLoss();
    void topicNamingPingResponseIsNoPing();
    void outgoingLimitBoundsWaitingPublications_data();
    void outgoingLimitBoundsWaitingPublications();
    void payloadLimitAndRetainFlag();
    void brokerThatNeverAcknowledgesFillsTheLimit();

private:
    // Shared by most tests and running from initTestCase on. Retained messages stay in it between
    // tests, so a test that leaves one has to clear it.
    MosquittoBroker m_broker;
    MosquittoBroker m_lockedBroker { { QStringLiteral("allow_anonymous false") } };
};

void TestMqttClient::initTestCase()
{
    // Registered so that the signal spies can record arguments of these enum types.
    qRegisterMetaType<MqttClient::ClientState>();
    qRegisterMetaType<MqttClient::ClientError>();
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
    QVERIFY2(m_lockedBroker.start(), qPrintable(m_lockedBroker.errorString()));
}

void TestMqttClient::refusedConnection_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("clientId");
    QTest::addColumn<bool>("cleanSession");
    QTest::addColumn<QString>("willTopic");
    QTest::addColumn<MqttClient::ClientError>("error");

    QTest::newRow("anonymous client refused by broker") << true << QString() << true << QString()
                                                        << MqttClient::NotAuthorized;
    // MQTT 3.1.1 lets a client leave its id empty only with a clean session, so the broker turns
    // this pair down.
    QTest::newRow("broker-assigned id without clean session")
        << false << QString() << false << QString() << MqttClient::IdRejected;
    QTest::newRow("will topic with a wildcard") << false << QString() << true << QStringLiteral("lumo/will/#")
                                                << MqttClient::ProtocolViolation;
}

// Every refusal is reported after connectToHost has returned, as Connecting
// then Disconnected with the error.
void TestMqttClient::refusedConnection()
{
    QFETCH(bool, locked);
    QFETCH(QString, clientId);
    QFETCH(bool, cleanSession);
    QFETCH(QString, willTopic);
    QFETCH(MqttClient::ClientError, error);

    MqttClient client;
    MqttClientSettings settings = settingsFor(locked ? m_lockedBroker : m_broker);
    settings.clientId = clientId;
    settings.cleanSession = cleanSession;
    settings.willTopic = willTopic;
    settings.willMessage = "will";
    client.setSettings(settings);
    QSignalSpy states(&client, &MqttClient::stateChanged);
    QSignalSpy errors(&client, &MqttClient::errorChanged);
    QSignalSpy disconnections(&client, &MqttClient::disconnected);

    client.connectToHost();
    // connectToHost() has returned and nothing was signalled yet: the attempt reports from the
    // event loop, so a caller can still finish its own set-up.
    QVERIFY(states.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!disconnections.isEmpty(), Timeout);
    // Leaves time for a surplus signal, which the exact lists and the count below would then show.
    settle();
    QCOMPARE(intsOf(states), (QList<int> { MqttClient::Connecting, MqttClient::Disconnected }));
    QCOMPARE(intsOf(errors), QList<int> { error });
    QCOMPARE(disconnections.size(), 1);
    QCOMPARE(client.error(), error);
}

void TestMqttClient::disconnectBeforeAttemptBeginsIsSilent()
{
    MqttClient client;
    client.setSettings(settingsFor(m_broker));
    QSignalSpy states(&client, &MqttClient::stateChanged);
    QSignalSpy disconnections(&client, &MqttClient::disconnected);

    client.connectToHost();
    // state() says Connecting at once, while the stateChanged signal for it is still to come.
    QCOMPARE(client.state(), MqttClient::Connecting);
    // Between connectToHost() and the broker's acceptance, publish and subscribe are refused with
    // -1 and not queued.
    QCOMPARE(client.publish(QStringLiteral("lumo/test/client/early"), "x", 0, false), -1);
    QCOMPARE(client.subscribe(QStringLiteral("lumo/test/client/early"), 0), -1);
    client.disconnectFromHost();
    QCOMPARE(client.state(), MqttClient::Disconnected);
    settle();
    QVERIFY(states.isEmpty());
    QVERIFY(disconnections.isEmpty());

    // The same client can start again. The spy holds exactly the two states of this attempt, so
    // the cancelled one added none.
    client.connectToHost();
    QTRY_COMPARE_WITH_TIMEOUT(intsOf(states), (QList<int> { MqttClient::Connecting, MqttClient::Connected }), Timeout);
}

// The first attempt's name does not resolve, the second one's does: if the
// first lookup's late failure reached the second attempt, it would end it.
void TestMqttClient::abandonedHostLookupIsIgnored()
{
    MqttClient client;
    MqttClientSettings settings = settingsFor(m_broker);
    // The top-level name "invalid" is reserved and does not resolve.
    settings.hostName = QStringLiteral("no-such-host.invalid");
    client.setSettings(settings);
    QSignalSpy states(&client, &MqttClient::stateChanged);
    bool restarted = false;
    // Queued before the lookup begins, so it runs while the lookup is pending.
    connect(&client, &MqttClient::stateChanged, this, [&](MqttClient::ClientState state) {
        // The second attempt passes through Connecting as well. Without the flag it would be
        // abandoned in its turn, and so on without end.
        if (state != MqttClient::Connecting || restarted)
            return;
        restarted = true;
        QMetaObject::invokeMethod(this, [&] {
            client.disconnectFromHost();
            settings.hostName = QStringLiteral("localhost");
            client.setSettings(settings);
            client.connectToHost();
        }, Qt::QueuedConnection);
    });

    client.connectToHost();
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), MqttClient::Connected, Timeout);
    settle();
    QCOMPARE(intsOf(states), (QList<int> { MqttClient::Connecting, MqttClient::Disconnected, MqttClient::Connecting,
                                           MqttClient::Connected }));
}

void TestMqttClient::listenerMayDisconnectWhileMessagesArrive()
{
    const QString topic = QStringLiteral("lumo/test/client/burst");
    MqttClient client;
    client.setSettings(settingsFor(m_broker));
    QSignalSpy connections(&client, &MqttClient::connected);
    QSignalSpy subscriptions(&client, &MqttClient::subscribed);
    QSignalSpy disconnections(&client, &MqttClient::disconnected);
    int received = 0;
    // Disconnects from inside the message signal while up to 49 more messages are on their way or
    // already read. None of them may reach the listener afterwards.
    connect(&client, &MqttClient::messageReceived, this, [&] {
        ++received;
        client.disconnectFromHost();
    });
    client.connectToHost();
    QTRY_VERIFY_WITH_TIMEOUT(!connections.isEmpty(), Timeout);
    QVERIFY(client.subscribe(topic, 0) != -1);
    // The grant has to be in before the peer publishes, as QoS 0 messages without a subscriber are
    // lost.
    QTRY_VERIFY_WITH_TIMEOUT(!subscriptions.isEmpty(), Timeout);

    MqttPeer peer;
    QVERIFY(peer.connectToBroker(m_broker.host(), m_broker.port()));
    for (int i = 0; i < 50; ++i)
        QVERIFY(peer.publish(topic, QByteArray::number(i), 0));

    QTRY_VERIFY_WITH_TIMEOUT(!disconnections.isEmpty(), Timeout);
    settle();
    QCOMPARE(received, 1);
    QCOMPARE(disconnections.size(), 1);
    QCOMPARE(client.state(), MqttClient::Disconnected);
    // A disconnect the application asked for is not an error.
    QCOMPARE(client.error(), MqttClient::NoError);
}

void TestMqttClient::listenerMayReconnectAfterLoss()
{
    // A broker of its own, because it is stopped and restarted and the shared one has to stay up.
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    MqttClient client;
    client.setSettings(settingsFor(broker));
    QSignalSpy connections(&client, &MqttClient::connected);
    QSignalSpy states(&client, &MqttClient::stateChanged);
    // Reconnects from inside the disconnected signal. The count stops this after the second
    // connection, so the end of the test does not start another attempt.
    connect(&client, &MqttClient::disconnected, this, [&] {
        if (client.error() == MqttClient::TransportInvalid && connections.size() == 1)
            client.connectToHost();
    });
    client.connectToHost();
    QTRY_COMPARE_WITH_TIMEOUT(connections.size(), 1, Timeout);

    broker.stop();
    QTRY_COMPARE_WITH_TIMEOUT(client.error(), MqttClient::TransportInvalid, Timeout);
    // The listener retries after every failure until the broker is back.
    QVERIFY2(broker.restart(), qPrintable(broker.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(connections.size(), 2, Timeout);
    QCOMPARE(client.error(), MqttClient::NoError);
    // Only the first four states are compared. How many retries fail before the broker is back
    // depends on timing, and each adds states of its own.
    QCOMPARE(intsOf(states).mid(0, 4),
             (QList<int> { MqttClient::Connecting, MqttClient::Connected, MqttClient::Disconnected,
                           MqttClient::Connecting }));
}

// A keep-alive answer shows only in libmosquitto's log line for it; the log
// line of a received message, which quotes the topic, is none.
void TestMqttClient::topicNamingPingResponseIsNoPing()
{
    // The topic ends in the very words of libmosquitto's log line for a ping answer, so a search
    // of the whole line for them would take this message for a ping.
    const QString topic = QStringLiteral("lumo/test/client/ping/x received PINGRESP");
    MqttClient client;
    client.setSettings(settingsFor(m_broker)); // keep-alive 60 s: no ping is due
    QSignalSpy connections(&client, &MqttClient::connected);
    QSignalSpy subscriptions(&client, &MqttClient::subscribed);
    QSignalSpy messages(&client, &MqttClient::messageReceived);
    QSignalSpy pings(&client, &MqttClient::pingResponseReceived);
    client.connectToHost();
    QTRY_VERIFY_WITH_TIMEOUT(!connections.isEmpty(), Timeout);
    QVERIFY(client.subscribe(QStringLiteral("lumo/test/client/ping/#"), 0) != -1);
    QTRY_VERIFY_WITH_TIMEOUT(!subscriptions.isEmpty(), Timeout);

    MqttPeer peer;
    QVERIFY(peer.connectToBroker(m_broker.host(), m_broker.port()));
    QVERIFY(peer.publish(topic, "x", 0));
    QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), Timeout);
    settle();
    QCOMPARE(messages.first().at(1).toString(), topic);
    QVERIFY(pings.isEmpty());
}

void TestMqttClient::outgoingLimitBoundsWaitingPublications_data()
{
    QTest::addColumn<int>("qos");
    QTest::addColumn<QList<bool>>("accepted");
    // QoS 0 leaves as it is published: nothing waits.
    QTest::newRow("qos 0") << 0 << QList<bool> { true, true, true, true, true };
    // The limit is 3, so the first three of five are accepted and the last two get -1.
    QTest::newRow("qos 1") << 1 << QList<bool> { true, true, true, false, false };
    QTest::newRow("qos 2") << 2 << QList<bool> { true, true, true, false, false };
}

// Without the event loop running no acknowledgement is read, so the burst
// waits for the broker as it would for one that never answers.
void TestMqttClient::outgoingLimitBoundsWaitingPublications()
{
    QFETCH(int, qos);
    QFETCH(QList<bool>, accepted);
    MqttClientSettings settings = settingsFor(m_broker);
    settings.limits.setMaxOutgoingMessages(3);
    MqttClient client;
    QVERIFY(connectClient(client, settings));
    QSignalSpy completed(&client, &MqttClient::published);

    QList<bool> results;
    // There must be no event loop turn inside this loop. An acknowledgement read in between would
    // free a place and let a fourth publication in.
    for (int i = 0; i < accepted.size(); ++i)
        results << (client.publish(QStringLiteral("lumo/test/client/burst"), "x", qos, false) != -1);
    QCOMPARE(results, accepted);
    QCOMPARE(client.isOutgoingFull(), qos > 0);

    // Once the loop runs, the accepted publications complete: five at QoS 0, three at QoS 1 and 2.
    // After that nothing waits and there is room again.
    QTRY_COMPARE_WITH_TIMEOUT(completed.size(), int(accepted.count(true)), Timeout);
    QCOMPARE(client.outgoingWaiting(), 0);
    QVERIFY(client.publish(QStringLiteral("lumo/test/client/burst"), "x", qos, false) != -1);
}

void TestMqttClient::payloadLimitAndRetainFlag()
{
    const QString topic = QStringLiteral("lumo/test/client/limit");
    MqttPeer peer;
    QVERIFY(peer.connectToBroker(m_broker.host(), m_broker.port()));
    // Stored before the client subscribes, so the client gets it as a retained copy.
    QVERIFY(peer.publish(topic, "kept", 1, true));
    MqttClientSettings settings = settingsFor(m_broker);
    // "eleven byte" has 11 bytes and is dropped, "ten bytes!" has exactly 10 and passes, so the
    // limit itself is still allowed.
    settings.limits.setMaxPayloadBytes(10);
    MqttClient client;
    QVERIFY(connectClient(client, settings));
    QSignalSpy subscriptions(&client, &MqttClient::subscribed);
    QSignalSpy messages(&client, &MqttClient::messageReceived);
    QVERIFY(client.subscribe(topic, 0) != -1);
    QTRY_VERIFY_WITH_TIMEOUT(!subscriptions.isEmpty(), Timeout);

    // The oversized message goes first. When the second one has arrived, the first would have
    // arrived before it.
    QVERIFY(peer.publish(topic, "eleven byte", 1));
    QVERIFY(peer.publish(topic, "ten bytes!", 1));
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, Timeout);
    settle();
    QCOMPARE(messages.size(), 2);
    // The retained copy on subscribing, then the live message of the limit.
    QCOMPARE(messages.at(0).at(0).toByteArray(), QByteArray("kept"));
    QCOMPARE(messages.at(0).at(2).toBool(), true);
    QCOMPARE(messages.at(1).at(0).toByteArray(), QByteArray("ten bytes!"));
    QCOMPARE(messages.at(1).at(2).toBool(), false);
    // An empty retained payload deletes the stored message, so the shared broker keeps nothing on
    // this topic.
    QVERIFY(peer.publish(topic, QByteArray(), 1, true));
}

// With the event loop running all the while: the acknowledgements never come,
// and the messages waiting for them stop at the limit instead of piling up.
void TestMqttClient::brokerThatNeverAcknowledgesFillsTheLimit()
{
    LoopbackServer broker(serveMute);
    QVERIFY(broker.port() != 0);
    MqttClientSettings settings;
    settings.hostName = QStringLiteral("127.0.0.1");
    settings.port = broker.port();
    settings.keepAliveSeconds = 5; // libmosquitto's least
    settings.limits.setMaxOutgoingMessages(4);
    MqttClient client;
    QVERIFY(connectClient(client, settings));
    QSignalSpy pings(&client, &MqttClient::pingResponseReceived);

    QList<bool> accepted;
    for (int i = 0; i < 6; ++i) {
        accepted << (client.publish(QStringLiteral("lumo/test/client/mute"), QByteArray(1000, 'c'), 2, false) != -1);
        // Runs the event loop between publications. The refusals at the end therefore come from
        // missing acknowledgements, unlike in outgoingLimitBoundsWaitingPublications, where
        // nothing could be read.
        settle();
    }
    QCOMPARE(accepted, (QList<bool> { true, true, true, true, false, false }));
    // A ping answer shows that the connection still works both ways while the four publications
    // stay unacknowledged.
    QTRY_VERIFY_WITH_TIMEOUT(!pings.isEmpty(), Timeout);
    QCOMPARE(client.state(), MqttClient::Connected);
    QCOMPARE(client.outgoingWaiting(), 4);
    // QoS 0 is refused too: the broker is still owed the others.
    QCOMPARE(client.publish(QStringLiteral("lumo/test/client/mute"), "x", 0, false), -1);
    client.disconnectFromHost();
}

QTEST_GUILESS_MAIN(TestMqttClient)
#include "tst_mqtt_client.moc"
