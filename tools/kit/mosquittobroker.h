#ifndef MOSQUITTOBROKER_H
#define MOSQUITTOBROKER_H

#include "brokerprocess.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// A private mosquitto broker for one test executable, listening on a free
// loopback port. Tests that share one broker keep apart by using distinct
// user ids and topics.
class MosquittoBroker : public BrokerProcess
{
public:
    // extraConfig: further lines of the broker's configuration file.
    explicit MosquittoBroker(const QStringList &extraConfig = QStringList());
    ~MosquittoBroker() override;
    bool start() override;
    void stop() override;
    int connectionCount() const override;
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
};

#endif
