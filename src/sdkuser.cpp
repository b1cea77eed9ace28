#include "sdkuser.h"

#include "compactjson.h"
#include "plainuserjson.h"
#include "utf8json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QVariant>

namespace {

// Keys of the JSON and variant-map forms, shared with every other client.
const QString kUserId = QStringLiteral("userId");
const QString kRole = QStringLiteral("role");
const QString kName = QStringLiteral("name");
const QString kVideo = QStringLiteral("video");
const QString kAudio = QStringLiteral("audio");
const QString kMuteVideo = QStringLiteral("muteVideo");
const QString kMuteAudio = QStringLiteral("muteAudio");
const QString kPrivilege = QStringLiteral("privilege");
const QString kHand = QStringLiteral("hand");
const QString kStage = QStringLiteral("stage");
const QString kHeadImg = QStringLiteral("headImg");

// The JSON object and the variant map hold the same members; only their
// value types differ (QJsonValue, QVariant).
template <typename Members>
Members membersOf(const Sdk::User &user)
{
    Members members;
    members.insert(kUserId, user.userId());
    members.insert(kRole, QString::number(user.role()));
    members.insert(kName, user.userName());
    members.insert(kVideo, user.video());
    members.insert(kAudio, user.audio());
    members.insert(kMuteVideo, user.videoMute());
    members.insert(kMuteAudio, user.audioMute());
    members.insert(kPrivilege, user.privilege());
    members.insert(kHand, user.hand());
    members.insert(kStage, user.stage());
    members.insert(kHeadImg, user.headImg());
    return members;
}

// Each form converts by its own value type's rules: a JSON value of another
// type reads as empty or false, a variant converts as QVariant does. The role
// travels as decimal text; anything else reads as 0.
template <typename Members>
Sdk::User userFrom(const Members &members)
{
    Sdk::User user(members.value(kUserId).toString(),
                   members.value(kRole).toString().toInt(nullptr, 10),
                   members.value(kName).toString(),
                   members.value(kVideo).toBool(),
                   members.value(kAudio).toBool(),
                   members.value(kMuteVideo).toBool(),
                   members.value(kMuteAudio).toBool(),
                   members.value(kPrivilege).toBool(),
                   members.value(kHand).toBool(),
                   members.value(kStage).toBool());
    user.setHeadImg(members.value(kHeadImg).toString());
    return user;
}

// Reads UTF-8 bytes, in one pass where the record has its plain shape, as
// their decoded text reads.
Sdk::User userFromUtf8(const QByteArray &json)
{
    Sdk::User user;
    if (LumoSdk::readPlainUserJson(json.constData(), json.size(), &user))
        return user;
    QJsonParseError error;
    const QJsonDocument document = LumoMqtt::jsonOfUtf8(json, &error);
    return error.error == QJsonParseError::NoError ? userFrom(document.object()) : user;
}

} // namespace

namespace Sdk {

User::User() = default;

User::User(const QString &userId, int role, const QString &userName,
           bool video, bool audio, bool videoMute, bool audioMute,
           bool privilege, bool hand, bool stage)
    : m_userId(userId)
    , m_role(role)
    , m_userName(userName)
    , m_video(video)
    , m_audio(audio)
    , m_videoMute(videoMute)
    , m_audioMute(audioMute)
    , m_privilege(privilege)
    , m_hand(hand)
    , m_stage(stage)
{
}

QString User::userId() const { return m_userId; }
void User::setUserId(const QString &userId) { m_userId = userId; }
int User::role() const { return m_role; }
void User::setRole(int role) { m_role = role; }
QString User::headImg() const { return m_headImg; }
void User::setHeadImg(const QString &headImg) { m_headImg = headImg; }
QString User::userName() const { return m_userName; }
void User::setUserName(const QString &userName) { m_userName = userName; }
bool User::video() const { return m_video; }
void User::setVideo(bool video) { m_video = video; }
bool User::audio() const { return m_audio; }
void User::setAudio(bool audio) { m_audio = audio; }
bool User::videoMute() const { return m_videoMute; }
void User::muteVideo(bool mute) { m_videoMute = mute; }
bool User::audioMute() const { return m_audioMute; }
void User::muteAudio(bool mute) { m_audioMute = mute; }
bool User::privilege() const { return m_privilege; }
void User::setPrivilege(bool privilege) { m_privilege = privilege; }
bool User::hand() const { return m_hand; }
void User::setHand(bool hand) { m_hand = hand; }
bool User::stage() const { return m_stage; }
void User::setStage(bool stage) { m_stage = stage; }
QString User::loginId() const { return m_loginId; }
void User::setLoginId(const QString &loginId) { m_loginId = loginId; }

bool User::operator==(const User &other) const
{
    return m_userId == other.m_userId;
}

bool User::operator!=(const User &other) const
{
    return !(*this == other);
}

QString User::toJson() const
{
    const QJsonObject object = membersOf<QJsonObject>(*this);
    return QString::fromUtf8(LumoMqtt::compactJson(object));
}

User User::fromJson(const QString &json)
{
    return userFromUtf8(json.toUtf8());
}

// The engine's text is parsed as it comes, without a copy; only malformed
// UTF-8 is decoded first, into its replacement characters, as the text
// overload reads it.
User User::fromJson(const std::string &json)
{
    return userFromUtf8(QByteArray::fromRawData(json.data(), int(json.size())));
}

QVariantMap User::toVariantMap() const
{
    return membersOf<QVariantMap>(*this);
}

User User::fromVariantMap(const QVariantMap &map)
{
    return userFrom(map);
}

} // namespace Sdk
