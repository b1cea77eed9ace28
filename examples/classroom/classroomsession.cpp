/*
 * Drives one class from the first connection to its end as a chain of SDK signals. start() chooses
 * the transport and connects the signals; then each result triggers the next step: connect, log
 * in, and either join the room directly or find the device and join through it. A failed step goes
 * to end(), the user's own leaving through leaveRoom() to finish(). The flags m_inRoom, m_leaving
 * and m_ended decide what a late signal still means. Nothing here resets m_leaving or m_ended, so
 * an object serves one class.
 */
#include "classroomsession.h"

#include "scriptedclass.h"

#include <lumosdk.h>

ClassroomSession::ClassroomSession(const ClassroomOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
    // With real people or a device m_class stays null, which is why its uses below are guarded. As
    // a child of this object it is deleted with it.
    if (!options.device && !options.networked())
        m_class = new ScriptedClass(options.userId, options.students, this);
    // The window's panels subscribe to RPCs as they are built.
    RpcDispatcher::init();
}

ClassroomSession::~ClassroomSession() = default;

Sdk::User ClassroomSession::self() const
{
    // Camera and microphone on; the privilege marks the teacher's controls.
    return Sdk::User(m_options.userId, 1, m_options.userName, true, true, false, false, true, false, false);
}

QString ClassroomSession::brokerAddress() const
{
    return m_options.brokerAddress();
}

bool ClassroomSession::leavingEndsTheClass() const
{
    return m_options.device && self().role() == 1;
}

void ClassroomSession::start()
{
    // Settings first: they choose the transport of every session.
    SdkSession *sdk = SdkSession::getInstance();
    sdk->setUseArm(m_options.device);
    // m_options is a copy made at construction, so the address of a server started by the window
    // must be in engine before this object is built.
    if (m_options.networked() && !SdkSession::setEngine(m_options.engine)) {
        end(tr("no engine at %1: give mqtt://HOST:PORT").arg(m_options.engine));
        return;
    }
    if (m_options.device) {
        sdk->setMqttSecurity(m_options.security);
        sdk->setMqttPort(m_options.brokerPort);
    }
    const int code = SdkSession::initSdk(QStringLiteral("lumo-classroom"), 0);
    // The whiteboard signal can come from the engine's thread, and queued
    // delivery needs the record's type registered.
    qRegisterMetaType<Sdk::Rpc>();
    qRegisterMetaType<Sdk::Msg>();
    qRegisterMetaType<Sdk::User>();
    if (code != 0) {
        end(tr("the media engine did not start (code %1)").arg(code));
        return;
    }

    LoginSession *login = LoginSession::getInstance();
    // The signals are connected before startConnect(), so a result that arrives during that call
    // is not missed.
    connect(login, &LoginSession::connectResult, this, &ClassroomSession::onConnected);
    connect(login, &LoginSession::loginResult, this, &ClassroomSession::onLoggedIn);
    connect(login, &LoginSession::joinRoomResult, this, &ClassroomSession::onJoined);
    connect(login, &LoginSession::findMqttArmRS, this, &ClassroomSession::onDeviceSearch);
    // Only a result that follows leaveRoom() completes the user's leaving.
    connect(login, &LoginSession::leaveRoomResult, this, [this](const QString &, bool, const QString &) {
        if (m_leaving)
            finish();
    });
    // finish() clears m_inRoom, so a signal that comes after the user has ended the class is not
    // reported as the device ending it.
    connect(login, &LoginSession::armLeaveRoomResult, this, [this](const QString &, bool, const QString &reason) {
        if (m_inRoom)
            end(tr("the classroom device ended the class: %1").arg(reason));
    });
    connect(login, &LoginSession::networkChanged, this, [this](bool connected) {
        Q_EMIT connectionChanged(connected ? tr("connected") : tr("network down, waiting"));
    });
    UserSession *users = UserSession::getInstance();
    connect(users, &UserSession::signalDisconnect, this, [this](int code, const QString &error) {
        Q_EMIT connectionChanged(tr("disconnected"));
        Q_EMIT problem(tr("the service dropped the connection (%1): %2").arg(code).arg(error));
    });
    connect(users, &UserSession::reconectFailed, this, [this](int code, const QString &error) {
        end(tr("could not reconnect to the service (%1): %2").arg(code).arg(error));
    });
    connect(users, &UserSession::userError, this, &ClassroomSession::problem);
    if (m_options.device) {
        connect(MqttSession::getInstance(), &MqttSession::stateChanged, this, [this](int state) {
            static const char *const states[] = {"broker disconnected", "connecting to the broker",
                                                 "broker connected"};
            // The state number is the index into states, so the range check guards the array; a
            // state outside 0 to 2 leaves the shown text as it is.
            if (state >= 0 && state <= 2)
                Q_EMIT connectionChanged(tr(states[state]));
        });
    }

    Q_EMIT connectionChanged(tr("connecting"));
    const int connecting = login->startConnect();
    if (connecting != 0)
        end(tr("the engine refused to connect (code %1)").arg(connecting));
}

void ClassroomSession::onConnected(bool result, const QString &err)
{
    if (!result) {
        end(tr("cannot connect to the service: %1").arg(err));
        return;
    }
    Q_EMIT connectionChanged(tr("connected, logging in"));
    // The own record names the per-user topics of device mode and fills the
    // sender of every message: set before entering a room.
    UserSession::getInstance()->setUser(self());
    const int code = LoginSession::getInstance()->login(m_options.userId, m_options.userName,
                                                        QStringLiteral("lumo-classroom"));
    // A code other than 0 is a refusal on the spot. With 0 the answer comes later, through
    // onLoggedIn().
    if (code != 0)
        end(tr("the engine refused the login (code %1)").arg(code));
}

void ClassroomSession::onLoggedIn(bool result, const QString &err)
{
    if (!result) {
        end(tr("login refused: %1").arg(err));
        return;
    }
    LoginSession *login = LoginSession::getInstance();
    if (m_options.device) {
        Q_EMIT connectionChanged(tr("logged in, looking for the classroom device at %1").arg(brokerAddress()));
        // The search answers through onDeviceSearch(), which does the joining, so the engine's
        // joinRoom() below must not run as well.
        login->findMqttArm(m_options.brokerHost);
        return;
    }
    m_roomName = m_options.roomId;
    Q_EMIT connectionChanged(tr("logged in, joining %1").arg(m_roomName));
    const int code = login->joinRoom(m_options.roomId, self().toJson(), QString());
    if (code != 0)
        end(tr("the engine refused to join the room (code %1)").arg(code));
}

// Status -1 means failure both before and during the class, and m_inRoom picks the wording. Any
// other status counts as a device found. Further answers during the class are dropped, since
// acting on them would send the request to join again.
void ClassroomSession::onDeviceSearch(int status, const QString &armId, const QString &roomId)
{
    if (status == -1) {
        // Before the class this is an unreachable broker; during it, a loss.
        end(m_inRoom ? tr("lost the classroom device: the broker connection at %1 ended").arg(brokerAddress())
                     : tr("no MQTT broker at %1").arg(brokerAddress()));
        return;
    }
    if (m_inRoom)
        return;
    Q_EMIT connectionChanged(tr("device %1 found, starting the class").arg(armId));
    // A device is one classroom: enter the room it reports.
    m_roomName = roomId.isEmpty() ? m_options.roomId : roomId;
    const QVariantMap info{{QStringLiteral("teachername"), m_options.userName}};
    LoginSession::getInstance()->joinMqttRoom(m_roomName, self().toJson(), info);
}

// Both ways into the room end here. The scripted class gets the engine's own room id and not
// m_roomName, because that id has a suffix the user never sees.
void ClassroomSession::onJoined(const QString &, bool result, const QString &err)
{
    if (!result) {
        end(tr("cannot enter the room: %1").arg(err));
        return;
    }
    m_inRoom = true;
    Q_EMIT connectionChanged(m_options.device      ? tr("in class with the device at %1").arg(brokerAddress())
                             : m_options.networked() ? tr("in class through %1").arg(m_options.engine)
                                                     : tr("connected"));
    Q_EMIT roomEntered(m_roomName);
    if (m_class)
        m_class->start(LoginSession::getInstance()->roomId());
}

// The first reason wins: when one loss brings several signals, say a lost broker and then a failed
// reconnection, the later ones do nothing. The same guard holds after finish(), so a connection
// that drops once the user has left is not announced as the end of the class.
void ClassroomSession::end(const QString &reason)
{
    if (m_ended)
        return;
    m_ended = true;
    m_inRoom = false;
    if (m_class)
        m_class->stop();
    Q_EMIT connectionChanged(tr("not in class"));
    Q_EMIT ended(reason);
}

// Does nothing outside the room or on a second click. m_leaving is set before the request, so a
// result arriving during the call is recognised. Through the engine, m_inRoom stays true until
// that result brings finish().
void ClassroomSession::leaveRoom()
{
    if (!m_inRoom || m_leaving)
        return;
    m_leaving = true;
    if (m_class)
        m_class->stop();
    Q_EMIT connectionChanged(leavingEndsTheClass() ? tr("ending the class") : tr("leaving the room"));
    LoginSession::getInstance()->leaveRoom();
    // The device answers a class end with nothing: it is done once sent.
    if (m_options.device)
        finish();
}

void ClassroomSession::finish()
{
    m_inRoom = false;
    m_ended = true;
    Q_EMIT connectionChanged(tr("not in class"));
    Q_EMIT left(leavingEndsTheClass() ? tr("You ended the class in %1.").arg(m_roomName)
                                      : tr("You left %1.").arg(m_roomName));
}

// Only stops the scripted class: unlike leaveRoom(), it sends no request to the engine, changes no
// flag and emits no signal.
void ClassroomSession::leave()
{
    if (m_class)
        m_class->stop();
}
