#include "postgrescluster.h"

#include "../common/mosquittolaunch.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <unistd.h>

namespace {
const char ServerUser[] = "postgres";
}

PostgresCluster::PostgresCluster()
    : m_password(QString::number(QRandomGenerator::system()->generate64(), 16))
{
    m_server.setProcessChannelMode(QProcess::MergedChannels);
}

PostgresCluster::~PostgresCluster()
{
    stop();
}

QString PostgresCluster::binDirectory()
{
    const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                                                    QDir::Name | QDir::Reversed);
    for (const QString &version : versions) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
        if (QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return QString();
}

QStringList PostgresCluster::asServerUser(const QString &program, const QStringList &arguments,
                                          QString *launcher) const
{
    if (::geteuid() != 0) {
        *launcher = program;
        return arguments;
    }
    *launcher = QStringLiteral("runuser");
    return QStringList{QStringLiteral("-u"), QLatin1String(ServerUser), QStringLiteral("--"), program} + arguments;
}

bool PostgresCluster::run(const QString &program, const QStringList &arguments)
{
    QString launcher;
    const QStringList all = asServerUser(program, arguments, &launcher);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSWORD"), m_password);
    process.setProcessEnvironment(environment);
    process.start(launcher, all);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

bool PostgresCluster::start()
{
    const QString bin = binDirectory();
    if (bin.isEmpty()) {
        m_error = QStringLiteral("PostgreSQL is not installed");
        return false;
    }
    const QString data = m_dir.filePath(QStringLiteral("data"));
    const QString passwordFile = m_dir.filePath(QStringLiteral("password"));
    QFile password(passwordFile);
    if (!password.open(QIODevice::WriteOnly) || password.write(m_password.toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write the password file");
        return false;
    }
    password.close();
    if (::geteuid() == 0) {
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QLatin1String(ServerUser), m_dir.path()});
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (!run(bin + QStringLiteral("/initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("lumo"), QStringLiteral("-A"),
              QStringLiteral("scram-sha-256"), QStringLiteral("--pwfile"), passwordFile, QStringLiteral("-E"),
              QStringLiteral("UTF8"), QStringLiteral("--no-sync")}))
        return false;
    m_port = MosquittoLaunch::freeLoopbackPort();
    QString launcher;
    const QStringList arguments = asServerUser(
        bin + QStringLiteral("/postgres"),
        {QStringLiteral("-D"), data, QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
         QString::number(m_port), QStringLiteral("-k"), m_dir.path(), QStringLiteral("-c"), QStringLiteral("fsync=off")},
        &launcher);
    m_server.start(launcher, arguments);
    const QDeadlineTimer deadline(30000);
    while (!MosquittoLaunch::acceptsConnections(m_port)) {
        if (deadline.hasExpired() || m_server.waitForFinished(50)) {
            m_error = QStringLiteral("postgres did not start: ") + QString::fromLocal8Bit(m_server.readAll());
            return false;
        }
    }
    // Accepting connections comes a little before accepting logins.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (run(bin + QStringLiteral("/createdb"),
                {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port),
                 QStringLiteral("-U"), QStringLiteral("lumo"), QStringLiteral("classroom")}))
            return true;
        QThread::msleep(100);
    }
    return false;
}

void PostgresCluster::stop()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(15000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

QString PostgresCluster::url() const
{
    return QStringLiteral("postgresql://lumo:%1@127.0.0.1:%2/classroom").arg(m_password).arg(m_port);
}
