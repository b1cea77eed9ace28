#ifndef CLASSROOMDPROCESS_H
#define CLASSROOMDPROCESS_H

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real lumo-classroomd for one test, against a broker the test started,
// with its SQLite file in a temporary directory of its own (kept across
// restarts, as a real service keeps its database).
class ClassroomdProcess
{
public:
    ClassroomdProcess();
    ~ClassroomdProcess();
    ClassroomdProcess(const ClassroomdProcess &) = delete;
    ClassroomdProcess &operator=(const ClassroomdProcess &) = delete;

    // Starts the service and waits for its ready line. extraArguments: for
    // example limits ("--max-message-bytes", "100").
    bool start(const QString &brokerHost, int brokerPort, const QStringList &extraArguments = QStringList());
    // Kills the service (SIGKILL), as a crash would.
    void kill();
    // Stops it as an administrator would (SIGTERM) and waits for its end.
    bool terminate();
    bool isRunning() const;
    qint64 processId() const { return m_process.processId(); }
    // The SQLite file in the service's directory, unless a database URL
    // (PostgreSQL) was set.
    QString databasePath() const;
    void setDatabase(const QString &url) { m_database = url; }
    QString errorString() const { return m_error; }
    // Everything the service wrote so far (its log).
    QByteArray output();

    static QString executable();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_output;
    QString m_error;
    QString m_database;
};

#endif
