/*
 * Exercises the MQTT session singleton end to end against a mosquitto broker that the tests start
 * and stop themselves. Signal spies and a log capture are set up first, then the session is driven
 * through its public calls, and the recorded signals, log lines and messages are compared with
 * exact lists. Independent clients play the other side: they publish to the session, listen to
 * what it sends, or take over its client id. The session outlives the single test, so the per-test
 * hooks bring the broker back and end the connection, and tests that alter the SDK's settings undo
 * that through scope guards. Where a second signal would be an error, a test waits for the first,
 * lets things settle and only then counts.
 */
#include "logcapture.h"
#include "mosquittobroker.h"
#include "loginsession.h"
#include "mqttclient.h"
#include "mqttpeer.h"
#include "mqttsession.h"
#include "mqttsession_p.h"
#include "mqtttesting.h"
#include "mqttvocabulary.h"
#include "sdksession.h"

#include "../tools/common/mosquittolaunch.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using MqttTesting::intsOf;
using MqttTesting::settle;
using MqttTesting::subscribeAndProbe;
using MqttTesting::Timeout;

namespace {

// Where the application hears of a lost connection.
enum class LossHook { ErrorChanged, StateChanged, FindMqttArmRS };

} // namespace

// The broker and the session pointer are shared by all tests, which therefore start from a
// disconnected session and a running broker. A new test must create its spies after the connection
// setup whose signals it does not want to count.
class TestMqttSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void connectReportsStatesAfterReturning();
    void secondConnectKeepsFirstConfiguration();
    void unreachableBrokerFailsAfterReturning();
    void unresolvableHostFailsAfterReturning();
    void hostNameIsResolved();
    void receivesFullTopicAndExactPayload();
    void publishReachesAnotherClient_data();
    void publishReachesAnotherClient();
    void unsubscribedTopicIsNoLongerDelivered();
    void disconnectIsNoBreak();
    void brokerLossIsOneBreak();
    void brokerLossIsOneBreakWhateverHandlersDo_data();
    void brokerLossIsOneBreakWhateverHandlersDo();
    void cyclesDoNotDuplicateEmissions();
    void refusedWithoutConnection();
    void emptyTopicIsRefused();
    void willIsPublishedOnDrop();
    void privateSlotsActLikeHandlers();
    void settingsSetLaterGovernNextConnection();
    void packetLimitRefusesLocally_data();
    void packetLimitRefusesLocally();
    void inflightLimitKeepsQos2Messages_data();
    void inflightLimitKeepsQos2Messages();
    void repeatedEnvelopesDropped_data();
    void repeatedEnvelopesDropped();

private:
    bool connectSession(const QString &host = QString());

    MqttSession *m_session = nullptr;
    MosquittoBroker m_broker;
};

void TestMqttSession::initTestCase()
{
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
    m_session = MqttSession::getInstance();
}

// Runs before each data row too. The broker is started only if the previous test or row left it
// stopped, as brokerLossIsOneBreakWhateverHandlersDo() does.
void TestMqttSession::init()
{
    QVERIFY(m_broker.isRunning() || m_broker.start());
}

// QtTest also calls this after a failed check, which returns early from the test, so a connection
// left open there does not reach the next test. Settling lets the late notices of this
// disconnection arrive before new spies are listening.
void TestMqttSession::cleanup()
{
    m_session->disconnectMqtt();
    settle();
}

// An empty host stands for the shared broker's. The port is the shared broker's in either case, so
// tests that launch a broker of their own call MqttTesting::connectSession() directly.
bool TestMqttSession::connectSession(const QString &host)
{
    return MqttTesting::connectSession(m_session, host.isEmpty() ? m_broker.host() : host, m_broker.port());
}

void TestMqttSession::connectReportsStatesAfterReturning()
{
    LogCapture log;
    QSignalSpy states(m_session, &MqttSession::stateChanged);
    QSignalSpy breaks(m_session, &MqttSession::connectBreak);

    m_session->connectMqtt(m_broker.host(), m_broker.port(), QString(), QString(), QString());
    // No state may be signalled from inside connectMqtt(): a caller can finish its own setup
    // before the first notice comes from the event loop. isConnected() is nevertheless true at
    // once, so it covers the connecting phase as well.
    QVERIFY(states.isEmpty());
    QVERIFY(m_session->isConnected());
    QCOMPARE(log.count(QStringLiteral("connectMqtt")), 1);
    QCOMPARE(log.count(QStringLiteral("start connect mqtt")), 1);

    // State 1 is connecting, 2 connected and 0 disconnected. The whole list is compared, so a
    // repeated or additional state fails as well. The parentheses keep the macro from splitting
    // its arguments at the comma inside the braces.
    QTRY_COMPARE_WITH_TIMEOUT(intsOf(states), (QList<int> { 1, 2 }), Timeout);
    QVERIFY(m_session->isConnected());
    QVERIFY(log.contains(QStringLiteral("updateStateChange \"Connecting\"")));
    QVERIFY(log.contains(QStringLiteral("updateStateChange \"Connected\"")));
    QVERIFY(breaks.isEmpty());
}

void TestMqttSession::secondConnectKeepsFirstConfiguration()
{
    QVERIFY(connectSession());
    LogCapture log;
    QSignalSpy states(m_session, &MqttSession::stateChanged);

    // The target lies in a range reserved for documentation, where no broker answers. Had this
    // call replaced the configuration, the probe at the end could not succeed.
    m_session->connectMqtt(QStringLiteral("192.0.2.1"), 1, QString(), QString(), QString());
    const QStringList lines = log.linesStartingWith(QStringLiteral("mqtt already connected"));
    QCOMPARE(lines.size(), 1);
    // The log line names the host in use, which must be the first one and not the one just passed.
    QVERIFY(lines.first().contains(m_broker.host()));
    QCOMPARE(log.count(QStringLiteral("connectMqtt")), 0);

    // Still connected to the first broker.
    QVERIFY(subscribeAndProbe(m_session, QStringLiteral("lumo/test/session/second")));
    // The spy was created once the connection stood, so an empty list means that it was neither
    // dropped nor set up again.
    QVERIFY(states.isEmpty());
}

void TestMqttSession::unreachableBrokerFailsAfterReturning()
{
    LogCapture log;
    QSignalSpy states(m_session, &MqttSession::stateChanged);
    QSignalSpy errors(m_session, &MqttSession::errorChanged);
    QSignalSpy breaks(m_session, &MqttSession::connectBreak);

    // Stays in scope until the end of the test, and so outlasts the connection attempt made to its
    // port.
    const MosquittoLaunch::RefusingPort noBroker;
    m_session->connectMqtt(m_broker.host(), noBroker.port(), QString(), QString(), QString());
    // Even a failure that the system reports immediately has to wait for the event loop. Until
    // then the session counts as connected, just as in a successful attempt.
    QVERIFY(states.isEmpty());
    QVERIFY(errors.isEmpty());
    QVERIFY(breaks.isEmpty());
    QVERIFY(m_session->isConnected());

    // Waiting for a size of exactly 1 would succeed at the first break and miss a second one.
    // Hence the wait for any break, then the pause, then the count.
    QTRY_VERIFY_WITH_TIMEOUT(!breaks.isEmpty(), Timeout);
    settle();
    QCOMPARE(breaks.size(), 1);
    // The attempt goes from 1 straight back to 0; a 2 in between would claim a connection that
    // never existed.
    QCOMPARE(intsOf(states), (QList<int> { 1, 0 }));
    QCOMPARE(intsOf(errors), QList<int> { 256 });
    QVERIFY(!m_session->isConnected());
    const QStringList lines = log.linesStartingWith(QStringLiteral("beBrokerDisconnected"));
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().contains(QStringLiteral("TransportInvalid")));
}

void TestMqttSession::unresolvableHostFailsAfterReturning()
{
    QSignalSpy states(m_session, &MqttSession::stateChanged);
    QSignalSpy breaks(m_session, &MqttSession::connectBreak);

    // The top-level domain "invalid" is reserved and never resolves, so the failure arises in the
    // name lookup and not in the connection.
    m_session->connectMqtt(QStringLiteral("no-such-host.invalid"), m_broker.port(), QString(), QString(), QString());
    QVERIFY(states.isEmpty());

    // How long a failing lookup takes is up to the system's resolver, so this wait has its own
    // limit of 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!breaks.isEmpty(), 30000);
    settle();
    QCOMPARE(breaks.size(), 1);
    QCOMPARE(intsOf(states), (QList<int> { 1, 0 }));
    QVERIFY(!m_session->isConnected());
    // Both the error and its text must still be readable after the break, for an application that
    // asks only then.
    QCOMPARE(m_session->connectionError(), MqttSession::HostNotFound);
    QCOMPARE(m_session->errorString(), QStringLiteral("host not found: no-such-host.invalid:%1").arg(m_broker.port()));
}

void TestMqttSession::hostNameIsResolved()
{
    QSignalSpy states(m_session, &MqttSession::stateChanged);
    m_session->connectMqtt(QStringLiteral("localhost"), m_broker.port(), QString(), QString(), QString());
    // A name that resolves locally and quickly must not shorten the path either: the states still
    // come after the call has returned.
    QVERIFY(states.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(intsOf(states), (QList<int> { 1, 2 }), Timeout);
    QVERIFY(subscribeAndProbe(m_session, QStringLiteral("lumo/test/session/localhost")));
}

void TestMqttSession::receivesFullTopicAndExactPayload()
{
    QVERIFY(connectSession());
    // Built from the vocabulary's constants but compared below with a literal, so a change to
    // either constant shows up here. The leading slash is part of the topic and has to survive.
    const QString topic = QString(LumoMqtt::TopicPrefix::Status) + LumoMqtt::Type::Class;
    QVERIFY(subscribeAndProbe(m_session, topic));

    MqttPeer peer;
    QVERIFY(peer.connectToBroker(m_broker.host(), m_broker.port()));
    // Created after the probe, whose own message would otherwise be counted.
    QSignalSpy received(m_session, &MqttSession::receiveMsg);
    // The explicit length carries the data past the embedded zero; measured as a C string it would
    // end after the 10 bytes of JSON. The bytes 0xff and 0x01 are there to catch any conversion
    // through text on the way.
    const QByteArray payload("{\"a\":\"\xc3\xa9\"}\0\xff\x01 end", 15);
    QVERIFY(peer.publish(topic, payload, 1));

    QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), Timeout);
    settle();
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().at(0).toString(), QStringLiteral("/lumo/remote/status/class"));
    QCOMPARE(received.first().at(1).toByteArray(), payload);
}

void TestMqttSession::publishReachesAnotherClient_data()
{
    QTest::addColumn<bool>("retain");
    QTest::newRow("not retained") << false;
    QTest::newRow("retained") << true;
}

// The payload arrives unchanged, and the retain flag is the caller's: only a
// retained message also reaches a client that subscribes afterwards.
void TestMqttSession::publishReachesAnotherClient()
{
    QFETCH(bool, retain);
    QVERIFY(connectSession());
    MqttPeer peer;
    const QString topic = QStringLiteral("lumo/remote/signal/publish-peer");
    QVERIFY(peer.connectToBroker(m_broker.host(), m_broker.port()));
    // Has to come before the push, because the broker passes a message that is not retained only
    // to those subscribed at that moment.
    QVERIFY(peer.subscribe(topic));

    // 13 characters of text plus the two bytes 0x00 and 0x02 make 15; without the length the
    // constructor would stop at the zero.
    const QByteArray payload("exactly once \x00\x02", 15);
    m_session->pushMessage(topic, payload, MqttSession::QOS_HIGH, retain);
    QVERIFY(peer.waitForMessage(topic, Timeout));
    QCOMPARE(peer.payloads(topic), QList<QByteArray> { payload });

    // Retained messages come first after the subscription; the fence, with
    // the same quality of service, arrives after them.
    MqttPeer late;
    QVERIFY(late.connectToBroker(m_broker.host(), m_broker.port()));
    QVERIFY(late.subscribe(topic));
    QVERIFY(peer.publish(topic, "fence", 2));
    // With the retain flag the late client gets two messages, the stored one and the fence;
    // without it the fence alone.
    const QList<QByteArray> expected = retain ? QList<QByteArray> { payload, "fence" } : QList<QByteArray> { "fence" };
    QVERIFY(late.waitForMessage(topic, Timeout, expected.size()));
    settle();
    // Comparing the full list after the pause also rejects a stored message in the row that is not
    // retained, where the wait above ends at the first arrival.
    QCOMPARE(late.payloads(topic), expected);
    if (retain)
        QVERIFY(peer.publish(topic, QByteArray(), 0, true)); // clears the retained message
}

// The broker takes the session's packets in order: once a message published
// after the unsubscription has come back on a topic still subscribed, one
// published on the dropped topic before it would have come back too.
void TestMqttSession::unsubscribedTopicIsNoLongerDelivered()
{
    QVERIFY(connectSession());
    const QString dropped = QStringLiteral("lumo/test/session/dropped");
    const QString kept = QStringLiteral("lumo/test/session/kept");
    // Both subscriptions are proven to work first; otherwise silence on the dropped topic would
    // say nothing about unsubscribing.
    QVERIFY(subscribeAndProbe(m_session, dropped));
    QVERIFY(subscribeAndProbe(m_session, kept));
    QSignalSpy received(m_session, &MqttSession::receiveMsg);

    m_session->unsubscribeTopic(dropped);
    // The session sends both messages itself, over the connection that carried the unsubscription.
    // From another client they could overtake it, and the fence would prove nothing.
    m_session->pushMessage(dropped, "after", MqttSession::QOS_LOW, false);
    m_session->pushMessage(kept, "fence", MqttSession::QOS_LOW, false);
    QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), Timeout);
    settle();
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().at(0).toString(), kept);
}

void TestMqttSession::disconnectIsNoBreak()
{
    QVERIFY(connectSession());
    LogCapture log;
    QSignalSpy states(m_session, &MqttSession::stateChanged);
    QSignalSpy breaks(m_session, &MqttSession::connectBreak);

    m_session->disconnectMqtt();
    // isConnected() turns false within the call, while the state signal is waited for below.
    QVERIFY(!m_session->isConnected());
    QTRY_COMPARE_WITH_TIMEOUT(intsOf(states), QList<int> { 0 }, Timeout);
    settle();
    QVERIFY(breaks.isEmpty());
    // This log line belongs to a loss, so a requested disconnection must not write it, just as it
    // must not emit connectBreak.
    QCOMPARE(log.count(QStringLiteral("beBrokerDisconnected")), 0);
}

void TestMqttSession::brokerLossIsOneBreak()
{
    QVERIFY(connectSession());
    LogCapture log;
    QSignalSpy states(m_session, &MqttSession::stateChanged);
    QSignalSpy errors(m_session, &MqttSession::errorChanged);
    QSignalSpy breaks(m_session, &MqttSession::connectBreak);

    m_broker.stop();
    // Writes into the dead connection before the loss is noticed fail
    // quietly (no SIGPIPE, no second break).
    for (int i = 0; i < 3; ++i)
        m_session->pushMessage(QStringLiteral("lumo/test/session/lost"), "late", MqttSession::QOS_HIGH, false);
    QTRY_VERIFY_WITH_TIMEOUT(!breaks.isEmpty(), Timeout);
    settle();
    QCOMPARE(breaks.size(), 1);
    // The spies began after the connection was up, so the loss is all they hold: one state, one
    // error and one break, despite the three failed writes.
    QCOMPARE(intsOf(states), QList<int> { 0 });
    QCOMPARE(intsOf(errors), QList<int> { 256 });
    QVERIFY(!m_session->isConnected());
    QCOMPARE(log.count(QStringLiteral("beBrokerDisconnected")), 1);

    // No reconnection of its own; a new connectMqtt works once the broker is back.
    QVERIFY2(m_broker.restart(), qPrintable(m_broker.errorString()));
    QVERIFY(connectSession());
    // Neither the broker's return nor the new connection may add to the one break already counted.
    QCOMPARE(breaks.size(), 1);
}

void TestMqttSession::brokerLossIsOneBreakWhateverHandlersDo_data()
{
    // The enum travels as an int, which QtTest can store and fetch without a meta-type declaration
    // for it.
    QTest::addColumn<int>("hook");
    QTest::newRow("errorChanged") << int(LossHook::ErrorChanged);
    QTest::newRow("stateChanged") << int(LossHook::StateChanged);
    // LoginSession tells the application of the loss before the client's own
    // disconnected notice.
    QTest::newRow("findMqttArmRS") << int(LossHook::FindMqttArmRS);
}

// An application that ends the connection from its handler of the loss does
// not turn the broker's drop into a requested disconnection.
void TestMqttSession::brokerLossIsOneBreakWhateverHandlersDo()
{
    QFETCH(int, hook);
    QVERIFY(connectSession());
    LogCapture log;
    QSignalSpy breaks(m_session, &MqttSession::connectBreak);
    // Context object for the connections below. The two senders are singletons that outlive this
    // test, while the lambdas refer to its local variables; destroying this object on return,
    // early or not, removes the connections.
    QObject handlers;
    const auto endConnection = [this] { m_session->disconnectMqtt(); };
    switch (LossHook(hook)) {
    case LossHook::ErrorChanged:
        connect(m_session, &MqttSession::errorChanged, &handlers, endConnection);
        break;
    case LossHook::StateChanged:
        // The filter restricts the handler to the loss itself; other states pass without ending
        // the connection.
        connect(m_session, &MqttSession::stateChanged, &handlers, [&](int state) {
            if (state == 0)
                endConnection();
        });
        break;
    case LossHook::FindMqttArmRS:
        // Here the status -1 is the one taken as the loss.
        connect(LoginSession::getInstance(), &LoginSession::findMqttArmRS, &handlers, [&](int status) {
            if (status == -1)
                endConnection();
        });
        break;
    }

    // The broker stays down when the test returns; init() starts it again for the next row.
    m_broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!breaks.isEmpty(), Timeout);
    settle();
    // disconnectMqtt() runs while the loss is still being reported. It must neither swallow the
    // break, by marking the disconnection as requested, nor cause a second one.
    QCOMPARE(breaks.size(), 1);
    QCOMPARE(log.count(QStringLiteral("beBrokerDisconnected")), 1);
}

void TestMqttSession::cyclesDoNotDuplicateEmissions()
{
    QSignalSpy states(m_session, &MqttSession::stateChanged);
    // Nothing settles between a disconnection and the next connection, so the 0 of one cycle must
    // still be delivered ahead of the 1 of the next. Four cycles of three states give the twelve
    // entries compared below.
    for (int cycle = 0; cycle < 4; ++cycle) {
        QVERIFY(connectSession());
        m_session->disconnectMqtt();
    }
    settle();
    QCOMPARE(intsOf(states), (QList<int> { 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0 }));

    QVERIFY(connectSession());
    const QString topic = QStringLiteral("lumo/test/session/cycles");
    QVERIFY(subscribeAndProbe(m_session, topic));
    QSignalSpy received(m_session, &MqttSession::receiveMsg);
    MqttPeer peer;
    QVERIFY(peer.connectToBroker(m_broker.host(), m_broker.port()));
    QVERIFY(peer.publish(topic, "once", 2));
    QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), Timeout);
    settle();
    // This is the fifth connection of the test. If each one had hooked up the message handler
    // anew, the single message would be received five times.
    QCOMPARE(received.size(), 1);
}

void TestMqttSession::refusedWithoutConnection()
{
    LogCapture log;
    QSignalSpy received(m_session, &MqttSession::receiveMsg);
    QSignalSpy states(m_session, &MqttSession::stateChanged);
    QSignalSpy errors(m_session, &MqttSession::errorChanged);

    // cleanup() of the test before has ended the connection, so both calls meet a session that is
    // offline.
    m_session->pushMessage(QStringLiteral("lumo/test/session/offline"), "lost", MqttSession::QOS_HIGH, false);
    m_session->subscribeTopic(QStringLiteral("lumo/test/session/offline"));
    settle();

    const QStringList published = log.linesStartingWith(QStringLiteral("publish error:"));
    QCOMPARE(published.size(), 1);
    // The logged error is NoError because no connection attempt failed; there simply is no
    // connection.
    QVERIFY(published.first().contains(QStringLiteral("NoError")));
    QCOMPARE(log.count(QStringLiteral("Could not subscribe. Is there a valid connection?")), 1);
    QVERIFY(received.isEmpty());
    // Refusing a call is not a change of the connection, so it shows in the log but not through
    // the signals.
    QVERIFY(states.isEmpty());
    QVERIFY(errors.isEmpty());
}

void TestMqttSession::emptyTopicIsRefused()
{
    QVERIFY(connectSession());
    LogCapture log;
    m_session->pushMessage(QString(), "nowhere", MqttSession::QOS_HIGH, false);
    m_session->subscribeTopic(QString());
    QCOMPARE(log.count(QStringLiteral("refused publish on an empty topic")), 1);
    QCOMPARE(log.count(QStringLiteral("refused subscription to an empty topic")), 1);
    // The empty topic is turned away before the publish itself is tried; that attempt would log
    // this other line, as it does when offline.
    QCOMPARE(log.count(QStringLiteral("publish error:")), 0);
    // The connection is untouched.
    QVERIFY(subscribeAndProbe(m_session, QStringLiteral("lumo/test/session/empty")));
}

// A client that takes over the session's client id makes the broker drop the
// session's connection without a DISCONNECT, which publishes the will.
void TestMqttSession::willIsPublishedOnDrop()
{
    const QString willTopic = QStringLiteral("lumo/test/session/will");
    const QString clientId = QStringLiteral("lumo-test-will");
    MqttPeer watcher;
    QVERIFY(watcher.connectToBroker(m_broker.host(), m_broker.port()));
    // The watcher must be subscribed before the drop to see the will as it is published.
    QVERIFY(watcher.subscribe(willTopic));

    QSignalSpy breaks(m_session, &MqttSession::connectBreak);
    QSignalSpy states(m_session, &MqttSession::stateChanged);
    m_session->connectMqtt(m_broker.host(), m_broker.port(), clientId, willTopic, QStringLiteral("gone \u00e9"));
    QTRY_COMPARE_WITH_TIMEOUT(intsOf(states), (QList<int> { 1, 2 }), Timeout);

    LumoMqtt::MqttClient intruder;
    LumoMqtt::MqttClientSettings settings;
    settings.hostName = m_broker.host();
    settings.port = m_broker.port();
    // MQTT allows one connection for each client id, so the broker closes the older one when this
    // client connects.
    settings.clientId = clientId;
    intruder.setSettings(settings);
    intruder.connectToHost();

    QTRY_VERIFY_WITH_TIMEOUT(!breaks.isEmpty(), Timeout);
    QVERIFY(watcher.waitForMessage(willTopic, Timeout));
    // The non-ASCII letter checks that the will's text goes out as UTF-8.
    QCOMPARE(watcher.payloads(willTopic), QList<QByteArray> { QStringLiteral("gone \u00e9").toUtf8() });
    settle();
    // It stays at one because the session does not reconnect by itself. If it did, it and the
    // intruder would keep pushing each other out.
    QCOMPARE(breaks.size(), 1);

    // Retained: a later subscriber still gets it.
    MqttPeer late;
    QVERIFY(late.connectToBroker(m_broker.host(), m_broker.port()));
    QVERIFY(late.subscribe(willTopic));
    QVERIFY(late.waitForMessage(willTopic, Timeout));
    QVERIFY(watcher.publish(willTopic, QByteArray(), 0, true)); // clears the retained will
    intruder.disconnectFromHost();
}

// Works on a second private object that reports through the same session's signals but has no
// connection of its own. The slots are called by name, which fails if a name or parameter type
// changes. Caller and object share a thread, so the results can be checked right after each call.
void TestMqttSession::privateSlotsActLikeHandlers()
{
    LumoMqtt::MqttSessionPrivate d(m_session);
    LogCapture log;
    QSignalSpy received(m_session, &MqttSession::receiveMsg);
    QSignalSpy states(m_session, &MqttSession::stateChanged);
    QSignalSpy errors(m_session, &MqttSession::errorChanged);
    QSignalSpy breaks(m_session, &MqttSession::connectBreak);

    // The slot takes the payload first and the topic second, while receiveMsg carries the topic
    // first; swapping them would go unnoticed by the call but not by the comparisons below.
    QVERIFY(QMetaObject::invokeMethod(&d, "onMessageReceive", Q_ARG(QByteArray, "payload"),
                                      Q_ARG(QString, QStringLiteral("lumo/remote/signal/u1"))));
    QVERIFY(QMetaObject::invokeMethod(&d, "onStateChange", Q_ARG(int, 2)));
    QVERIFY(QMetaObject::invokeMethod(&d, "onErrorChange", Q_ARG(int, 256)));
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().at(0).toString(), QStringLiteral("lumo/remote/signal/u1"));
    QCOMPARE(received.first().at(1).toByteArray(), QByteArray("payload"));
    QCOMPARE(intsOf(states), QList<int> { 2 });
    QCOMPARE(intsOf(errors), QList<int> { 256 });
    // The client's own state is logged, not the notified one.
    QVERIFY(log.contains(QStringLiteral("updateStateChange \"Disconnected\"")));

    // The flag is set by hand to stand for an established connection whose end was not asked for,
    // which makes it a break.
    d.connected = true;
    QVERIFY(QMetaObject::invokeMethod(&d, "onDisconnected"));
    QVERIFY(!d.connected);
    QCOMPARE(breaks.size(), 1);
    QCOMPARE(log.count(QStringLiteral("beBrokerDisconnected")), 1);

    // The same end, but requested: the connection flag is cleared and no break is added, so the
    // count remains at the one from before. The slot leaves the request flag as it found it.
    d.connected = true;
    d.disconnectRequested = true;
    QVERIFY(QMetaObject::invokeMethod(&d, "onDisconnected"));
    QVERIFY(!d.connected);
    QVERIFY(d.disconnectRequested);
    QCOMPARE(breaks.size(), 1);
}

// SdkSession's setters hand their values down to the transport: set after
// the session exists, they govern its next connection (the payload limit
// that the client applies, the persistent session's client id).
void TestMqttSession::settingsSetLaterGovernNextConnection()
{
    SdkSession *sdk = SdkSession::getInstance();
    const QString clientId = QStringLiteral("lumo-test-settings-later");
    MqttLimits limits;
    limits.setMaxPayloadBytes(64);
    sdk->setMqttLimits(limits);
    sdk->setMqttPersistentSession(true);
    sdk->setMqttClientId(clientId);
    // The SDK session is a singleton, so its settings would carry over into later tests. The guard
    // also runs when a check returns early, and it puts back default values.
    const auto restore = qScopeGuard([sdk] {
        sdk->setMqttLimits(MqttLimits());
        sdk->setMqttPersistentSession(false);
        sdk->setMqttClientId(QString());
    });
    QVERIFY(connectSession());

    const QString topic = QStringLiteral("lumo/test/session/settings");
    QVERIFY(subscribeAndProbe(m_session, topic));
    QSignalSpy received(m_session, &MqttSession::receiveMsg);
    MqttPeer peer;
    QVERIFY(peer.connectToBroker(m_broker.host(), m_broker.port()));
    // The payload one byte over the limit goes first. Both come from the same peer on the same
    // topic, so once the 64 bytes have arrived, the 65 would have arrived before them.
    QVERIFY(peer.publish(topic, QByteArray(65, 'x'), 1));
    QVERIFY(peer.publish(topic, QByteArray(64, 'y'), 1));
    QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), Timeout);
    settle();
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().at(1).toByteArray(), QByteArray(64, 'y'));

    // The broker knows the session by the id set: a client taking that id
    // over ends the session's connection.
    QSignalSpy breaks(m_session, &MqttSession::connectBreak);
    LumoMqtt::MqttClient takeover;
    LumoMqtt::MqttClientSettings settings;
    settings.hostName = m_broker.host();
    settings.port = m_broker.port();
    settings.clientId = clientId;
    takeover.setSettings(settings);
    takeover.connectToHost();
    QTRY_COMPARE_WITH_TIMEOUT(breaks.size(), 1, Timeout);
    takeover.disconnectFromHost();
}

void TestMqttSession::packetLimitRefusesLocally_data()
{
    QTest::addColumn<int>("qos");
    QTest::addColumn<int>("overLimit"); // bytes of the packet beyond the broker's limit
    QTest::addColumn<bool>("limitSet");
    QTest::newRow("QoS 0 at the limit") << 0 << 0 << true;
    QTest::newRow("QoS 0, one byte over") << 0 << 1 << true;
    QTest::newRow("QoS 1 at the limit") << 1 << 0 << true;
    QTest::newRow("QoS 2, one byte over") << 2 << 1 << true;
    QTest::newRow("QoS 2, far over") << 2 << 5000 << true;
    QTest::newRow("no limit set: the broker drops the connection") << 1 << 100 << false;
}

// A broker with "max_packet_size" drops a client that sends a larger
// packet; with the same limit set, the SDK refuses that send itself, and
// what fits still arrives. The SDK counts the whole packet, as MQTT 5
// defines the size; mosquitto 2.0 counts less of the header, so the SDK's
// limit is the stricter one by a byte or two.
void TestMqttSession::packetLimitRefusesLocally()
{
    QFETCH(int, qos);
    QFETCH(int, overLimit);
    QFETCH(bool, limitSet);
    const int brokerLimit = 1024;
    // A separate broker with the limit in its configuration; the shared one keeps running without
    // it.
    MosquittoBroker strict({ QStringLiteral("max_packet_size %1").arg(brokerLimit) });
    QVERIFY2(strict.start(), qPrintable(strict.errorString()));
    SdkSession *sdk = SdkSession::getInstance();
    MqttLimits limits;
    if (limitSet)
        limits.setMaxOutgoingPacketBytes(brokerLimit);
    sdk->setMqttLimits(limits);
    const auto restore = qScopeGuard([sdk] { sdk->setMqttLimits(MqttLimits()); });
    QVERIFY(MqttTesting::connectSession(m_session, strict.host(), strict.port()));
    const QString topic = QStringLiteral("lumo/test/session/packet");
    MqttPeer peer;
    QVERIFY(peer.connectToBroker(strict.host(), strict.port()));
    QVERIFY(peer.subscribe(topic));
    QSignalSpy breaks(m_session, &MqttSession::connectBreak);

    // Header of 1 + 2 bytes (the remaining length needs two bytes here),
    // topic with its length, message id above QoS 0.
    const int payloadBytes = brokerLimit + overLimit - 3 - 2 - topic.size() - (qos > 0 ? 2 : 0);
    // The topic has 24 characters, so at the limit QoS 0 leaves 1024 - 3 - 2 - 24 = 995 bytes of
    // payload and QoS 1 leaves 993. One byte over at QoS 2 gives 994.
    const int result = m_session->pushMessage(topic, QByteArray(payloadBytes, 'p'), qos, false);
    const bool fits = overLimit <= 0;
    // The condition reads as "(fits or no limit set) ? 0 : error". Without a limit the call
    // reports success even for the oversized packet, because the broker objects only later.
    QCOMPARE(result, fits || !limitSet ? 0 : MqttSession::MESSAGE_TOO_LARGE);
    // The broker's reaction reaches the application as a break. The connection is gone then, so
    // the remaining checks do not apply.
    if (!limitSet) {
        QTRY_COMPARE_WITH_TIMEOUT(breaks.size(), 1, Timeout);
        return;
    }
    // Sent over the same connection, this shows that a local refusal leaves it usable.
    QVERIFY(m_session->pushMessage(topic, "after", qos, false) == 0);
    // A packet that fits makes two messages, a refused one leaves only "after". As the last in
    // both cases, it also shows that the order was kept.
    QVERIFY(peer.waitForMessage(topic, Timeout, fits ? 2 : 1));
    QCOMPARE(peer.messages().last().payload, QByteArray("after"));
    if (fits)
        QCOMPARE(peer.messages().first().payload.size(), payloadBytes);
    QVERIFY(breaks.isEmpty());
}

void TestMqttSession::inflightLimitKeepsQos2Messages_data()
{
    QTest::addColumn<bool>("limitSet");
    QTest::newRow("in-flight limit set to the broker's") << true;
    QTest::newRow("library default: the broker drops some") << false;
}

// mosquitto with "max_inflight_messages 1" drops a second QoS 2 message
// while one is in flight; at the broker's limit the SDK keeps the others
// back until the first is through, and every one arrives, in order.
void TestMqttSession::inflightLimitKeepsQos2Messages()
{
    QFETCH(bool, limitSet);
    MosquittoBroker strict({ QStringLiteral("max_inflight_messages 1") });
    QVERIFY2(strict.start(), qPrintable(strict.errorString()));
    SdkSession *sdk = SdkSession::getInstance();
    MqttLimits limits;
    if (limitSet)
        limits.setMaxInflightMessages(1);
    sdk->setMqttLimits(limits);
    const auto restore = qScopeGuard([sdk] { sdk->setMqttLimits(MqttLimits()); });
    QVERIFY(MqttTesting::connectSession(m_session, strict.host(), strict.port()));
    const QString topic = QStringLiteral("lumo/test/session/inflight");
    MqttPeer peer;
    QVERIFY(peer.connectToBroker(strict.host(), strict.port()));
    QVERIFY(peer.subscribe(topic));

    const int count = 10;
    // The loop does not wait for a handshake between messages, so they pile up at once. A result
    // of 0 is expected for each of them, including those the SDK has to hold back.
    for (int i = 0; i < count; ++i)
        QCOMPARE(m_session->pushMessage(topic, QByteArray::number(i), MqttSession::QOS_HIGH, false), 0);
    if (!limitSet) {
        // Missing messages give no signal to wait for, so the test allows a fixed second and then
        // expects fewer than ten.
        QTest::qWait(1000);
        QVERIFY2(peer.messages().size() < count, qPrintable(QString::number(peer.messages().size())));
        return;
    }
    QVERIFY(peer.waitForMessage(topic, Timeout, count));
    // The payloads are the numbers 0 to 9, so comparing by position checks completeness and order
    // together.
    for (int i = 0; i < count; ++i)
        QCOMPARE(peer.messages().at(i).payload, QByteArray::number(i));
}

void TestMqttSession::repeatedEnvelopesDropped_data()
{
    QTest::addColumn<bool>("persistent");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("delivered"); // of the same bytes sent twice

    const QByteArray envelope(R"({"id":"1766649600123","type":"chat","action":"receive_group","data":"{}"})");
    // Only this row meets all the conditions for dropping a repeat. Each of the following ones
    // changes a single condition (session kind, topic or payload) and must get both copies.
    QTest::newRow("persistent session, envelope") << true << "lumo/remote/signal/dedup-user" << envelope << 1;
    QTest::newRow("clean session, envelope") << false << "lumo/remote/signal/dedup-user" << envelope << 2;
    QTest::newRow("persistent session, board record") << true << "lumo/remote/board/arm/dedup-user" << envelope << 2;
    QTest::newRow("persistent session, not an envelope") << true << "lumo/remote/signal/dedup-user"
                                                         << QByteArray("plain") << 2;
    QTest::newRow("persistent session, outside the device topics") << true << "lumo/test/session/dedup" << envelope
                                                                   << 2;
}

// A persistent session subscribes at QoS 1, where the broker sends a message
// again whose acknowledgement a loss cut off: the same envelope twice is
// delivered once, while a new one (another id) still is.
void TestMqttSession::repeatedEnvelopesDropped()
{
    QFETCH(bool, persistent);
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(int, delivered);
    SdkSession *sdk = SdkSession::getInstance();
    sdk->setMqttPersistentSession(persistent);
    const auto restore = qScopeGuard([sdk] { sdk->setMqttPersistentSession(false); });
    QVERIFY(connectSession());
    QVERIFY(subscribeAndProbe(m_session, topic));
    QSignalSpy received(m_session, &MqttSession::receiveMsg);
    MqttPeer peer;
    QVERIFY(peer.connectToBroker(m_broker.host(), m_broker.port()));
    // Changes the end of the id from 123 to 124, which makes it a new envelope. The payload
    // "plain" contains no 123, so there the third message equals the first two.
    QByteArray other = payload;
    other.replace("123", "124");
    for (const QByteArray &bytes : { payload, payload, other })
        QVERIFY(peer.publish(topic, bytes, 1));

    // 1 + 1 = 2 where the repeat is dropped, 2 + 1 = 3 elsewhere.
    const int expected = delivered + 1; // and the other one
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), expected, Timeout);
    // The wait above ends as soon as the expected count is reached; this pause gives a surplus
    // copy time to appear.
    QTest::qWait(100);
    QCOMPARE(received.size(), expected);
    QCOMPARE(received.last().at(1).toByteArray(), other);
}

// The main function sets up a core application without a GUI: sockets and queued signals need its
// event loop, but no display is required. The include that follows brings in the meta-object code,
// needed because the class is declared in this source file.
QTEST_GUILESS_MAIN(TestMqttSession)
#include "tst_mqtt_session.moc"
