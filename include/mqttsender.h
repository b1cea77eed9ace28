#ifndef MQTTSENDER_H
#define MQTTSENDER_H

#include "lumosdk_global.h"

#include <QString>

#include <string>

namespace LumoMqtt {

// Who sent a device-path envelope. Travels inside the envelope as compact
// JSON text: {"uuid":..., "role":..., "name":..., "avatar":...}.
class LUMOSDK_EXPORT Sender
{
public:
    Sender();
    Sender(const QString &uuid, int role, const QString &name, const QString &viaUrl);
    Sender(const Sender &other);
    Sender &operator=(const Sender &other);
    ~Sender();

    // Senders are the same person when their user ids match.
    bool operator==(const Sender &other) const;
    bool operator!=(const Sender &other) const;

    // Unparseable text gives a default sender.
    static Sender fromJson(const std::string &json);
    static Sender fromJson(const QString &json);
    QString toJson() const;

    QString uuid() const;
    int role() const;
    QString name() const;
    QString viaUrl() const;

    void setUuid(const QString &uuid);
    void setRole(int role);
    void setName(const QString &name);
    void setViaUrl(const QString &viaUrl);

private:
    QString m_uuid;
    int m_role = 0;
    QString m_name;
    QString m_viaUrl; // "avatar" on the wire
};

} // namespace LumoMqtt

#endif
