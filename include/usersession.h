#ifndef USERSESSION_H
#define USERSESSION_H

#include "lumosdk_global.h"
#include "sdkuser.h"

#include <QList>
#include <QObject>
#include <QString>

namespace LumoSdk {
class UserSessionPrivate;
}

/**
 * The live roster of the room the local user is in, and the local user's
 * own record.
 *
 * The roster follows the engine's user events for roomId() of LoginSession
 * or, in device mode, the classroom device's "user" messages for that room;
 * events of other rooms are dropped. It holds each user id once, in arrival
 * order, and is cleared only when the local user itself enters a room.
 * Leaving, logging out and disconnection leave it as it is.
 *
 * Set the local user's record with setUser() before entering a room: its
 * user id names the device-path topics and is how the roster recognises the
 * local user, and its fields are the sender of every device-path message.
 *
 * @thread All signals are emitted on the thread that owns the session (the
 * first getInstance() caller, which must run a Qt event loop). Call the
 * session from that thread only.
 */
class LUMOSDK_EXPORT UserSession : public QObject
{
    Q_OBJECT

public:
    /** What cameraState() reports. */
    enum CameraState {
        CameraNone = 0, ///< this machine has no camera, whatever the record says
        CameraOn = 1,   ///< the user's camera is on
        CameraOff = 2,  ///< the user's camera is off
        CameraMuted = 3 ///< the user's camera is muted; never reported for a master
    };
    Q_ENUM(CameraState)

    /** What micState() reports. */
    enum MicState {
        MicOn = 1,   ///< the user's microphone is on
        MicOff = 2,  ///< the user's microphone is off
        MicMuted = 3 ///< the user's microphone is muted; never reported for a master
    };
    Q_ENUM(MicState)

    /** The one instance, created by the first call on the calling thread, which then owns it. */
    static UserSession *getInstance();

    /** Runs when the library is unloaded; the instance is never deleted before. */
    ~UserSession() override;

    /** True when a roster entry has this user id. */
    bool contains(const QString &userId);
    /** True when a roster entry has the user id of @p user. */
    bool contains(const Sdk::User &user);
    /**
     * A copy of the roster entry with this user id; the default record
     * (empty user id) when the user is not in the roster.
     */
    Sdk::User getUserById(const QString &userId);
    /** A copy of the roster, in arrival order. */
    QList<Sdk::User> getUserList();

    /** True when the record's role is 1, the master of the room. Looks at @p user only. */
    bool isMaster(const Sdk::User &user);
    /** True when the role of self() is 1. */
    bool isMaster();
    /** The camera state to show for @p user; asks the engine for this machine's cameras. */
    CameraState cameraState(const Sdk::User &user);
    /** The microphone state to show for @p user. */
    MicState micState(const Sdk::User &user);

    /**
     * The local user's record, valid for the life of the library. Changed
     * through setUser(), this reference, updateSelfName() and the engine's
     * name notification for this login; the roster's events never change it.
     */
    Sdk::User &self();
    /** Replaces the whole local record (all fields, the login id too); emits nothing. */
    void setUser(const Sdk::User &user);

    /**
     * Renames the local user through the engine, in both modes; self() takes
     * the new name at once, before any answer.
     * @param userName the new display name.
     * @param loginId the login to rename, passed to the engine.
     * @return the engine's result; the engine's notification then emits
     *         userNameChanged().
     */
    int updateSelfName(const QString &userName, const QString &loginId);
    /**
     * Asks that a user's record in the room be replaced: through the engine,
     * or in device mode as a "user"/"ask-update" request to the device. The
     * roster changes only when the update comes back as userUpdate().
     * @return the engine's result, or 0 in device mode.
     */
    int updateUserinfo(const QString &roomId, const Sdk::User &user);

Q_SIGNALS:
    /**
     * The local login's name changed; self() already holds the new name.
     * @answers updateSelfName() (the engine's notification for this login)
     * @param userName the new name.
     * @param loginId the login renamed.
     */
    void userNameChanged(QString userName, QString loginId = QLatin1String(""));
    /**
     * A user list of the current room arrived; its records are merged into
     * the roster (users absent from the list stay).
     * @answers entering a room (the engine's or the device's member list)
     * @param list the records of this list only, in its order.
     */
    void userList(QList<Sdk::User> list);
    /**
     * A user entered the current room; the roster holds the record. For the
     * local user the roster is cleared first.
     * @answers nothing: the engine's or the device's event ("join").
     * @param user the user's record.
     */
    void userIn(Sdk::User user);
    /**
     * A user left the current room; emitted also for a user not in the
     * roster. Departures of another login of the local account are dropped.
     * @answers nothing: the engine's or the device's event ("quit").
     * @param user the user's record.
     */
    void userOut(Sdk::User user);
    /**
     * A user's connection was lost; the user is removed from the roster.
     * @answers nothing: the engine's or the device's event ("abnormal").
     * @param user the user's record.
     */
    void userAbnormal(Sdk::User user);
    /**
     * A user's record changed; the roster entry is replaced in place, and a
     * user not in the roster is not added.
     * @answers updateUserinfo(), and any participant's update
     * @param user the new record.
     */
    void userUpdate(Sdk::User user);
    /**
     * The number of users in the current room changed.
     * @answers nothing: the engine's or the device's event ("number").
     * @param num the number of users.
     */
    void userNumChanged(uint num);
    /**
     * A user list request of the current room failed; the roster is unchanged.
     * @answers entering a room (engine path)
     * @param error the engine's error text.
     */
    void userError(QString error);
    /**
     * Declared for compatibility and never emitted by the SDK; setUser()
     * emits nothing.
     * @answers nothing
     */
    void selfChanged();
    /**
     * The engine, or the device ("disconnect"), reported a disconnection.
     * @answers nothing
     * @param code the reported code, passed through.
     * @param error the reported text.
     */
    void signalDisconnect(int code, QString error);
    /**
     * The engine, or the device ("reconnect-failed"), gave up reconnecting.
     * @answers nothing
     * @param code the reported code, passed through.
     * @param error the reported text.
     */
    void reconectFailed(int code, QString error);

private:
    explicit UserSession(QObject *parent = nullptr);
    Q_DISABLE_COPY(UserSession)
    LUMO_DECLARE_PRIVATE(LumoSdk::UserSessionPrivate)

    std::unique_ptr<LumoSdk::UserSessionPrivate> d_ptr;
};

#endif
