/*
 * Holds a user record and converts it to and from JSON and a variant map. One template writes both
 * forms and another reads them, so a new member has to be added to the two together. JSON input,
 * whether Qt text or a std::string, ends in userFromUtf8, which tries a quick reader first and
 * falls back to a full parse. The login id travels in neither form and has to be set separately.
 */
#include "sdkuser.h"

#include "compactjson.h"
#include "nestedrecords.h"
#include "plainuserjson.h"
#include "userkeys.h"
#include "utf8json.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QVariant>

namespace {

namespace Key = LumoSdk::UserKey;

// The JSON object and the variant map hold the same members; only their
// value types differ (QJsonValue, QVariant).
template <typename Members>
Members membersOf(const Sdk::User &user)
{
    Members members;
    members.insert(Key::UserId, user.userId());
    // Role 1 is written as the text "1", because userFrom reads the role with toString(), which
    // gives empty text for a JSON number.
    members.insert(Key::Role, QString::number(user.role()));
    members.insert(Key::Name, user.userName());
    members.insert(Key::Video, user.video());
    members.insert(Key::Audio, user.audio());
    members.insert(Key::MuteVideo, user.videoMute());
    members.insert(Key::MuteAudio, user.audioMute());
    members.insert(Key::Privilege, user.privilege());
    members.insert(Key::Hand, user.hand());
    members.insert(Key::Stage, user.stage());
    members.insert(Key::HeadImg, user.headImg());
    return members;
}

// Each form converts by its own value type's rules: a JSON value of another
// type reads as empty or false, a variant converts as QVariant does. The role
// travels as decimal text; anything else reads as 0.
template <typename Members>
Sdk::User userFrom(const Members &members)
{
    // The same member can read differently by form. A role stored as the number 1 gives 1 from a
    // variant map but 0 from a JSON object; a flag stored as the text "true" gives true from the
    // map but false from the object.
    Sdk::User user(members.value(Key::UserId).toString(),
                   members.value(Key::Role).toString().toInt(nullptr, 10),
                   members.value(Key::Name).toString(),
                   members.value(Key::Video).toBool(),
                   members.value(Key::Audio).toBool(),
                   members.value(Key::MuteVideo).toBool(),
                   members.value(Key::MuteAudio).toBool(),
                   members.value(Key::Privilege).toBool(),
                   members.value(Key::Hand).toBool(),
                   members.value(Key::Stage).toBool());
    // The constructor has no parameter for the head image, so it is set afterwards.
    user.setHeadImg(members.value(Key::HeadImg).toString());
    return user;
}

} // namespace

namespace LumoSdk {

// Reads UTF-8 bytes, in one pass where the record has its plain shape, as
// their decoded text reads.
Sdk::User userFromUtf8(const QByteArray &json)
{
    Sdk::User user;
    // A member added to userFrom has to be known to this reader too, or the same record would read
    // differently by the path it takes.
    if (LumoSdk::readPlainUserJson(json.constData(), json.size(), &user))
        return user;
    QJsonParseError error;
    const QJsonDocument document = LumoMqtt::jsonOfUtf8(json, &error);
    // Valid JSON that is not an object, such as [], gives an empty object here and so a record
    // with empty texts, role 0 and the flags false.
    return error.error == QJsonParseError::NoError ? userFrom(document.object()) : user;
}

} // namespace LumoSdk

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
// Muting leaves m_video as it was. UserSession::cameraState weighs the two flags, so a camera can
// be on and muted at once.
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

// Identity is the user id alone, so two logins of one account compare equal; code that must tell
// them apart compares loginId() as well.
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
    return LumoSdk::userFromUtf8(json.toUtf8());
}

// The engine's text is parsed as it comes, without a copy; only malformed
// UTF-8 is decoded first, into its replacement characters, as the text
// overload reads it.
User User::fromJson(const std::string &json)
{
    // fromRawData borrows the string's buffer and does not own it, so json has to stay alive and
    // unchanged until the parse is done, and the array must not be kept beyond it.
    return LumoSdk::userFromUtf8(QByteArray::fromRawData(json.data(), int(json.size())));
}

QVariantMap User::toVariantMap() const
{
    // The role is decimal text here too, not an int, as the map comes from the same template as
    // the JSON.
    return membersOf<QVariantMap>(*this);
}

User User::fromVariantMap(const QVariantMap &map)
{
    return userFrom(map);
}

} // namespace Sdk

namespace Sdk {

QDebug operator<<(QDebug debug, const User &user)
{
    const QDebugStateSaver saver(debug);
    debug.nospace() << "Sdk::User(" << user.userId() << ", " << user.userName() << ", role " << user.role();
    // Only the flags that are set are named, so a record with video alone prints as
    // Sdk::User("u1", "n", role 1, video).
    const std::pair<bool, const char *> flags[] = {
        {user.video(), "video"}, {user.audio(), "audio"}, {user.videoMute(), "videoMute"},
        {user.audioMute(), "audioMute"}, {user.privilege(), "privilege"}, {user.hand(), "hand"},
        {user.stage(), "stage"},
    };
    for (const auto &flag : flags) {
        if (flag.first)
            debug << ", " << flag.second;
    }
    if (!user.headImg().isEmpty())
        debug << ", headImg " << user.headImg();
    if (!user.loginId().isEmpty())
        debug << ", login " << user.loginId();
    debug << ')';
    return debug;
}

} // namespace Sdk
