/*
 * Builds the records and envelopes of a device lesson and drives the singleton sessions through
 * login, device search and room entry. Each of these steps has to succeed before the next begins,
 * and each result arrives as a signal while the event loop runs.
 */
#include "devicelesson.h"

#include <loginsession.h>
#include <mqttprotocol.h>
#include <mqttsender.h>
#include <mqttvocabulary.h>
#include <usersession.h>

#include <loopback/loopbackcontrol.h>
#include <rtc/rtcmediacallback.h>

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace DeviceLesson {

Sdk::User person(const QString &id, int role)
{
    return Sdk::User(id, role, QStringLiteral("Name of ") + id, true, true, false, false, false, false, false);
}

QByteArray armEnvelope(const QString &type, const QString &action, const QJsonObject &data)
{
    MqttProtocol message(type, action, LumoMqtt::Sender(QStringLiteral("arm-1"), 0, QString(), QString()).toJson(),
                         QJsonDocument(data).toJson(QJsonDocument::Compact));
    message.setSource(LumoMqtt::Source::Arm);
    return message.toString();
}

bool joinAsTeacher(const QString &selfId, const QString &room, const QString &host)
{
    const int timeoutMs = 10000;
    LoginSession *login = LoginSession::getInstance();
    // Each spy is created before the call that triggers its signal, since an emission that came
    // earlier would go unrecorded and the wait would run into its timeout.
    QSignalSpy loggedIn(login, &LoginSession::loginResult);
    rtc::LoginUserInfo record;
    record.userId = selfId.toStdString();
    record.loginId = "L-" + selfId.toStdString();
    if (!rtc::loopback::postAndWait([record](rtc::RtcMediaCallback &cb) { cb.onLoginCallBack(true, "", record); })
        || !QTest::qWaitFor([&] { return !loggedIn.isEmpty(); }, timeoutMs))
        return false;
    UserSession::getInstance()->setUser(person(selfId, 1));

    QSignalSpy found(login, &LoginSession::findMqttArmRS);
    login->findMqttArm(host);
    if (!QTest::qWaitFor([&] { return !found.isEmpty(); }, timeoutMs))
        return false;
    QSignalSpy joined(login, &LoginSession::joinRoomResult);
    login->joinMqttRoom(room, person(selfId, 1).toJson(), QVariantMap { { "teachername", "T" } });
    // A joinRoomResult signal alone is not success: its second argument tells whether the join was
    // accepted.
    return QTest::qWaitFor([&] { return !joined.isEmpty(); }, timeoutMs) && joined.first().at(1).toBool();
}

} // namespace DeviceLesson
