#ifndef CLASSROOMSERVER_H
#define CLASSROOMSERVER_H

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A classroom service of the window's own for the networked engine:
// lumo-server (from beside the installed SDK, or from PATH) with a private
// broker on a free loopback port, its database in a temporary directory
// and, where Janus is installed, a private media server. Other windows
// reach it at engineAddress(). Stopped when it goes.
class ClassroomServer
{
public:
    ClassroomServer() = default;
    ~ClassroomServer();
    ClassroomServer(const ClassroomServer &) = delete;
    ClassroomServer &operator=(const ClassroomServer &) = delete;

    // Starts it and waits for its ready line; false, with error() telling
    // why, when it does not get ready.
    bool start();
    QString engineAddress() const { return m_engine; }
    QString error() const { return m_error; }

    static QString program();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_engine;
    QString m_error;
};

#endif
