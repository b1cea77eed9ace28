#ifndef SDKUSER_H
#define SDKUSER_H

#include "lumosdk_global.h"

#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <string>

namespace Sdk {

// One participant of a classroom. Its JSON text is the form in which the
// record travels between all clients of the platform, so the keys and
// types written by toJson() are a wire format. Identity is the user id.
class LUMOSDK_EXPORT User
{
public:
    User();
    User(const QString &userId, int role, const QString &userName,
         bool video, bool audio, bool videoMute, bool audioMute,
         bool privilege, bool hand, bool stage);

    QString userId() const;
    void setUserId(const QString &userId);
    int role() const;
    void setRole(int role);
    QString headImg() const;
    void setHeadImg(const QString &headImg);
    QString userName() const;
    void setUserName(const QString &userName);
    bool video() const;
    void setVideo(bool video);
    bool audio() const;
    void setAudio(bool audio);
    bool videoMute() const;
    void muteVideo(bool mute);
    bool audioMute() const;
    void muteAudio(bool mute);
    bool privilege() const;
    void setPrivilege(bool privilege);
    bool hand() const;
    void setHand(bool hand);
    bool stage() const;
    void setStage(bool stage);
    // The login the record came from; never part of the JSON or map forms.
    QString loginId() const;
    void setLoginId(const QString &loginId);

    // Equal exactly when the user ids are equal.
    bool operator==(const User &other) const;
    bool operator!=(const User &other) const;

    QString toJson() const;
    static User fromJson(const QString &json);
    static User fromJson(const std::string &json);

    QVariantMap toVariantMap() const;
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

} // namespace Sdk

Q_DECLARE_METATYPE(Sdk::User)

#endif
