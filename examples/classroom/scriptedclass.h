#ifndef SCRIPTEDCLASS_H
#define SCRIPTEDCLASS_H

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// The rest of the classroom on the loopback engine: scripted students who
// enter the room, talk, draw on the board, send video and answer the
// teacher, plus a visitor who drops in and leaves again. It drives the
// engine through its control interface, which only the loopback engine has;
// on a real engine the room is full of real people instead.
class ScriptedClass : public QObject
{
    Q_OBJECT

public:
    ScriptedClass(const QString &teacherId, int students, QObject *parent = nullptr);
    ~ScriptedClass() override;

    QStringList studentNames() const;
    QString visitorName() const;

    // Seats the students in `roomId` (the engine's room id), starts their
    // video and plays the rest of the lesson over the next seconds.
    void start(const QString &roomId);
    void stop();
    // The service drops the connection; reconnecting then fails.
    void dropConnection();
    void failReconnect();

private:
    struct Script;
    void step();

    std::shared_ptr<Script> m_script;
    QString m_roomId;
    int m_step = 0;
    bool m_running = false;
};

#endif
