#include "devicewatch.h"

#include <loginsession.h>

DeviceWatch::DeviceWatch(QObject *parent)
    : QObject(parent)
{
    LoginSession *login = LoginSession::getInstance();
    connect(login, &LoginSession::findMqttArmRS, this, [this](int status, const QString &, const QString &) {
        if (!m_armed || status != -1)
            return;
        m_lost = true;
        m_armed = false;
        emit lost(QStringLiteral("lost the classroom device: the broker connection ended"));
    });
    connect(login, &LoginSession::armLeaveRoomResult, this,
            [this](const QString &roomId, bool, const QString &reason) {
                // After a loss the SDK ends the device room as well; that
                // was reported already.
                if (!m_armed || m_lost)
                    return;
                emit classEnded(roomId, reason);
            });
}
