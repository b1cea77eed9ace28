/*
 * Makes a throwaway certificate authority and certificates signed by it, by running the openssl
 * command line tool in a temporary directory. createAuthority() has to succeed before issue(),
 * which needs the directory, the configuration file and the authority's key that it leaves behind.
 * Each step returns false and sets m_error on failure, and the steps are chained with && so that
 * the first error ends the work and is the one reported.
 */
#include "testpki.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

// openssl wants a distinguished-name section even when the subject is given
// on the command line; the authority's extensions make it a CA.
const char OpensslConfig[] = "[req]\n"
                             "distinguished_name = subject\n"
                             "[subject]\n"
                             "[authority]\n"
                             "basicConstraints = critical,CA:TRUE\n"
                             "keyUsage = critical,keyCertSign,cRLSign\n"
                             "subjectKeyIdentifier = hash\n";

// Elliptic-curve keys: made in a millisecond, unlike RSA ones.
const QStringList NewKey { QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                           QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes") };

// A broker that reads these files may run as another user than the test.
const QFile::Permissions ReadableByAll = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

} // namespace

TestPki::TestPki() = default;

QString TestPki::opensslExecutable()
{
    return QStandardPaths::findExecutable(QStringLiteral("openssl"));
}

bool TestPki::createAuthority(const QString &commonName)
{
    if (!prepareDirectory())
        return false;
    // With -x509, req writes a self-signed certificate instead of a request, and "authority"
    // selects the section that makes it a CA. Only the certificate is shared afterwards; ca.key is
    // needed by nobody but issue().
    return runOpenssl(QStringList { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-new") } + NewKey
                      + QStringList { QStringLiteral("-keyout"), filePath(QStringLiteral("ca.key")),
                                      QStringLiteral("-out"), caFile(), QStringLiteral("-days"), QStringLiteral("2"),
                                      QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName,
                                      QStringLiteral("-config"), filePath(QStringLiteral("openssl.cnf")),
                                      QStringLiteral("-extensions"), QStringLiteral("authority") })
        && shareFile(caFile());
}

// Works in two openssl runs: the first makes a key and a signing request, the second has the
// authority turn the request into a certificate.
bool TestPki::issue(const QString &name, const QStringList &alternativeNames)
{
    const QString request = filePath(name + QStringLiteral(".csr"));
    // A bare name, unlike the request's full path, because writeFile() adds the directory itself.
    const QString extensions = name + QStringLiteral(".ext");
    const QByteArray extensionText = "basicConstraints = CA:FALSE\nsubjectAltName = "
        + alternativeNames.join(QLatin1Char(',')).toUtf8() + '\n';
    // The serial number is raised just before signing, so that two certificates of this authority
    // do not share one.
    return writeFile(extensions, extensionText)
        && runOpenssl(QStringList { QStringLiteral("req"), QStringLiteral("-new") } + NewKey
                      + QStringList { QStringLiteral("-keyout"), keyFile(name), QStringLiteral("-out"), request,
                                      QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                                      QStringLiteral("-config"), filePath(QStringLiteral("openssl.cnf")) })
        && runOpenssl({ QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                        QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"), filePath(QStringLiteral("ca.key")),
                        QStringLiteral("-set_serial"), QString::number(++m_serial), QStringLiteral("-days"),
                        QStringLiteral("2"), QStringLiteral("-extfile"), filePath(extensions), QStringLiteral("-out"),
                        certificateFile(name) })
        && shareFile(keyFile(name)) && shareFile(certificateFile(name));
}

QString TestPki::caFile() const
{
    return filePath(QStringLiteral("ca.crt"));
}

QString TestPki::certificateFile(const QString &name) const
{
    return filePath(name + QStringLiteral(".crt"));
}

QString TestPki::keyFile(const QString &name) const
{
    return filePath(name + QStringLiteral(".key"));
}

QString TestPki::filePath(const QString &fileName) const
{
    return m_dir.filePath(fileName);
}

QString TestPki::errorString() const
{
    return m_error;
}

bool TestPki::prepareDirectory()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    // QTemporaryDir creates its directory for the owner alone. Others need the execute permission
    // on it to reach the files inside, however readable those are.
    if (!QFile::setPermissions(m_dir.path(), ReadableByAll | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)) {
        m_error = QStringLiteral("cannot open up %1").arg(m_dir.path());
        return false;
    }
    return writeFile(QStringLiteral("openssl.cnf"), OpensslConfig);
}

bool TestPki::writeFile(const QString &fileName, const QByteArray &content)
{
    QFile file(filePath(fileName));
    // Fewer bytes written than given is a failure as well, so openssl does not get a cut-off file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        m_error = file.errorString();
        return false;
    }
    return true;
}

bool TestPki::runOpenssl(const QStringList &arguments)
{
    const QString program = opensslExecutable();
    if (program.isEmpty()) {
        m_error = QStringLiteral("openssl is not installed");
        return false;
    }
    QProcess process;
    process.start(program, arguments);
    // waitForFinished() is false both when the program could not start and when it takes longer
    // than 30 s. In the latter case the QProcess destructor kills it on return.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // The first argument is the openssl subcommand, so the message reads "openssl req failed:
        // ..." followed by what the tool printed.
        m_error = QStringLiteral("openssl %1 failed: %2")
                      .arg(arguments.first(), QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    return true;
}

bool TestPki::shareFile(const QString &path)
{
    // Sets the permissions explicitly, because openssl creates key files for their owner only.
    if (QFile::setPermissions(path, ReadableByAll))
        return true;
    m_error = QStringLiteral("cannot make %1 readable").arg(path);
    return false;
}
