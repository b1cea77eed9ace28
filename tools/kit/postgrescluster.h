#ifndef POSTGRESCLUSTER_H
#define POSTGRESCLUSTER_H

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A private PostgreSQL cluster for one test: initdb in a temporary
// directory, the server on a free loopback port (run as the "postgres" user
// when the test runs as root, since the server refuses root), one database.
class PostgresCluster
{
public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster &) = delete;
    PostgresCluster &operator=(const PostgresCluster &) = delete;

    // The directory of initdb and postgres; empty when PostgreSQL is missing.
    static QString binDirectory();

    bool start();
    void stop();
    // postgresql://lumo:PASSWORD@127.0.0.1:PORT/classroom
    QString url() const;
    QString errorString() const { return m_error; }

private:
    bool run(const QString &program, const QStringList &arguments);
    QStringList asServerUser(const QString &program, const QStringList &arguments, QString *launcher) const;

    QTemporaryDir m_dir;
    QProcess m_server;
    int m_port = 0;
    QString m_password;
    QString m_error;
};

#endif
