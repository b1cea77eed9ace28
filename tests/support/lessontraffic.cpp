/*
 * Plays the device's half of a lesson: the traffic is published over the device's MQTT peer and
 * checked where it comes out, at the signals of the console's sessions. logInOnDevicePath() comes
 * first, since run() needs a logged-in own user and the RPC subscription that fills the shared
 * counter. The QTest macros only leave the function they stand in, so a caller has to ask
 * QTest::currentTestFailed() before going on.
 */
#include "lessontraffic.h"

#include "mqttpeer.h"

#include <mqttprotocol.h>
#include <mqttsender.h>
#include <mqttsession.h>
#include <mqtttopics.h>
#include <mqttvocabulary.h>
#include <loginsession.h>
#include <msgsession.h>
#include <rpcdispatcher.h>
#include <sdksession.h>
#include <sdkmsg.h>
#include <sdkrpc.h>
#include <usersession.h>

#include <loopback/loopbackcontrol.h>
#include <rtc/rtcmediacallback.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using LumoMqtt::Topics::UserTopic;

// Only the payload is kept, one entry per delivery, so a duplicate shows as a second element in
// run()'s comparison.
void LessonRpcs::onRpc(const Sdk::Rpc &rpc)
{
    received << rpc.data();
}

// The peer and the counter are held by reference, so both have to outlive this object.
LessonTraffic::LessonTraffic(const QString &selfId, const QString &currentRoom, MqttPeer &device,
                             LessonRpcs &counter)
    : m_selfId(selfId)
    , m_room(currentRoom)
    , m_device(device)
    , m_counter(counter)
{
}

void LessonTraffic::logInOnDevicePath(const QString &selfId, LessonRpcs &rpcs)
{
    namespace lb = rtc::loopback;
    SdkSession::initSdk(QString(), 0);
    lb::setMode(lb::Mode::Test);
    SdkSession::getInstance()->setUseArm(true);
    RpcDispatcher::init();
    // The handler is given by name: renaming onRpc() needs the same change in this string, which
    // the compiler does not check.
    RpcDispatcher::subscribe(RpcType, &rpcs, "onRpc");

    // The spy must exist before the login answer is posted, or the signal could pass unheard.
    QSignalSpy loggedIn(LoginSession::getInstance(), &LoginSession::loginResult);
    rtc::LoginUserInfo record;
    record.userId = selfId.toStdString();
    record.loginId = "L-" + record.userId;
    QVERIFY(lb::postAndWait([record](rtc::RtcMediaCallback &cb) { cb.onLoginCallBack(true, "", record); }));
    QTRY_COMPARE(loggedIn.count(), 1);
    UserSession::getInstance()->setUser(person(selfId, 1));
}

Sdk::User LessonTraffic::person(const QString &id, int role)
{
    return Sdk::User(id, role, QStringLiteral("Name of ") + id, true, true, false, false, false, false, false);
}

QByteArray LessonTraffic::deviceEnvelope(const QString &type, const QString &action, const QJsonObject &data)
{
    MqttProtocol message(type, action, LumoMqtt::Sender(QStringLiteral("arm-1"), 0, QString(), QString()).toJson(),
                         QJsonDocument(data).toJson(QJsonDocument::Compact));
    message.setSource(LumoMqtt::Source::Arm);
    return message.toString();
}

// A recovery subscribes the console's topics anew just before it is
// reported, and the broker may see the device's next messages before those
// subscriptions. The broker takes a client's packets in order: a message the
// console sends now reaches the device only once the subscriptions hold.
void LessonTraffic::waitForConsoleSubscriptions()
{
    const QString topic = QStringLiteral("lesson-traffic/") + m_selfId;
    QVERIFY(m_device.subscribe(topic));
    // Payloads already heard on this topic count too, so the wait is for one more: with 2 heard,
    // it is for the third.
    const int heard = m_device.payloads(topic).size();
    QCOMPARE(MqttSession::getInstance()->pushMessage(topic, QByteArrayLiteral("in step"), 0, false), 0);
    QVERIFY(m_device.waitForMessage(topic, 10000, heard + 1));
}

void LessonTraffic::run(const QString &tag)
{
    waitForConsoleSubscriptions();
    if (QTest::currentTestFailed())
        return;
    UserSession *users = UserSession::getInstance();
    QSignalSpy listed(users, &UserSession::userList);
    QSignalSpy in(users, &UserSession::userIn);
    QSignalSpy chats(MsgSession::getInstance(), &MsgSession::roomChatMsg);
    QSignalSpy counts(users, &UserSession::userNumChanged);
    // The spies are new in each run, but the counter is shared with earlier ones and has to be
    // emptied.
    m_counter.received.clear();

    const QString status = LumoMqtt::Topics::userTopic(UserTopic::Status, m_selfId);
    const QString signal = LumoMqtt::Topics::userTopic(UserTopic::Signal, m_selfId);
    // The tag keeps rounds apart: "a" gives student-a, student-a-late, the text "chat a" and the
    // RPC {"round":"a"}, so a user left from a round with another tag cannot satisfy the checks at
    // the end.
    const QString student = QStringLiteral("student-") + tag;
    QVERIFY(m_device.publish(status, deviceEnvelope(LumoMqtt::Type::User, LumoMqtt::Action::List,
                                                    {{"roomid", m_room}, {"user", QJsonArray{person(student).toJson()}}})));
    QVERIFY(m_device.publish(status, deviceEnvelope(LumoMqtt::Type::User, LumoMqtt::Action::Join,
                                                    {{"roomid", m_room}, {"user", person(student + "-late").toJson()}})));
    // The chat and the RPC travel as JSON text inside a string member, whereas the users above are
    // nested objects.
    const Sdk::Msg chat(student, QString(), 1, QStringLiteral("chat ") + tag);
    QVERIFY(m_device.publish(signal, deviceEnvelope(LumoMqtt::Type::Chat, LumoMqtt::Action::ReceiveGroup,
                                                    {{"roomid", m_room}, {"msg", QString::fromUtf8(chat.toJson())}})));
    const Sdk::Rpc rpc(RpcType, student, m_room, QStringLiteral("{\"round\":\"%1\"}").arg(tag));
    QVERIFY(m_device.publish(signal, deviceEnvelope(LumoMqtt::Type::Rpc, LumoMqtt::Action::ReceiveGroup,
                                                    {{"roomid", m_room}, {"rpc", QString::fromUtf8(rpc.toJson())}})));
    // The last message of the lesson's traffic: once it is here, every
    // duplicate of the earlier ones would be too.
    QVERIFY(m_device.publish(status, deviceEnvelope(LumoMqtt::Type::User, LumoMqtt::Action::Number,
                                                    {{"roomid", m_room}, {"count", 2}})));
    QTRY_COMPARE_WITH_TIMEOUT(counts.count(), 1, 10000);

    QCOMPARE(listed.count(), 1);
    QCOMPARE(in.count(), 1);
    QCOMPARE(chats.count(), 1);
    QCOMPARE(chats.at(0).at(1).value<Sdk::Msg>().content(), chat.content());
    QCOMPARE(m_counter.received, QStringList{rpc.data()});
    QVERIFY(users->contains(student));
    QVERIFY(users->contains(student + "-late"));
}
