#include "sdkuser.h"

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

// The role travels as decimal text; anything else reads as 0.
int roleFromText(const QString &text)
{
    return text.toInt(nullptr, 10);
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
    QJsonObject object;
    object.insert(kUserId, m_userId);
    object.insert(kRole, QString::number(m_role));
    object.insert(kName, m_userName);
    object.insert(kVideo, m_video);
    object.insert(kAudio, m_audio);
    object.insert(kMuteVideo, m_videoMute);
    object.insert(kMuteAudio, m_audioMute);
    object.insert(kPrivilege, m_privilege);
    object.insert(kHand, m_hand);
    object.insert(kStage, m_stage);
    object.insert(kHeadImg, m_headImg);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

User User::fromJson(const QString &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return User();

    const QJsonObject object = document.object();
    User user(object.value(kUserId).toString(),
              roleFromText(object.value(kRole).toString()),
              object.value(kName).toString(),
              object.value(kVideo).toBool(),
              object.value(kAudio).toBool(),
              object.value(kMuteVideo).toBool(),
              object.value(kMuteAudio).toBool(),
              object.value(kPrivilege).toBool(),
              object.value(kHand).toBool(),
              object.value(kStage).toBool());
    user.setHeadImg(object.value(kHeadImg).toString());
    return user;
}

User User::fromJson(const std::string &json)
{
    return fromJson(QString::fromStdString(json));
}

QVariantMap User::toVariantMap() const
{
    QVariantMap map;
    map.insert(kUserId, m_userId);
    map.insert(kRole, QString::number(m_role));
    map.insert(kName, m_userName);
    map.insert(kVideo, m_video);
    map.insert(kAudio, m_audio);
    map.insert(kMuteVideo, m_videoMute);
    map.insert(kMuteAudio, m_audioMute);
    map.insert(kPrivilege, m_privilege);
    map.insert(kHand, m_hand);
    map.insert(kStage, m_stage);
    map.insert(kHeadImg, m_headImg);
    return map;
}

User User::fromVariantMap(const QVariantMap &map)
{
    User user(map.value(kUserId).toString(),
              roleFromText(map.value(kRole).toString()),
              map.value(kName).toString(),
              map.value(kVideo).toBool(),
              map.value(kAudio).toBool(),
              map.value(kMuteVideo).toBool(),
              map.value(kMuteAudio).toBool(),
              map.value(kPrivilege).toBool(),
              map.value(kHand).toBool(),
              map.value(kStage).toBool());
    user.setHeadImg(map.value(kHeadImg).toString());
    return user;
}

} // namespace Sdk
