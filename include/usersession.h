#ifndef USERSESSION_H
#define USERSESSION_H

#include "lumosdk_global.h"
#include "sdkuser.h"

#include <QList>
#include <QObject>
#include <QString>

class UserSessionPrivate;

// The live roster of the room the local user is in, and the local user's own
// record. The roster follows the engine's user events or, in device mode, the
// classroom device's messages. Lives on the thread that first calls
// getInstance(), which must run a Qt event loop; call it from that thread.
class LUMOSDK_EXPORT UserSession : public QObject
{
    Q_OBJECT

public:
    enum CameraState {
        CameraNone = 0, // this machine has no camera
        CameraOn = 1,
        CameraOff = 2,
        CameraMuted = 3 // never reported for a master
    };
    Q_ENUM(CameraState)

    enum MicState {
        MicOn = 1,
        MicOff = 2,
        MicMuted = 3 // never reported for a master
    };
    Q_ENUM(MicState)

    static UserSession *getInstance();

    ~UserSession() override;

    bool contains(const QString &userId);
    bool contains(const Sdk::User &user);
    // The default record (empty user id) when the user is not in the roster.
    Sdk::User getUserById(const QString &userId);
    QList<Sdk::User> getUserList();

    // A master has role 1. These look at the given record (or at self) only.
    bool isMaster(const Sdk::User &user);
    bool isMaster();
    CameraState cameraState(const Sdk::User &user);
    MicState micState(const Sdk::User &user);

    // The local user's record, valid for the life of the library.
    Sdk::User &self();
    void setUser(const Sdk::User &user);

    // Renames the local user through the engine; self() takes the new name
    // at once. Returns the engine's result.
    int updateSelfName(const QString &userName, const QString &loginId);
    // Asks that the user's record in the room be replaced: through the
    // engine, or in device mode as a request to the device (returns 0).
    int updateUserinfo(const QString &roomId, const Sdk::User &user);

Q_SIGNALS:
    void userNameChanged(QString userName, QString loginId = QLatin1String(""));
    void userList(QList<Sdk::User> list);
    void userIn(Sdk::User user);
    void userOut(Sdk::User user);
    void userAbnormal(Sdk::User user);
    void userUpdate(Sdk::User user);
    void userNumChanged(uint num);
    void userError(QString error);
    void selfChanged();
    void signalDisconnect(int code, QString error);
    void reconectFailed(int code, QString error);

private:
    explicit UserSession(QObject *parent = nullptr);
    Q_DISABLE_COPY(UserSession)
    Q_DECLARE_PRIVATE(UserSession)

    UserSessionPrivate *d_ptr;
};

#endif
