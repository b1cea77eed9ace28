#ifndef MOSQUITTOBROKER_H
#define MOSQUITTOBROKER_H

#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private mosquitto broker for one test executable, listening on a free
// loopback port. Tests that share one broker keep apart by using distinct
// user ids and topics.
class MosquittoBroker
{
public:
    // extraConfig: further lines of the broker's configuration file.
    explicit MosquittoBroker(const QStringList &extraConfig = QStringList());
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker &) = delete;
    MosquittoBroker &operator=(const MosquittoBroker &) = delete;

    // Starts the broker and waits until its port accepts connections.
    bool start();
    // Kills the broker, as a crash or a pulled cable would end it.
    void stop();
    // Starts again on the same port.
    bool restart();

    bool isRunning() const;
    QString host() const; // "127.0.0.1"
    int port() const;     // 0 before the first start
    QString errorString() const;
    // The broker's own log (stderr) so far.
    QByteArray log() const;

    // The mosquitto binary from PATH or the sbin directories; empty when
    // missing.
    static QString executable();
    // mosquitto_passwd from PATH; empty when missing.
    static QString passwordToolExecutable();
    // Writes a password file with one user, for a "password_file" line; it
    // is readable by everyone, as the broker may run as another user.
    static bool writePasswordFile(const QString &path, const QString &userName, const QString &password,
                                  QString *error);
    // The same with several accounts (user name, password).
    static bool writePasswordFile(const QString &path, const QList<QPair<QString, QString>> &accounts,
                                  QString *error);

private:
    bool writeConfig();
    bool launch();
    bool waitUntilAccepting(int timeoutMs);

    QStringList m_extraConfig;
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

#endif
