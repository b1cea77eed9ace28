/*
 * Three slots on the login session turn its signals into the watch's own, steered by shared flags.
 * A search status of -1 either opens an interruption, while the broker session is reconnecting, or
 * ends the watch as a loss. The room-end slot reads the flags set there, so it stays silent about
 * a room end that follows either case.
 */
#include "devicewatch.h"

#include <loginsession.h>
#include <mqttsession.h>

DeviceWatch::DeviceWatch(QObject *parent)
    : QObject(parent)
{
    LoginSession *login = LoginSession::getInstance();
    connect(login, &LoginSession::findMqttArmRS, this, [this](int status, const QString &, const QString &) {
        if (!m_armed || status != -1)
            return;
        // The watch stays armed here, because armRoomRecovered has yet to decide between recovered
        // and lost.
        if (MqttSession::getInstance()->isReconnecting()) {
            m_interrupted = true;
            Q_EMIT interrupted();
            return;
        }
        m_lost = true;
        m_armed = false;
        Q_EMIT lost(QStringLiteral("lost the classroom device: the broker connection ended"));
    });
    connect(login, &LoginSession::armLeaveRoomResult, this,
            [this](const QString &roomId, bool, const QString &reason) {
                // After a loss the SDK ends the device room as well; that
                // was reported already.
                if (!m_armed || m_lost || m_interrupted)
                    return;
                Q_EMIT classEnded(roomId, reason);
            });
    connect(login, &LoginSession::armRoomRecovered, this,
            [this](const QString &roomId, bool result, const QString &reason) {
                if (!m_armed || !m_interrupted)
                    return;
                // Clearing the flag lets a later room end or a second interruption be reported
                // again.
                m_interrupted = false;
                if (result) {
                    Q_EMIT recovered(roomId);
                    return;
                }
                m_lost = true;
                m_armed = false;
                Q_EMIT lost(QStringLiteral("the class did not come back after the broker connection ended: %1")
                              .arg(reason));
            });
}
