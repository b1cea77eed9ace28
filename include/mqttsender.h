#ifndef MQTTSENDER_H
#define MQTTSENDER_H

#include "lumosdk_global.h"

#include <QString>

#include <string>

QT_FORWARD_DECLARE_CLASS(QDebug)

namespace LumoMqtt {

/**
 * Who sent a device-path envelope. Travels inside the envelope as compact
 * JSON text: {"uuid":..., "role":..., "name":..., "avatar":...}. The SDK
 * fills it from UserSession::self() (user id, role, name, picture), or for
 * the handshake from the logged-in user's id with role 0.
 *
 * A plain copyable value; use it from any thread.
 */
class LUMOSDK_EXPORT Sender
{
public:
    /** Empty texts and role 0. */
    Sender();
    /**
     * A sender with every field.
     * @param uuid the sender's user id.
     * @param role the sender's role (Sdk::User::role()).
     * @param name the display name.
     * @param viaUrl the picture address ("avatar" on the wire).
     */
    Sender(const QString &uuid, int role, const QString &name, const QString &viaUrl);
    /** Copies every field. */
    Sender(const Sender &other);
    /** Copies every field. */
    Sender &operator=(const Sender &other);
    ~Sender();

    /** Senders are the same person when their user ids match; the other fields are not compared. */
    bool operator==(const Sender &other) const;
    /** The negation of operator==(). */
    bool operator!=(const Sender &other) const;

    /** Reads the JSON text; unparseable text gives a default sender. */
    static Sender fromJson(const std::string &json);
    /** Reads the JSON text; unparseable text gives a default sender. */
    static Sender fromJson(const QString &json);
    /** The compact JSON text. */
    QString toJson() const;

    /** The sender's user id ("uuid"). */
    QString uuid() const;
    /** The sender's role ("role"); 0 by default. */
    int role() const;
    /** The display name ("name"). */
    QString name() const;
    /** The picture address ("avatar"). */
    QString viaUrl() const;

    /** Replaces the user id. */
    void setUuid(const QString &uuid);
    /** Replaces the role. */
    void setRole(int role);
    /** Replaces the display name. */
    void setName(const QString &name);
    /** Replaces the picture address. */
    void setViaUrl(const QString &viaUrl);

private:
    QString m_uuid;
    int m_role = 0;
    QString m_name;
    QString m_viaUrl; // "avatar" on the wire
};

/** Writes the sender to a debug stream: uuid, name, role and picture. */
LUMOSDK_EXPORT QDebug operator<<(QDebug debug, const Sender &sender);

} // namespace LumoMqtt

#endif
