#ifndef BENCHDEVICE_H
#define BENCHDEVICE_H

#include "benchloop.h"
#include "loginsession.h"
#include "mqttsession.h"
#include "msgsession.h"
#include "sdksession.h"
#include "sdkuser.h"
#include "usersession.h"

#include <loopback/loopbackcontrol.h>

#include <QString>
#include <QStringList>

#include <cstdio>

// The SDK as a device-path client: user `userId` in room `room`, the engine
// in test mode so that it answers nothing and everything goes over the
// broker. Connects the session and subscribes the user's signal topic and
// `topics`; returns once the broker has taken them.
inline bool connectDeviceSdk(const QString &host, int port, const QString &userId, const QString &userName,
                             const QString &room, const QStringList &topics = QStringList())
{
    namespace lb = rtc::loopback;
    lb::reset();
    lb::setMode(lb::Mode::Test);
    lb::setCallLogEnabled(false);
    SdkSession::getInstance()->setUseArm(true);
    Sdk::User self(userId, 1, userName, false, false, false, false, false, false, false);
    UserSession::getInstance()->setUser(self);
    LoginSession::getInstance()->joinRoom(room, QStringLiteral("{}"), QString());
    MsgSession::getInstance();

    MqttSession *mqtt = MqttSession::getInstance();
    int state = 0;
    const QMetaObject::Connection stateWatch =
        QObject::connect(mqtt, &MqttSession::stateChanged, [&](int s) { state = s; });
    mqtt->connectMqtt(host, port, QString(), QString(), QString());
    const bool connected = runUntil([&] { return state == 2; }, 10000);
    QObject::disconnect(stateWatch);
    if (!connected) {
        std::fprintf(stderr, "the SDK did not connect\n");
        return false;
    }

    // A probe the session sends itself comes back once the broker has the
    // subscriptions before it.
    const QString probe = QStringLiteral("bench/probe");
    bool probed = false;
    const QMetaObject::Connection probeWatch = QObject::connect(
        mqtt, &MqttSession::receiveMsg, [&](const QString &topic, const QByteArray &) { probed |= topic == probe; });
    mqtt->subscribeTopic(QStringLiteral("lumo/remote/signal/") + userId);
    for (const QString &topic : topics)
        mqtt->subscribeTopic(topic);
    mqtt->subscribeTopic(probe);
    mqtt->pushMessage(probe, "probe", MqttSession::QOS_HIGH, false);
    const bool subscribed = runUntil([&] { return probed; }, 10000);
    QObject::disconnect(probeWatch);
    if (!subscribed)
        std::fprintf(stderr, "the SDK's subscriptions did not take effect\n");
    return subscribed;
}

#endif
