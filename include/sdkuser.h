#ifndef SDKUSER_H
#define SDKUSER_H

#include "lumosdk_global.h"

#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <string>

QT_FORWARD_DECLARE_CLASS(QDebug)

namespace Sdk {

/**
 * One participant of a classroom. Its JSON text is the form in which the
 * record travels between all clients of the platform (room joins, the
 * engine's member events, device-path messages), so the keys and types
 * written by toJson() are a wire format:
 * {"userId", "role" (decimal text), "name", "headImg", "video", "audio",
 * "muteVideo", "muteAudio", "privilege", "hand", "stage"}. Identity is the
 * user id.
 *
 * A plain copyable value; use it from any thread. The flags are independent
 * and never normalised; privilege, hand and stage are carried for the
 * application and not interpreted by the SDK.
 */
class LUMOSDK_EXPORT User
{
public:
    /** Empty texts, every flag false, role 0. */
    User();
    /**
     * A record with its main fields; picture and login id stay empty.
     * @param userId the user's id.
     * @param role the role code; 1 marks the master of the room.
     * @param userName the display name.
     * @param video the camera is on.
     * @param audio the microphone is on.
     * @param videoMute the camera is muted.
     * @param audioMute the microphone is muted.
     * @param privilege classroom flag.
     * @param hand classroom flag (hand raised).
     * @param stage classroom flag (on stage).
     */
    User(const QString &userId, int role, const QString &userName,
         bool video, bool audio, bool videoMute, bool audioMute,
         bool privilege, bool hand, bool stage);

    /** The user's id, the record's identity. */
    QString userId() const;
    /** Replaces the user id. */
    void setUserId(const QString &userId);
    /** The role code: 1 is the master of the room (UserSession::isMaster()); other values are carried unchanged. */
    int role() const;
    /** Replaces the role. */
    void setRole(int role);
    /** The user's picture reference; the device path sends it as the sender's "avatar". */
    QString headImg() const;
    /** Replaces the picture reference. */
    void setHeadImg(const QString &headImg);
    /** The display name. */
    QString userName() const;
    /** Replaces the display name. */
    void setUserName(const QString &userName);
    /** The camera is on. */
    bool video() const;
    /** Sets whether the camera is on. */
    void setVideo(bool video);
    /** The microphone is on. */
    bool audio() const;
    /** Sets whether the microphone is on. */
    void setAudio(bool audio);
    /** The camera is muted. */
    bool videoMute() const;
    /** Sets whether the camera is muted. */
    void muteVideo(bool mute);
    /** The microphone is muted. */
    bool audioMute() const;
    /** Sets whether the microphone is muted. */
    void muteAudio(bool mute);
    /** Classroom flag, carried for the application. */
    bool privilege() const;
    /** Sets the privilege flag. */
    void setPrivilege(bool privilege);
    /** Classroom flag (hand raised), carried for the application. */
    bool hand() const;
    /** Sets the hand flag. */
    void setHand(bool hand);
    /** Classroom flag (on stage), carried for the application. */
    bool stage() const;
    /** Sets the stage flag. */
    void setStage(bool stage);
    /**
     * The login the record came from, filled by the roster from the engine's
     * events (empty on the device path); never part of the JSON or map forms.
     */
    QString loginId() const;
    /** Replaces the login id. */
    void setLoginId(const QString &loginId);

    /** Equal exactly when the user ids are equal. */
    bool operator==(const User &other) const;
    /** The negation of operator==(). */
    bool operator!=(const User &other) const;

    /** The compact JSON text (the wire format above). */
    QString toJson() const;
    /** Reads the JSON text; unparseable text gives a record with an empty user id. */
    static User fromJson(const QString &json);
    /** Reads UTF-8 JSON text; as fromJson(const QString &). */
    static User fromJson(const std::string &json);

    /** The JSON members as a variant map (no login id). */
    QVariantMap toVariantMap() const;
    /** Reads a map of the JSON members; missing members keep their defaults. */
    static User fromVariantMap(const QVariantMap &map);

private:
    QString m_userId;
    int m_role = 0;
    QString m_headImg;
    QString m_userName;
    bool m_video = false;
    bool m_audio = false;
    bool m_videoMute = false;
    bool m_audioMute = false;
    bool m_privilege = false;
    bool m_hand = false;
    bool m_stage = false;
    QString m_loginId;
};

/** Writes the record to a debug stream: its id, name, role, the flags that are set, its login. */
LUMOSDK_EXPORT QDebug operator<<(QDebug debug, const User &user);

} // namespace Sdk

Q_DECLARE_METATYPE(Sdk::User)

#endif
