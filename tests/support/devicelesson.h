#ifndef DEVICELESSON_H
#define DEVICELESSON_H

#include <sdkuser.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Steps of the tests that run a device lesson on a private broker.
namespace DeviceLesson {

// A participant record with a name derived from the id.
Sdk::User person(const QString &id, int role = 0);

// An envelope as the classroom device sends it (source "arm").
QByteArray armEnvelope(const QString &type, const QString &action, const QJsonObject &data);

// Logs selfId in through the loopback engine, finds the device on the
// broker at host and joins room as its teacher; true once the device has
// accepted. The engine must be in test mode and device mode on.
bool joinAsTeacher(const QString &selfId, const QString &room, const QString &host);

} // namespace DeviceLesson

#endif
