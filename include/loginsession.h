#ifndef LOGINSESSION_H
#define LOGINSESSION_H

#include "lumosdk_global.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace LumoSdk {
class LoginSessionPrivate;
}

/**
 * Connection, login and logout, the user's other logins, rooms and chat
 * groups through the engine, and the device room over MQTT.
 *
 * Every operation returns at once. An operation that goes to the engine
 * returns the engine's result (0: accepted; a refusal is non-zero and no
 * signal follows); its outcome arrives later as the signal named in its
 * description, carrying the engine's @c bool result and error text. The SDK
 * checks no argument and keeps no connected or logged-in state of its own:
 * each call is passed on as it comes. The table on @ref calls_and_answers
 * lists every call with its answer on both transports.
 *
 * Usual order: SdkSession::initSdk(), startConnect() → connectResult,
 * login() → loginResult, UserSession::setUser() with the logged-in user's
 * record, then joinRoom() → joinRoomResult (or, in device mode, the
 * handshake of @ref device_mode).
 *
 * @thread All signals are emitted on the thread that owns the session (the
 * first getInstance() caller, which must run a Qt event loop). Call the
 * session from that thread only.
 */
class LUMOSDK_EXPORT LoginSession : public QObject
{
    Q_OBJECT

public:
    /** The one instance, created by the first call on the calling thread, which then owns it. */
    static LoginSession *getInstance();

    /** Runs when the library is unloaded; the instance is never deleted before. */
    ~LoginSession() override;

    /**
     * Connects to the platform through the engine.
     * @return the engine's result; the outcome arrives as connectResult().
     */
    int startConnect();
    /** Disconnects from the platform. @return the engine's result. */
    int disConnect();
    /**
     * Logs a user in. The login record carries the product name "Orvanta",
     * the organisation "KTVN", the device kind "DeviceWin" and client type 1.
     * @param userId the user's id.
     * @param userName the user's display name.
     * @param deviceId identifier of this installation; an empty text keeps
     *        the one given to an earlier login (initially empty).
     * @return the engine's result; the outcome arrives as loginResult().
     */
    int login(const QString &userId, const QString &userName, const QString &deviceId);
    /** Logs out; the engine's result is dropped and the outcome arrives as logoutResult(). */
    void logout();
    /**
     * Id of this login, from the last successful loginResult(); empty before.
     * Neither logout nor a failed login clears it.
     */
    QString loginId();
    /**
     * Asks for the user's logins on the platform.
     * @return the engine's result; the list arrives as loginUserList().
     */
    int getLoginUserList(const QString &userId);

    /**
     * Enters a classroom through the engine, whatever the mode.
     *
     * The room id seen by the engine and the other sessions is @p roomId
     * followed by "_video": roomId() returns that id at once, and
     * joinRoomResult() carries it.
     * @param roomId the application's room id, without suffix.
     * @param userInfo the joining user's record as JSON text (Sdk::User::toJson());
     *        its role and name go into the join, the text itself is passed on.
     * @param extra application text passed to the engine.
     * @return the engine's result; the outcome arrives as joinRoomResult().
     */
    int joinRoom(const QString &roomId, const QString &userInfo, const QString &extra);
    /**
     * Joins the last requested room again (the one given to joinRoom() or
     * joinMqttRoom()) with a new user record; the engine's result is dropped.
     */
    void reJoinRoom(const QString &userInfo);
    /**
     * Leaves the current room. Through the engine, the outcome arrives as
     * leaveRoomResult() and empties roomId(). In device mode a "class"/"end"
     * message goes to the classroom device and the per-user topics are
     * unsubscribed: no signal follows and roomId() keeps its value.
     * @return always 0.
     */
    int leaveRoom();
    /**
     * Enters a chat group through the engine; roomId() becomes @p groupId
     * (no suffix). A result for that id arrives as joinRoomResult(), since it
     * is now the current id.
     * @return the engine's result.
     */
    int joinChatGroup(const QString &groupId, const QString &userInfo);
    /**
     * Leaves a chat group. @return the engine's result; the outcome arrives
     * as leaveChatGroupResult() (or leaveRoomResult() when @p groupId is the
     * current id).
     */
    int leaveChatGroup(const QString &groupId);
    /** Asks for the user's chat groups; the answer arrives as userGroupList(). */
    void getGroupList(const QString &userId);
    /**
     * The current room id: the application's id followed by "_video" after
     * joinRoom() or joinMqttRoom(), a group id after joinChatGroup(), empty
     * after an engine leave result. The roster, chat and RPCs are filtered
     * by it.
     */
    QString roomId();

    /**
     * Device mode, step 1: connects the broker at @p ip and looks for the
     * classroom device there. The address replaces SdkSession::mqttIp().
     * With the broker already connected to @p ip, only a new detection
     * request is sent; another address ends the old connection first. The
     * answer arrives as findMqttArmRS(). See @ref device_mode.
     */
    void findMqttArm(const QString &ip);
    /**
     * Device mode, step 2: asks the classroom device to start the class.
     * roomId() becomes @p roomId followed by "_video" at once; the per-user
     * topics are subscribed. The broker connection is not checked.
     * @param roomId the application's room id, without suffix.
     * @param user the joining user's record as JSON text
     *        (Sdk::User::toJson(), normally that of UserSession::self()),
     *        sent to the device under "user"; the device takes the user's id
     *        and role from it, so that a plain user id leaves the teacher
     *        without the master role. A text that is no user record is
     *        sent all the same, with a warning, as is a call made before
     *        UserSession::setUser() holds the logged-in user.
     * @param info further members for the device; its entry "teachername"
     *        also becomes the sender's name. "user" and "roomid" are the
     *        SDK's own and replace same-named entries.
     * @return always 0; the answer arrives as joinRoomResult().
     */
    int joinMqttRoom(const QString &roomId, const QString &user, const QVariantMap &info);

Q_SIGNALS:
    /**
     * The engine connected to the platform, or failed to.
     * @answers startConnect()
     * @param result true when connected.
     * @param err the engine's error text.
     */
    void connectResult(bool result, QString err);
    /**
     * Outcome of a login. On success loginId() takes the new id and, when
     * SdkSession::mqttIp() is set, the broker connection is started before
     * this signal.
     * @answers login()
     * @param result true when logged in.
     * @param err the engine's error text.
     * @param loginId the login's id as the engine reports it (also on failure).
     */
    void loginResult(bool result, QString err, QString loginId);
    /**
     * Another login of the user was made from a client of another kind
     * (engine client types other than 1, 2 and 4).
     * @answers nothing: the engine's notification.
     * @param userId the user's id.
     * @param loginId the other login's id.
     */
    void loginNotify(QString userId, QString loginId);
    /**
     * This login was ended because the same user logged in again from this
     * device (engine logout reason 5 for this device and this login). Other
     * logout notifications are not passed on.
     * @answers nothing: the engine's notification.
     * @param userId the user's id.
     * @param loginId the ended login's id.
     */
    void loginConflict(QString userId, QString loginId);
    /**
     * The number of the user's chat groups.
     * @answers getGroupList()
     * @param userId the user's id.
     * @param count the number of groups.
     */
    void userGroupList(QString userId, int count);
    /**
     * The user's logins of client types 1, 2 and 4, this device listed once.
     * @answers getLoginUserList()
     * @param result the engine's result.
     * @param err the engine's error text.
     * @param loginId the login ids, in the engine's order (emitted also on failure).
     */
    void loginUserList(bool result, QString err, QStringList loginId);
    /**
     * Outcome of a logout.
     * @answers logout()
     * @param result true when logged out.
     * @param err the engine's error text.
     */
    void logoutResult(bool result, QString err);
    /**
     * Outcome of entering the current room: an engine join result whose id is
     * roomId(), or in device mode the device's "ack_start" for this user
     * (after a failure the per-user topics are unsubscribed).
     * @answers joinRoom(), joinChatGroup() for the current id, joinMqttRoom()
     * @param roomId the id as the engine or the device reports it (with "_video").
     * @param result true when entered.
     * @param err the engine's or the device's error text.
     */
    void joinRoomResult(QString roomId, bool result, QString err);
    /**
     * Outcome of leaving the current room through the engine; roomId() is
     * empty afterwards.
     * @answers leaveRoom() through the engine (never in device mode)
     * @param roomId the id left.
     * @param result true when left.
     * @param err the engine's error text.
     */
    void leaveRoomResult(QString roomId, bool result, QString err);
    /**
     * Outcome of an engine join whose id is not the current room id.
     * @answers joinChatGroup(), joinRoom() for an id no longer current
     * @param groupId the id joined.
     * @param result true when joined.
     * @param err the engine's error text.
     */
    void joinChatGroupResult(QString groupId, bool result, QString err);
    /**
     * Outcome of an engine leave whose id is not the current room id;
     * roomId() is empty afterwards all the same.
     * @answers leaveChatGroup()
     * @param groupId the id left.
     * @param result true when left.
     * @param err the engine's error text.
     */
    void leaveChatGroupResult(QString groupId, bool result, QString err);
    /**
     * The classroom device answered the detection request, or the broker
     * connection ended.
     * @answers findMqttArm(), and every broker connection (a login with
     *          SdkSession::mqttIp() set connects and detects too)
     * @param status the device's status, passed through unchanged (the
     *        simulator reports 1 when ready, 2 when a class is running; a
     *        missing status reads 0); -1 when the broker connection ended.
     * @param armId the device's id; empty with status -1.
     * @param roomId the room the device reports; empty with status -1.
     *
     * The device answers on the shared detection topic, so this signal
     * comes with every detection answer: those asked for by another console
     * on the broker and those after each reconnection too. Ask for the
     * class (joinMqttRoom()) once, not on every emission, or the class is
     * asked for and every message sent again.
     */
    void findMqttArmRS(int status, QString armId, QString roomId);
    /**
     * Declared for compatibility and never emitted by the SDK: do not wait
     * for it. The device room is entered through joinMqttRoom() and
     * joinRoomResult().
     * @answers nothing
     */
    void joinOpsRoomReady();
    /**
     * Declared for compatibility and never emitted by the SDK: do not wait
     * for it; joinMqttRoom() is answered by joinRoomResult().
     * @answers nothing
     * @param roomId unused.
     * @param result unused.
     * @param err unused.
     * @param map unused.
     */
    void joinOpsRoomResult(QString roomId, bool result, QString err, QVariantMap map);
    /**
     * The device room ended: the device ended the class for this user and
     * room ("class"/"end", per-user topics unsubscribed), or, in device mode,
     * the broker connection ended (after findMqttArmRS() with -1; result
     * false, error "-1", emitted whether or not a room was joined).
     * @answers nothing: the device's or the broker's event.
     * @param roomId the room that ended (the current room id on broker loss).
     * @param result the device's result (true when it reports 0 or nothing).
     * @param err the device's error text, or "-1" on broker loss.
     */
    void armLeaveRoomResult(QString roomId, bool result, QString err);
    /**
     * The engine's network went up or down.
     * @answers nothing: the engine's event (MediaSession::networkChanged() reports the same).
     * @param isConenct true when the network is up.
     */
    void networkChanged(bool isConenct);

    /**
     * A detection request (from findMqttArm(), or sent when the broker
     * connection comes up) got no answer within
     * SdkSession::mqttDetectTimeout(). The detection is over; an answer that
     * comes later is still reported by findMqttArmRS().
     * @answers findMqttArm(), LoginSession::login() with a broker address,
     *          and every broker connection that comes up.
     * @param ip the broker address asked (SdkSession::mqttIp()).
     */
    void findMqttArmTimeout(QString ip);

    /**
     * With SdkSession::mqttAutoReconnect() on: the outcome for a device class
     * that a lost broker connection interrupted. The loss itself was reported
     * as always (findMqttArmRS(-1, "", ""), then armLeaveRoomResult(room,
     * false, "-1")); once the connection is back the device is asked again,
     * and its answer is reported by findMqttArmRS, followed by this signal.
     *
     * @p result true: the device is still in the class's room. The per-user
     * topics are subscribed again and the class goes on (roster, chat, RPC,
     * board) with roomId() unchanged; the application calls nothing.
     * What the device sent while the connection was down is lost, unless the
     * broker kept it for a persistent session (SdkSession::mqttPersistentSession).
     *
     * @p result false: the class does not come back, as when the device ends
     * it; @p err is "the class is gone" when the device answers only for
     * another room until the detection timeout, or "the device did not
     * answer" when the detection timed out. An answer for the class's room
     * within the timeout wins over earlier ones; answers of other devices
     * are reported but change nothing. The device is known by its id and
     * room only, so recovery is as trustworthy as the broker's access
     * control (see the README).
     *
     * Emitted once per interruption, never for a loss the application asked
     * for; while the connection is being got back, nothing else is reported.
     * @answers nothing: the broker's return and the device's answer.
     * @param roomId the class's room, as roomId() returns it.
     * @param result true when the class goes on.
     * @param err empty, "the class is gone" or "the device did not answer".
     */
    void armRoomRecovered(QString roomId, bool result, QString err);

    /**
     * With SdkSession::mqttReportInterruptions() and
     * SdkSession::mqttAutoReconnect() on: a lost broker connection
     * interrupted the device room, which is not over. Emitted, in device
     * mode, after findMqttArmRS(-1, "", "") in place of
     * armLeaveRoomResult(room, false, "-1"); armRoomRecovered() tells later
     * whether the class goes on.
     * @answers nothing: the broker's event.
     * @param roomId the interrupted room, as roomId() returns it.
     */
    void armRoomInterrupted(QString roomId);

    /**
     * With SdkSession::mqttReportInterruptions() on: the device of a running
     * class stopped answering while the broker connection stands (see
     * SdkSession::mqttAutoReconnect()). Emitted in place of
     * findMqttArmRS(-1, "", ""), whose -1 names the end of the broker
     * connection; in device mode the room then ends with
     * armLeaveRoomResult(room, false, "the device stopped answering").
     * @answers nothing: the device's silence.
     * @param armId the device's id, as its detection answer gave it.
     * @param roomId the class's room, as roomId() returns it.
     */
    void armLost(QString armId, QString roomId);

private:
    explicit LoginSession(QObject *parent = nullptr);
    Q_DISABLE_COPY(LoginSession)
    LUMO_DECLARE_PRIVATE(LumoSdk::LoginSessionPrivate)

    std::unique_ptr<LumoSdk::LoginSessionPrivate> d_ptr;
};

#endif
