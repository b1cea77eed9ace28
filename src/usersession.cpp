/*
 * Keeps the roster of the current room and the local user's record, and reports changes as
 * signals. Events arrive on two paths: from the engine through the dispatcher, and as MQTT
 * messages on the local user's status topic. Room events for another room are dropped; the others
 * change the roster first and emit afterwards, so a receiver that queries the roster sees the new
 * state. self has to be set before MQTT messages arrive, since its id gives the topic they are
 * matched against. Updates go out through the engine or over MQTT, as the useArm switch says.
 */
#include "usersession.h"
#include "usersession_p.h"

#include "callwarnings.h"
#include "compactjson.h"
#include "devicereadings.h"
#include "engineaccess.h"
#include "envelopedata.h"
#include "loginsession.h"
#include "lumolog.h"
#include "mqttprotocol.h"
#include "mqttsender.h"
#include "mqttsession.h"
#include "mqttsession_p.h"
#include "mqtttopics.h"
#include "mqttvocabulary.h"
#include "nestedrecords.h"
#include "receivedmessage.h"
#include "recordconvert.h"
#include "rtcsipdispatcher.h"
#include "sdksession.h"
#include "usertopics.h"

#include <rtc/rtcmediasdk.h>

#include <algorithm>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QVariant>

using LumoMqtt::Topics::UserTopic;
namespace Key = LumoMqtt::Key;

namespace LumoSdk {

UserSessionPrivate::UserSessionPrivate(UserSession *q)
    : q_ptr(q)
{
    warnIfNoEventLoop("UserSession");
    RtcSipDispatcher *dispatcher = RtcSipDispatcher::getInstance();
    // Queued connections run the slots later in this object's thread, whichever thread the
    // dispatcher emits from, so that thread needs an event loop. The arguments are copied for the
    // trip, and their types must be registered with Qt under the names spelled here. A mistyped
    // signature in SIGNAL or SLOT still compiles and fails only when connect() runs.
    connect(dispatcher, SIGNAL(userNameNotify(rtc::UserNameSetNotify)),
            this, SLOT(onDealUserNameNotify(rtc::UserNameSetNotify)), Qt::QueuedConnection);
    connect(dispatcher, SIGNAL(userIn(QString,rtc::GroupUserInfo)),
            this, SLOT(onDealUserIn(QString,rtc::GroupUserInfo)), Qt::QueuedConnection);
    connect(dispatcher, SIGNAL(userOut(QString,rtc::GroupUserInfo)),
            this, SLOT(onDealUserOut(QString,rtc::GroupUserInfo)), Qt::QueuedConnection);
    connect(dispatcher, SIGNAL(userAbnormal(QString,rtc::GroupUserInfo)),
            this, SLOT(onDealUserAbnormal(QString,rtc::GroupUserInfo)), Qt::QueuedConnection);
    connect(dispatcher, SIGNAL(userUpdate(QString,rtc::GroupUserInfo)),
            this, SLOT(onDealUserUpdate(QString,rtc::GroupUserInfo)), Qt::QueuedConnection);
    connect(dispatcher, SIGNAL(userList(bool,QString,QString,std::list<rtc::GroupUserInfo>)),
            this, SLOT(onDealUserList(bool,QString,QString,std::list<rtc::GroupUserInfo>)),
            Qt::QueuedConnection);
    connect(dispatcher, SIGNAL(userNumChanged(QString,uint)),
            this, SLOT(onDealUserNumChange(QString,uint)), Qt::QueuedConnection);
    connect(dispatcher, SIGNAL(disconnect(int,QString)),
            this, SLOT(onDealDisconnect(int,QString)), Qt::QueuedConnection);
    connect(dispatcher, SIGNAL(reconectFailed(int,QString)),
            this, SLOT(onDealReconectFailed(int,QString)), Qt::QueuedConnection);
    // An automatic connection calls the slot at once when the signal is emitted in this object's
    // own thread, and queues it otherwise.
    connect(MqttSession::getInstance(), SIGNAL(receiveMsg(QString,QByteArray)),
            this, SLOT(onDealMqttMsg(QString,QByteArray)), Qt::AutoConnection);
}

bool UserSessionPrivate::isCurrentRoom(const QString &roomId)
{
    return roomId == LoginSession::getInstance()->roomId();
}

// Without a local user (self not set) no record is the local user's, so a
// record with an unreadable, empty id does not wipe the roster.
bool UserSessionPrivate::isSelf(const Sdk::User &user) const
{
    // User equality looks at the id alone, so another login of the local user's account counts as
    // self too.
    return !self.userId().isEmpty() && user == self;
}

void UserSessionPrivate::admit(const Sdk::User &user)
{
    // The local user's own arrival starts the roster afresh. With a and b listed and a as self, a
    // record for a leaves only a; the others come back through a list or their own arrivals.
    if (isSelf(user))
        users.clear();
    users.merge(user);
}

void UserSessionPrivate::onDealUserNameNotify(rtc::UserNameSetNotify respond)
{
    const QString loginId = QString::fromStdString(respond.loginId);
    // A rename of any other login is ignored, so self takes only the name set for the login this
    // client uses.
    if (loginId != LoginSession::getInstance()->loginId())
        return;
    const QString userName = QString::fromStdString(respond.userName);
    self.setUserName(userName);
    Q_EMIT q_ptr->userNameChanged(userName, loginId);
}

void UserSessionPrivate::onDealUserIn(QString roomId, const rtc::GroupUserInfo &userInfo)
{
    if (!isCurrentRoom(roomId))
        return;
    qCDebug(lcLumo) << "uuuuuuuuuserin" << QString::fromStdString(userInfo.extInfo);
    const Sdk::User user = userFromEngine(userInfo, true);
    admit(user);
    Q_EMIT q_ptr->userIn(user);
}

void UserSessionPrivate::onDealUserOut(QString roomId, const rtc::GroupUserInfo &userInfo)
{
    if (!isCurrentRoom(roomId))
        return;
    const QString localLoginId = LoginSession::getInstance()->loginId();
    qCDebug(lcLumo) << "uuuuuuuuuuuout" << QString::fromStdString(userInfo.extInfo) << localLoginId
                    << QString::fromStdString(userInfo.loginId);
    // Another login of the local user's own account left; this one stays.
    if (userInfo.loginId != localLoginId.toStdString() && userInfo.userId == self.userId().toStdString())
        return;
    const Sdk::User user = userFromEngine(userInfo, false);
    users.remove(user.userId());
    Q_EMIT q_ptr->userOut(user);
}

void UserSessionPrivate::onDealUserAbnormal(QString roomId, const rtc::GroupUserInfo &userInfo)
{
    if (!isCurrentRoom(roomId))
        return;
    qCDebug(lcLumo) << "uuuuuuuuuuuAbnormal" << QString::fromStdString(userInfo.extInfo)
                    << QString::fromStdString(userInfo.loginId) << QString::fromStdString(userInfo.field7);
    const Sdk::User user = userFromEngine(userInfo, true);
    // A user the roster does not know skips this block and is still reported. For a known user the
    // logins have to match first: if the entry came from L2, the loss of L1 neither removes it nor
    // emits.
    if (const Sdk::User *entry = users.find(user.userId())) {
        // The roster holds another login of this user, which is still there.
        if (entry->loginId() != user.loginId())
            return;
        users.remove(user.userId());
    }
    Q_EMIT q_ptr->userAbnormal(user);
}

void UserSessionPrivate::onDealUserUpdate(QString roomId, const rtc::GroupUserInfo &userInfo)
{
    if (!isCurrentRoom(roomId))
        return;
    const Sdk::User user = userFromEngine(userInfo, true);
    users.replace(user);
    Q_EMIT q_ptr->userUpdate(user);
}

void UserSessionPrivate::onDealUserList(bool result, QString error, QString roomId,
                                        const std::list<rtc::GroupUserInfo> &list)
{
    if (!isCurrentRoom(roomId))
        return;
    qCDebug(lcLumo) << "userlist===" << result << error << list.size();
    // A failed request leaves the roster as it was and reports only the error text.
    if (!result) {
        Q_EMIT q_ptr->userError(error);
        return;
    }
    QList<Sdk::User> records;
    records.reserve(int(list.size()));
    // An upper bound: members already in the roster need no new place.
    users.reserve(users.size() + int(list.size()));
    for (const rtc::GroupUserInfo &member : list) {
        Sdk::User user = userFromEngine(member, true);
        // The copy for the signal has to be taken before the record is moved into the roster,
        // since a moved-from user must not be read.
        records.append(user);
        users.merge(std::move(user));
    }
    Q_EMIT q_ptr->userList(records);
}

void UserSessionPrivate::onDealUserNumChange(QString roomId, uint num)
{
    qCDebug(lcLumo) << "usernumber" << roomId << num;
    if (isCurrentRoom(roomId))
        Q_EMIT q_ptr->userNumChanged(num);
}

void UserSessionPrivate::onDealDisconnect(int code, QString error)
{
    // The event names no room, so it is passed on without the room check.
    Q_EMIT q_ptr->signalDisconnect(code, error);
}

void UserSessionPrivate::onDealReconectFailed(int code, QString error)
{
    Q_EMIT q_ptr->reconectFailed(code, error);
}

namespace {

Sdk::User userMember(const LumoMqtt::EnvelopeData &data)
{
    // The user member is JSON text inside the data, so it takes a second parse of its own.
    return Sdk::User::fromJson(data.toString(Key::User));
}

// Bytes of UTF-8 lie between one and three per UTF-16 unit: only a text
// between limit / 3 and limit units long is encoded to tell.
bool fitsUtf8Bytes(const QString &text, int limit)
{
    // With a limit of 300, 301 units are refused and 100 units accepted without encoding. 200
    // units are encoded: plain ASCII takes 200 bytes and fits, while characters of three bytes
    // each take 600 and do not.
    if (text.size() > limit)
        return false;
    // Widened to 64 bits so that the product cannot overflow int.
    if (qint64(text.size()) * 3 <= limit)
        return true;
    return text.toUtf8().size() <= limit;
}

} // namespace

void UserSessionPrivate::onDealMqttMsg(QString topic, QByteArray msg)
{
    // The topic is checked first, so a message on another topic is left before its envelope is
    // looked at.
    if (!LumoMqtt::UserTopics::of(self.userId()).matches(topic, UserTopic::Status))
        return;
    LumoMqtt::ReceivedMessage &message = LumoMqtt::MqttSessionPrivate::delivered(topic, msg);
    qCDebug(lcLumo) << "Mqtt===user" << message.envelope().toString();
    const MqttProtocol &envelope = message.header();
    if (envelope.type() != LumoMqtt::Type::User)
        return;
    const QString action = envelope.action();
    // A list is read straight from the payload where it can be, and
    // counted before its records are built.
    if (action == LumoMqtt::Action::List) {
        // This branch has to come before message.data(), which would read the whole data and lose
        // the gain of reading the list in place. It checks the room itself for the same reason.
        dealMqttUserList(message);
        return;
    }
    const LumoMqtt::EnvelopeData &data = message.data();
    if (data.toString(Key::RoomId) != LoginSession::getInstance()->roomId())
        return;

    if (action == LumoMqtt::Action::Join) {
        const Sdk::User user = userMember(data);
        // A refused join is not announced either, so the signals do not name a user that the
        // roster turned away. The text check comes first and spares the roster lookup.
        if (!fitsTextLimit(user) || !hasRoomFor(user))
            return;
        admit(user);
        Q_EMIT q_ptr->userIn(user);
    } else if (action == LumoMqtt::Action::Quit) {
        const Sdk::User user = userMember(data);
        // Removal cannot grow the roster, so neither limit is checked here.
        users.remove(user.userId());
        Q_EMIT q_ptr->userOut(user);
    } else if (action == LumoMqtt::Action::AckUpdate) {
        const Sdk::User user = userMember(data);
        if (!fitsTextLimit(user))
            return;
        users.replace(user);
        Q_EMIT q_ptr->userUpdate(user);
    } else if (action == LumoMqtt::Action::Abnormal) {
        const Sdk::User user = userMember(data);
        // No login is compared as on the engine path, because the JSON record carries no login id.
        users.remove(user.userId());
        Q_EMIT q_ptr->userAbnormal(user);
    } else if (action == LumoMqtt::Action::Number) {
        dealMqttUserNumber(data);
    } else if (action == LumoMqtt::Action::Disconnect) {
        Q_EMIT q_ptr->signalDisconnect(data.toInt(Key::Code), data.toString(Key::Error));
    } else if (action == LumoMqtt::Action::ReconnectFailed) {
        Q_EMIT q_ptr->reconectFailed(data.toInt(Key::Code), data.toString(Key::Error));
    }
}

bool UserSessionPrivate::hasRoomFor(const Sdk::User &user) const
{
    const int limit = SdkSession::getInstance()->mqttLimits().maxRosterEntries();
    // Two cases pass even when the roster is full: the local user, because admit() clears the
    // roster first, and a known id, because it already has its place. With a limit of 100 and 99
    // entries a new user is admitted; with 100 a new one is refused.
    if (users.size() < limit || isSelf(user) || users.contains(user.userId()))
        return true;
    qCDebug(lcLumo) << "mqtt roster limit reached" << user.userId() << limit;
    return false;
}

namespace {

// The records of a roster list of the current room, from the payload read
// in place or from the whole data; false for another room's list or one
// longer than `limit`, which is not read any further.
bool readRosterList(LumoMqtt::ReceivedMessage &message, int limit, QList<Sdk::User> *records)
{
    const QString currentRoom = LoginSession::getInstance()->roomId();
    std::size_t length = 0;
    // Each record is read as its text is decoded, one text at a time.
    const std::optional<LumoMqtt::NestedData> listed =
        message.nestedTexts(DeviceReadings::roster(), [records](const QByteArray &text) {
            records->append(userFromUtf8(text));
        });
    if (listed) {
        // Here the room can be checked only once the reading is over, because its id comes out of
        // the same pass as the texts.
        if (listed->data.toString(Key::RoomId) != currentRoom)
            return false;
        length = listed->textCount;
    } else {
        records->clear(); // of a reading given up on the way
        const LumoMqtt::EnvelopeData &data = message.data();
        if (data.toString(Key::RoomId) != currentRoom)
            return false;
        const QJsonArray elements = data.array(Key::User);
        length = std::size_t(elements.size());
        // The count is compared before any record is parsed, so an overlong list costs no user
        // parsing on this route. `limit` has to be zero or more, as it is compared as a
        // std::size_t.
        if (length <= std::size_t(limit)) {
            records->reserve(elements.size());
            for (const QJsonValue &element : elements)
                records->append(Sdk::User::fromJson(element.toString()));
        }
    }
    if (length <= std::size_t(limit))
        return true;
    qCDebug(lcLumo) << "mqtt roster limit reached" << length << limit;
    return false;
}

} // namespace

// The roster is bounded in users; this bounds what one of them holds.
bool UserSessionPrivate::fitsTextLimit(const Sdk::User &user)
{
    const int limit = SdkSession::getInstance()->mqttLimits().maxUserTextBytes();
    // Each text is measured on its own, not their sum: with a limit of 1000, three texts of 1000
    // bytes pass together, and one of 1001 drops the record.
    if (fitsUtf8Bytes(user.userId(), limit) && fitsUtf8Bytes(user.userName(), limit)
        && fitsUtf8Bytes(user.headImg(), limit))
        return true;
    // The id may be the very text that is too long, so the log takes only its first 64 characters
    // and gives sizes for the rest.
    qCDebug(lcLumo) << "mqtt user record over text limit dropped" << user.userId().left(64) << user.userId().size()
                    << user.userName().size() << user.headImg().size() << limit;
    return false;
}

// A list is taken whole or not at all: one that would grow the roster past
// its limit, or holds a record over the text limit, is dropped before any
// entry is merged.
void UserSessionPrivate::dealMqttUserList(LumoMqtt::ReceivedMessage &message)
{
    const int limit = SdkSession::getInstance()->mqttLimits().maxRosterEntries();
    QList<Sdk::User> records;
    if (!readRosterList(message, limit, &records))
        return;
    if (!std::all_of(records.cbegin(), records.cend(), fitsTextLimit))
        return;
    // A set counts an id once however often the list repeats it. With 8 entries, a limit of 10 and
    // a list of a, b, b, c where a is known, newIds holds b and c, and 8 + 2 still fits.
    QSet<QString> newIds;
    for (const Sdk::User &user : qAsConst(records)) {
        if (!users.contains(user.userId()))
            newIds.insert(user.userId());
    }
    if (users.size() + newIds.size() > limit) {
        qCDebug(lcLumo) << "mqtt roster limit reached" << users.size() << newIds.size() << limit;
        return;
    }
    users.reserve(users.size() + newIds.size());
    for (const Sdk::User &user : qAsConst(records))
        users.merge(user);
    // Receivers get the list as it was sent, repeated and already known users included, not the
    // merged roster.
    Q_EMIT q_ptr->userList(records);
}

void UserSessionPrivate::dealMqttUserNumber(const LumoMqtt::EnvelopeData &data)
{
    int count = 0;
    // An unreadable count is dropped and not reported as 0, which would look like an empty room.
    if (!data.readCount(Key::Count, &count)) {
        qCDebug(lcLumo) << "mqtt unreadable count dropped" << data.value(Key::Count);
        return;
    }
    Q_EMIT q_ptr->userNumChanged(uint(count));
}

void UserSessionPrivate::publishUpdateRequest(const QString &roomId, const Sdk::User &user)
{
    // The request goes out on the local user's own status topic, whoever `user` is. A null topic
    // means none could be formed, and nothing is sent.
    const QString topic = LumoMqtt::Topics::checkedUserTopic(UserTopic::Status, self.userId());
    if (topic.isNull())
        return;
    QJsonObject data;
    data.insert(Key::RoomId, roomId);
    // Stored as text and not as a nested object, the form in which userMember() reads it back.
    data.insert(Key::User, user.toJson());
    // The sender is self, while `user` is the record to change; the two can be different people.
    // The roster is left alone here and changes when an AckUpdate message arrives.
    const LumoMqtt::Sender sender(self.userId(), self.role(), self.userName(), self.headImg());
    const MqttProtocol envelope(LumoMqtt::Type::User, LumoMqtt::Action::AskUpdate, sender.toJson(),
                                LumoMqtt::compactJson(data));
    LumoMqtt::MqttSessionPrivate::instance()->sendOrKeep(topic, envelope.toString(), SdkSession::getInstance()->mqttQos());
}

} // namespace LumoSdk

// UserSession

using LumoSdk::UserSessionPrivate;

UserSession::UserSession(QObject *parent)
    : QObject(parent)
    , d_ptr(new UserSessionPrivate(this))
{
    // Registered by name so that signals carrying these types can also be delivered through queued
    // connections.
    qRegisterMetaType<Sdk::User>("Sdk::User");
    qRegisterMetaType<QList<Sdk::User>>("QList<Sdk::User>");
}

UserSession::~UserSession() = default;

UserSession *UserSession::getInstance()
{
    // Built on the first call, and the object belongs to the thread that makes it. The queued
    // slots run there, so the first call should come from a thread with an event loop.
    static UserSession instance;
    return &instance;
}

bool UserSession::contains(const QString &userId)
{
    Q_D(UserSession);
    return d->users.contains(userId);
}

bool UserSession::contains(const Sdk::User &user)
{
    Q_D(UserSession);
    return d->users.contains(user.userId());
}

Sdk::User UserSession::getUserById(const QString &userId)
{
    Q_D(UserSession);
    const Sdk::User *entry = d->users.find(userId);
    // The caller gets a copy, so it does not depend on the roster entry staying in place. An
    // unknown id gives a default user, so contains() is the clear test for presence.
    return entry ? *entry : Sdk::User();
}

QList<Sdk::User> UserSession::getUserList()
{
    Q_D(UserSession);
    return d->users.toList();
}

bool UserSession::isMaster(const Sdk::User &user)
{
    // Role 1 marks the master; cameraState() and micState() exempt that user from muting.
    return user.role() == 1;
}

bool UserSession::isMaster()
{
    Q_D(UserSession);
    return isMaster(d->self);
}

UserSession::CameraState UserSession::cameraState(const Sdk::User &user)
{
    // The order decides. Without a camera in the engine's list the answer is CameraNone for any
    // user; then muting outweighs the video flag, except for the master. With videoMute and video
    // both set, role 0 gives CameraMuted and role 1 gives CameraOn.
    if (LumoSdk::engineCameras().empty())
        return CameraNone;
    if (user.videoMute() && !isMaster(user))
        return CameraMuted;
    return user.video() ? CameraOn : CameraOff;
}

UserSession::MicState UserSession::micState(const Sdk::User &user)
{
    // The same precedence as for the camera, but no device list is consulted.
    if (!isMaster(user) && user.audioMute())
        return MicMuted;
    return user.audio() ? MicOn : MicOff;
}

Sdk::User &UserSession::self()
{
    // A live reference: a change of the id through it also changes which records count as self and
    // which MQTT topic is matched.
    Q_D(UserSession);
    return d->self;
}

void UserSession::setUser(const Sdk::User &user)
{
    Q_D(UserSession);
    // Replaces the whole record without a signal and without touching the roster.
    d->self = user;
}

int UserSession::updateSelfName(const QString &userName, const QString &loginId)
{
    Q_D(UserSession);
    // self takes the new name at once, before the engine has answered; userNameChanged follows
    // only when the engine's notification arrives.
    d->self.setUserName(userName);
    return LumoSdk::engineFor("UserSession::updateSelfName")
        ->updateLoginUserName(userName.toStdString(), loginId.toStdString(), true);
}

int UserSession::updateUserinfo(const QString &roomId, const Sdk::User &user)
{
    Q_D(UserSession);
    // The result is the engine's own on this path. The MQTT path below returns 0, which does not
    // confirm the change; the confirmation arrives as userUpdate.
    if (!SdkSession::getInstance()->useArm())
        return LumoSdk::engineFor("UserSession::updateUserinfo")
            ->updateGroupUserInfo(roomId.toStdString(), user.toJson().toStdString(), std::string(), true);
    d->publishUpdateRequest(roomId, user);
    return 0;
}
