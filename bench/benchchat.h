#ifndef BENCHCHAT_H
#define BENCHCHAT_H

#include "mqttprotocol.h"
#include "mqttsender.h"
#include "mqttvocabulary.h"
#include "sdkmsg.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// A group chat from the classroom device whose envelope is `size` bytes
// long. Built as text around a marker, so that the caller holds the payload
// once.
inline QByteArray deviceChatOfSize(qint64 size)
{
    const QString marker = QStringLiteral("@@TEXT@@");
    const QJsonObject data { { QStringLiteral("roomid"), QStringLiteral("bench_video") },
                             { QStringLiteral("msg"),
                               QString::fromUtf8(Sdk::Msg(QStringLiteral("s1"), QString(), 1, marker).toJson()) } };
    MqttProtocol envelope(LumoMqtt::Type::Chat, LumoMqtt::Action::ReceiveGroup,
                          LumoMqtt::Sender(QStringLiteral("arm-1"), 0, QString(), QString()).toJson(),
                          QJsonDocument(data).toJson(QJsonDocument::Compact));
    envelope.setSource(LumoMqtt::Source::Arm);
    const QByteArray shell = envelope.toString();
    const int at = shell.indexOf(marker.toUtf8());
    QByteArray payload;
    payload.reserve(int(size));
    payload.append(shell.left(at));
    payload.append(QByteArray(int(size - (shell.size() - marker.size())), 'x'));
    payload.append(shell.mid(at + marker.size()));
    return payload;
}

#endif
