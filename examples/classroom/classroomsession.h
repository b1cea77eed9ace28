#ifndef CLASSROOMSESSION_H
#define CLASSROOMSESSION_H

#include "classroomoptions.h"

#include <sdkuser.h>

#include <QObject>
#include <QString>

class ScriptedClass;

// Takes the application into the room: initialises the SDK for the chosen
// transport, connects, logs in and enters the room (through the engine, or
// by finding the classroom device on its broker and asking it to start the
// class), and reports how that goes and how the room ends.
class ClassroomSession : public QObject
{
    Q_OBJECT

public:
    ClassroomSession(const ClassroomOptions &options, QObject *parent = nullptr);
    ~ClassroomSession() override;

    // The local user: the teacher, master of the room.
    Sdk::User self() const;
    // Loopback engine only: the scripted rest of the class (else nullptr).
    ScriptedClass *scriptedClass() const { return m_class; }

    // Device mode and the teacher: leaving the room ends the class for all.
    bool leavingEndsTheClass() const;
    // The room's name as the user knows it (the engine's id has a suffix).
    QString roomName() const { return m_roomName; }

    void start();
    // Leaves the room at the user's wish; left() tells when it is done.
    void leaveRoom();
    // Stops the scripted class and its video; call before the window goes.
    void leave();

Q_SIGNALS:
    void connectionChanged(const QString &state);
    void roomEntered(const QString &roomName);
    // The user left the room, or ended the class.
    void left(const QString &text);
    // Something went wrong, but the lesson may go on.
    void problem(const QString &text);
    // The room is over without the user asking: the broker or the service
    // was lost, or the device ended the class.
    void ended(const QString &reason);

private:
    void onConnected(bool result, const QString &err);
    void onLoggedIn(bool result, const QString &err);
    void onDeviceSearch(int status, const QString &armId, const QString &roomId);
    void onJoined(const QString &engineRoomId, bool result, const QString &err);
    void end(const QString &reason);
    void finish();
    QString brokerAddress() const;

    const ClassroomOptions m_options;
    ScriptedClass *m_class = nullptr;
    QString m_roomName;
    bool m_inRoom = false;
    bool m_ended = false;
    bool m_leaving = false;
};

#endif
