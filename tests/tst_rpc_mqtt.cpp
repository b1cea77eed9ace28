// RPCs from the classroom device: envelopes published by a second client on
// a private broker reach the SDK's MqttSession and, through the dispatcher,
// the subscribers. Receive-user RPCs pass whatever their room, receive-group
// RPCs only for the current room, and nothing from another user's topic.
#include "logcapture.h"
#include "loginsession.h"
#include "testbroker.h"
#include "mqttpeer.h"
#include "mqttprotocol.h"
#include "mqttsender.h"
#include "mqttsession.h"
#include "mqtttopics.h"
#include "mqttvocabulary.h"
#include "rpcdispatcher.h"
#include "sdkrpc.h"
#include "sdksession.h"
#include "sdkuser.h"
#include "usersession.h"

#include <loopback/loopbackcontrol.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace lb = rtc::loopback;
using LumoMqtt::Topics::UserTopic;

namespace {

// The user the SDK is logged in as, and the receiver written into each RPC that rpcText() builds.
const QString selfId = QStringLiteral("rpc-self");
// A second user whose signal topic the SDK also subscribes to. Messages there count as foreign
// until followsTheCurrentUser() switches to this id.
const QString otherId = QStringLiteral("rpc-other");
// The cases subscribe to types 0 and 5 to 8, so a probe does not reach their subscribers.
const int ProbeType = 900;

// Keeps its records without a lock, since the subscribers live on the test's thread and are read
// from there.
class Subscriber : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE void onRpc(const Sdk::Rpc &rpc) { received.append(rpc); }

    QList<Sdk::Rpc> received;
};

QString signalTopic(const QString &userId)
{
    return LumoMqtt::Topics::userTopic(UserTopic::Signal, userId);
}

// A device envelope carrying an RPC; a null room id leaves "roomid" out.
QByteArray rpcEnvelope(const QString &type, const QString &action, const QString &roomId, const QString &rpcText)
{
    QJsonObject data;
    // Tests for null and not for empty: an empty but non-null id would still be written as a
    // "roomid" member.
    if (!roomId.isNull())
        data.insert(QStringLiteral("roomid"), roomId);
    // The RPC goes in as a string and not as a nested object, so its quotes and backslashes are
    // escaped inside the data.
    data.insert(QStringLiteral("rpc"), rpcText);
    const LumoMqtt::Sender device(QStringLiteral("arm-1"), 0, QStringLiteral("device"), QString());
    MqttProtocol envelope(type, action, device.toJson(), QJsonDocument(data).toJson(QJsonDocument::Compact));
    envelope.setSource(QString(LumoMqtt::Source::Arm));
    return envelope.toString();
}

QString rpcText(int type, const QString &payload = QStringLiteral("{}"))
{
    // Serialised by Sdk::Rpc itself, so the cases do not spell out the wire format. Sender and
    // receiver are fixed, and deliversByActionAndRoom() checks for these values.
    return QString::fromUtf8(Sdk::Rpc(type, QStringLiteral("teacher"), selfId, payload).toJson());
}

} // namespace

class TestRpcMqtt : public QObject
{
    Q_OBJECT

private:
    // Publishes a receive-user probe after the message under test, on the
    // same topic and with the same quality of service: the broker keeps
    // their order, so once the probe is delivered the earlier message has
    // been dealt with.
    bool settle()
    {
        const int before = m_probe.received.size();
        // Sent as receive-user without a room because such an RPC passes in any room. A
        // receive-group probe would depend on the current room and could be dropped itself.
        if (!m_peer.publish(signalTopic(selfId),
                            rpcEnvelope(QString(LumoMqtt::Type::Rpc), QString(LumoMqtt::Action::ReceiveUser), QString(),
                                        rpcText(ProbeType)),
                            1))
            return false;
        return QTest::qWaitFor([&] { return m_probe.received.size() > before; }, 10000);
    }

    // The quality of service is fixed at 1 to match the probe in settle(), which relies on the two
    // being equal.
    bool publish(const QString &topic, const QByteArray &payload) { return m_peer.publish(topic, payload, 1); }

    // Subscribes the SDK's connection and waits until messages on the topic
    // come back through it.
    bool subscribeSdk(const QString &topic)
    {
        MqttSession::getInstance()->subscribeTopic(topic);
        QSignalSpy received(MqttSession::getInstance(), SIGNAL(receiveMsg(QString,QByteArray)));
        // The ping is published again on each poll, because one that reaches the broker before the
        // subscription is in force is not passed on. The publish result is ignored for the same
        // reason: the next poll tries again.
        return QTest::qWaitFor(
            [&] {
                m_peer.publish(topic, QByteArrayLiteral("ping"), 1);
                for (const QList<QVariant> &args : received) {
                    // The spy records messages from every topic the SDK receives, so a late ping
                    // on the topic subscribed before must not pass for this one.
                    if (args.at(0).toString() == topic)
                        return true;
                }
                return false;
            },
            10000);
    }

    // Members are destroyed in reverse order, so the broker, declared first, outlasts the peer
    // that is connected to it.
    TestBroker m_broker;
    MqttPeer m_peer;
    Subscriber m_probe;

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before anything is started. A skip in initTestCase() makes Qt Test skip the cases
        // as well, so none runs without a broker.
        SKIP_WITHOUT_TEST_BROKER();
        QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
        lb::reset();
        lb::setMode(lb::Mode::Test);
        SdkSession::initSdk(QStringLiteral("test"), 0);
        SdkSession::getInstance()->setMqttQos(TestBroker::publishQos());

        Sdk::User self;
        self.setUserId(selfId);
        // The user and the room are set before any message is sent, because the dispatcher filters
        // by both: the user decides which topic counts, the room which receive-group RPCs pass.
        UserSession::getInstance()->setUser(self);
        LoginSession::getInstance()->joinRoom(QStringLiteral("room1"), self.toJson(), QString());
        // Joining "room1" makes the current id "room1_video". The table below depends on this: a
        // receive-group RPC for plain "room1" is not delivered.
        QCOMPARE(LoginSession::getInstance()->roomId(), QStringLiteral("room1_video"));

        RpcDispatcher::init();
        RpcDispatcher::subscribe(ProbeType, &m_probe, "onRpc");

        // Created before the connect call so that no state change is missed. The wait looks at the
        // last state, since others may be reported on the way.
        QSignalSpy state(MqttSession::getInstance(), SIGNAL(stateChanged(int)));
        MqttSession::getInstance()->connectMqtt(m_broker.host(), m_broker.port(), QStringLiteral("sdk-rpc"),
                                                QString(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!state.isEmpty() && state.last().at(0).toInt() == 2, 10000);
        QVERIFY(m_peer.connectToBroker(m_broker.host(), m_broker.port()));
        QVERIFY(subscribeSdk(signalTopic(selfId)));
        // The foreign topic is subscribed too, so that its messages do reach the SDK and it is the
        // dispatcher that has to leave them out.
        QVERIFY(subscribeSdk(signalTopic(otherId)));
    }

    void deliversByActionAndRoom_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("roomId"); // null: no "roomid" member
        QTest::addColumn<int>("deliveries");

        const QString user(LumoMqtt::Action::ReceiveUser);
        const QString group(LumoMqtt::Action::ReceiveGroup);
        QTest::newRow("receive-user, current room") << user << QStringLiteral("room1_video") << 1;
        QTest::newRow("receive-user, other room") << user << QStringLiteral("room2_video") << 1;
        QTest::newRow("receive-user, no room") << user << QString() << 1;
        QTest::newRow("receive-group, current room") << group << QStringLiteral("room1_video") << 1;
        QTest::newRow("receive-group, unsuffixed room") << group << QStringLiteral("room1") << 0;
        QTest::newRow("receive-group, other room") << group << QStringLiteral("room2_video") << 0;
        QTest::newRow("receive-group, no room") << group << QString() << 0;
        // The two send rows match the accepted ones in type, topic and room, so the action alone
        // is what keeps them from being delivered.
        QTest::newRow("own send-user echo") << QString(LumoMqtt::Action::SendUser) << QStringLiteral("room1_video")
                                            << 0;
        QTest::newRow("own send-group echo") << QString(LumoMqtt::Action::SendGroup) << QStringLiteral("room1_video")
                                             << 0;
    }

    void deliversByActionAndRoom()
    {
        QFETCH(QString, action);
        QFETCH(QString, roomId);
        QFETCH(int, deliveries);

        Subscriber s;
        RpcDispatcher::subscribe(5, &s, "onRpc");
        QVERIFY(publish(signalTopic(selfId),
                        rpcEnvelope(QString(LumoMqtt::Type::Rpc), action, roomId,
                                    rpcText(5, QStringLiteral("{\"page\":3}")))));
        QVERIFY(settle());
        // Unsubscribes before the checks, because a failing QCOMPARE returns from the case and
        // would leave an entry for a subscriber on the stack.
        RpcDispatcher::unsubscribe(5, &s, nullptr);

        QCOMPARE(s.received.size(), deliveries);
        // Rows that expect no delivery stop here, as first() must not be called on an empty list.
        if (deliveries) {
            const Sdk::Rpc rpc = s.received.first();
            QCOMPARE(rpc.type(), 5);
            QCOMPARE(rpc.sender(), QStringLiteral("teacher"));
            QCOMPARE(rpc.receiver(), selfId);
            QCOMPARE(rpc.value(QStringLiteral("page")).toInt(), 3);
        }
    }

    // A payload of 64 KiB and more is read in place, through the escapes of
    // both levels; it delivers as a short one does.
    void readsALongRpcInPlace_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("roomId");
        QTest::addColumn<int>("deliveries");

        QTest::newRow("receive-user") << QString(LumoMqtt::Action::ReceiveUser) << QString() << 1;
        QTest::newRow("receive-group, current room")
            << QString(LumoMqtt::Action::ReceiveGroup) << QStringLiteral("room1_video") << 1;
        // Shows that the room rule holds for long payloads as well.
        QTest::newRow("receive-group, other room")
            << QString(LumoMqtt::Action::ReceiveGroup) << QStringLiteral("room2_video") << 0;
    }

    void readsALongRpcInPlace()
    {
        QFETCH(QString, action);
        QFETCH(QString, roomId);
        QFETCH(int, deliveries);

        // Mixes characters that JSON must escape with ones of two, three and four bytes in UTF-8.
        // One copy is 24 bytes, so 4000 copies make 96000 bytes even before escaping, well above
        // 65536.
        const QString text = QStringLiteral("\"q\" \\ \n h\u00e9llo \u20ac \U0001F600 ").repeated(4000);
        const QString payload = QString::fromUtf8(
            QJsonDocument(QJsonObject { { QStringLiteral("page"), 3 }, { QStringLiteral("text"), text } })
                .toJson(QJsonDocument::Compact));
        Subscriber s;
        RpcDispatcher::subscribe(5, &s, "onRpc");
        const QByteArray envelope = rpcEnvelope(QString(LumoMqtt::Type::Rpc), action, roomId, rpcText(5, payload));
        // Guards the case itself: with a shorter text the envelope would fall below the limit and
        // the reading in place would go untested.
        QVERIFY(envelope.size() > 64 * 1024);
        QVERIFY(publish(signalTopic(selfId), envelope));
        QVERIFY(settle());
        RpcDispatcher::unsubscribe(5, &s, nullptr);

        QCOMPARE(s.received.size(), deliveries);
        if (deliveries) {
            // Compares the payload as text first and then a decoded member, so both a lost escape
            // and a damaged character would show.
            QCOMPARE(s.received.first().data(), payload);
            QCOMPARE(s.received.first().value(QStringLiteral("text")).toString(), text);
        }
    }

    // A device may send its text with the terminating zero, or a buffer with
    // bytes after it: the payload is read up to the first zero byte.
    void readsThePayloadUpToAZeroByte_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("deliveries");

        // The lengths are given because a QByteArray made from a literal alone would stop at the
        // zero and be empty.
        QTest::newRow("terminating zero") << QByteArray() << QByteArray("\0", 1) << 1;
        // Six bytes: the zero and five characters of an unfinished object. Reading past the zero
        // would leave text that is not valid JSON.
        QTest::newRow("zero, then more bytes") << QByteArray() << QByteArray("\0{\"x\":", 6) << 1;
        // Nothing stands before the zero, so no envelope is left to read and nothing is delivered,
        // not even a record of type 0.
        QTest::newRow("leading zero") << QByteArray("\0", 1) << QByteArray() << 0;
    }

    void readsThePayloadUpToAZeroByte()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(int, deliveries);

        Subscriber s;
        RpcDispatcher::subscribe(5, &s, "onRpc");
        const QByteArray envelope = rpcEnvelope(QString(LumoMqtt::Type::Rpc), QString(LumoMqtt::Action::ReceiveUser),
                                                QString(), rpcText(5, QStringLiteral("{\"page\":3}")));
        QVERIFY(publish(signalTopic(selfId), before + envelope + after));
        QVERIFY(settle());
        RpcDispatcher::unsubscribe(5, &s, nullptr);

        QCOMPARE(s.received.size(), deliveries);
        if (deliveries)
            QCOMPARE(s.received.first().value(QStringLiteral("page")).toInt(), 3);
    }

    void logsReceivedUserRpc()
    {
        LogCapture log;
        // The probe is itself a receive-user RPC, so settling once produces the one line expected:
        // type 900 followed by the quoted "arm".
        QVERIFY(settle());
        const QStringList lines = log.linesStartingWith(QStringLiteral("rrrrrrrrrrrreive"));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first(), QStringLiteral("rrrrrrrrrrrreive %1 \"arm\"").arg(ProbeType));
    }

    void ignoresOtherTypes()
    {
        Subscriber s;
        RpcDispatcher::subscribe(6, &s, "onRpc");
        // Topic and action are those of an RPC that would be delivered, so the envelope type is
        // the sole reason to drop it.
        QVERIFY(publish(signalTopic(selfId), rpcEnvelope(QString(LumoMqtt::Type::Chat),
                                                         QString(LumoMqtt::Action::ReceiveUser), QString(), rpcText(6))));
        // Besides delivering nothing, a payload that is not JSON must not disturb the session: the
        // probe sent after it still has to arrive.
        QVERIFY(publish(signalTopic(selfId), QByteArrayLiteral("not json")));
        QVERIFY(settle());
        RpcDispatcher::unsubscribe(6, &s, nullptr);
        QCOMPARE(s.received.size(), 0);
    }

    void ignoresAnotherUsersSignalTopic()
    {
        Subscriber s;
        RpcDispatcher::subscribe(7, &s, "onRpc");
        QSignalSpy received(MqttSession::getInstance(), SIGNAL(receiveMsg(QString,QByteArray)));
        QVERIFY(publish(signalTopic(otherId), rpcEnvelope(QString(LumoMqtt::Type::Rpc),
                                                          QString(LumoMqtt::Action::ReceiveUser), QString(), rpcText(7))));
        QVERIFY(settle());
        RpcDispatcher::unsubscribe(7, &s, nullptr);
        // The SDK did receive it, and the dispatcher left it alone.
        QVERIFY(std::any_of(received.begin(), received.end(),
                            [](const QList<QVariant> &args) { return args.at(0).toString() == signalTopic(otherId); }));
        QCOMPARE(s.received.size(), 0);
    }

    void deliversUnparseableRpcAsTypeZero()
    {
        Subscriber s;
        RpcDispatcher::subscribe(0, &s, "onRpc");
        // The envelope is well formed and just the RPC text inside cannot be parsed. Such a
        // message is still delivered, as type 0 with an empty sender, so a subscriber to type 0
        // sees it.
        QVERIFY(publish(signalTopic(selfId), rpcEnvelope(QString(LumoMqtt::Type::Rpc),
                                                         QString(LumoMqtt::Action::ReceiveUser), QString(),
                                                         QStringLiteral("no rpc here"))));
        QVERIFY(settle());
        RpcDispatcher::unsubscribe(0, &s, nullptr);
        QCOMPARE(s.received.size(), 1);
        QCOMPARE(s.received.first().type(), 0);
        QVERIFY(s.received.first().sender().isEmpty());
    }

    void followsTheCurrentUser()
    {
        // After self becomes another user, the first user's topic is foreign.
        Sdk::User other;
        other.setUserId(otherId);
        // Kept so that the session can be put back: settle() and the topic rule depend on the
        // current user.
        const Sdk::User previous = UserSession::getInstance()->self();
        UserSession::getInstance()->setUser(other);

        Subscriber s;
        RpcDispatcher::subscribe(8, &s, "onRpc");
        QVERIFY(publish(signalTopic(selfId), rpcEnvelope(QString(LumoMqtt::Type::Rpc),
                                                         QString(LumoMqtt::Action::ReceiveUser), QString(), rpcText(8))));
        QVERIFY(publish(signalTopic(otherId), rpcEnvelope(QString(LumoMqtt::Type::Rpc),
                                                          QString(LumoMqtt::Action::ReceiveUser), QString(), rpcText(8))));
        // settle() cannot be used yet, because its probe goes to the first user's topic, which is
        // foreign at this point. The case waits for the record from the new user's topic instead.
        QTRY_COMPARE_WITH_TIMEOUT(s.received.size(), 1, 10000);
        UserSession::getInstance()->setUser(previous);
        QVERIFY(settle());
        RpcDispatcher::unsubscribe(8, &s, nullptr);
        // Checked again after settling: had the message on the foreign topic been delivered as
        // well, the count would be 2.
        QCOMPARE(s.received.size(), 1);
    }

    // Removes the probe's subscription while the probe still exists, then closes the peer and the
    // SDK connection before the broker member is destroyed.
    void cleanupTestCase()
    {
        RpcDispatcher::unsubscribe(ProbeType, &m_probe, nullptr);
        m_peer.disconnectFromBroker();
        MqttSession::getInstance()->disconnectMqtt();
    }
};

QTEST_GUILESS_MAIN(TestRpcMqtt)

#include "tst_rpc_mqtt.moc"
