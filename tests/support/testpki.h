#ifndef TESTPKI_H
#define TESTPKI_H

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A throwaway certificate authority for tests of TLS, made with openssl in a
// temporary directory while the test runs; nothing of it outlives the test.
// Its files are readable by everyone, so that a broker started as root,
// which then runs as the mosquitto user, can load them.
class TestPki
{
public:
    TestPki();
    TestPki(const TestPki &) = delete;
    TestPki &operator=(const TestPki &) = delete;

    // The openssl program from PATH; empty when missing.
    static QString opensslExecutable();

    // Makes the authority's key and self-signed certificate.
    bool createAuthority(const QString &commonName);
    // Makes name.key and name.crt, signed by the authority, for the given
    // subject alternative names (for example "DNS:localhost", "IP:127.0.0.1").
    bool issue(const QString &name, const QStringList &alternativeNames);

    QString caFile() const;
    QString certificateFile(const QString &name) const;
    QString keyFile(const QString &name) const;
    // A path in the directory, for further files of the test.
    QString filePath(const QString &fileName) const;
    QString errorString() const;

private:
    bool prepareDirectory();
    bool writeFile(const QString &fileName, const QByteArray &content);
    bool runOpenssl(const QStringList &arguments);
    bool shareFile(const QString &path);

    QTemporaryDir m_dir;
    QString m_error;
    int m_serial = 0;
};

#endif
