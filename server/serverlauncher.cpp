#include "serverlauncher.h"

#include "brokertuning.h"
#include "servicesettings.h"

#include "../tools/common/januslaunch.h"
#include "../tools/common/mosquittolaunch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>

#include <unistd.h>

namespace LumoClassroom {

namespace {

const char ServiceUser[] = "classroomd";
const char PasswordVariable[] = "LUMO_CLASSROOMD_PASSWORD";

QString randomSecret()
{
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

// A broker started as root drops to its own user and must still read its
// files; otherwise they stay the owner's alone.
QFileDevice::Permissions brokerReadable()
{
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (::geteuid() == 0)
        permissions |= QFileDevice::ReadOther;
    return permissions;
}

bool writeFile(const QString &path, const QByteArray &content, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    file.setPermissions(brokerReadable());
    return true;
}

QString siblingProgram(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

} // namespace

ServerLauncher::ServerLauncher(const QString &dataDir, int port, QObject *parent)
    : QObject(parent)
    , m_dataDir(QDir(dataDir).absolutePath())
    , m_port(port)
    , m_password(randomSecret())
{
    m_broker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_broker, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this] { onChildFinished(QStringLiteral("mosquitto")); });
    connect(&m_service, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this] { onChildFinished(QStringLiteral("lumo-classroomd")); });
    connect(&m_service, &QProcess::readyReadStandardOutput, this, [this] {
        if (m_service.readAllStandardOutput().contains("lumo-classroomd ready"))
            Q_EMIT ready();
    });
}

ServerLauncher::~ServerLauncher()
{
    stop();
}

bool ServerLauncher::writeBrokerFiles(QString *error)
{
    const QDir dir(m_dataDir);
    QProcess passwords;
    const QString passwordFile = dir.filePath(QStringLiteral("broker.passwd"));
    QFile::remove(passwordFile);
    passwords.start(QStringLiteral("mosquitto_passwd"),
                    {QStringLiteral("-b"), QStringLiteral("-c"), passwordFile, QLatin1String(ServiceUser), m_password});
    if (!passwords.waitForFinished(30000) || passwords.exitStatus() != QProcess::NormalExit || passwords.exitCode() != 0) {
        *error = QStringLiteral("mosquitto_passwd failed (is mosquitto installed?)");
        return false;
    }
    QFile::setPermissions(passwordFile, brokerReadable());
    const QString aclFile = dir.filePath(QStringLiteral("broker.acl"));
    if (!writeFile(aclFile, aclText(QLatin1String(ServiceUser)).toUtf8(), error))
        return false;
    QStringList config = MosquittoLaunch::baseConfig(m_port);
    config << QStringLiteral("password_file ") + passwordFile << QStringLiteral("acl_file ") + aclFile
           << brokerTuning(ServiceSettings().maxClients);
    return writeFile(dir.filePath(QStringLiteral("mosquitto.conf")), (config.join(QLatin1Char('\n')) + '\n').toUtf8(),
                     error);
}

bool ServerLauncher::startMedia(QString *error)
{
    if (m_media.kind == Media::Existing)
        m_mediaUrl = m_media.url;
    if (m_media.kind != Media::Private)
        return true;
    if (JanusLaunch::executable().isEmpty() || JanusLaunch::moduleDirectory().isEmpty()) {
        std::fprintf(stderr, "lumo-server: janus is not installed; the rooms have no media\n");
        return true;
    }
    m_janus = new JanusChild(m_dataDir, m_media.janus, this);
    if (!m_janus->start(error))
        return false;
    m_mediaUrl = m_janus->apiUrl();
    return true;
}

bool ServerLauncher::startBroker(QString *error)
{
    const QString mosquitto = MosquittoLaunch::executable();
    if (mosquitto.isEmpty()) {
        *error = QStringLiteral("mosquitto is not installed");
        return false;
    }
    if (!writeBrokerFiles(error))
        return false;
    m_broker.start(mosquitto, {QStringLiteral("-c"), QDir(m_dataDir).filePath(QStringLiteral("mosquitto.conf"))});
    if (MosquittoLaunch::waitUntilAccepting(m_broker, m_port, 10000) != MosquittoLaunch::Readiness::Accepting) {
        *error = QStringLiteral("mosquitto did not start on 127.0.0.1:%1").arg(m_port);
        return false;
    }
    return true;
}

bool ServerLauncher::start(QString *error)
{
    if (!QDir().mkpath(m_dataDir)) {
        *error = QStringLiteral("cannot create %1").arg(m_dataDir);
        return false;
    }
    if (::geteuid() == 0)
        QFile::setPermissions(m_dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                             | QFileDevice::ExeOther);
    if (m_existingBroker.host.isEmpty() && !startBroker(error))
        return false;
    if (!startMedia(error))
        return false;
    const bool existing = !m_existingBroker.host.isEmpty();
    // The password reaches the service through its environment, never its
    // command line.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(PasswordVariable), existing ? m_existingBroker.password : m_password);
    m_service.setProcessEnvironment(environment);
    QStringList arguments{QStringLiteral("--broker-host"),
                          existing ? m_existingBroker.host : MosquittoLaunch::host(),
                          QStringLiteral("--broker-port"),
                          QString::number(existing ? m_existingBroker.port : m_port),
                          QStringLiteral("--database"),
                          m_database.isEmpty() ? QDir(m_dataDir).filePath(QStringLiteral("classroom.db")) : m_database};
    const QString user = existing ? m_existingBroker.user : QLatin1String(ServiceUser);
    if (!user.isEmpty())
        arguments << QStringLiteral("--user") << user << QStringLiteral("--password-env")
                  << QLatin1String(PasswordVariable);
    if (!m_mediaUrl.isEmpty())
        arguments << QStringLiteral("--janus") << m_mediaUrl;
    m_service.start(siblingProgram(QStringLiteral("lumo-classroomd" LUMO_NAME_SUFFIX)), arguments);
    if (!m_service.waitForStarted(10000)) {
        *error = QStringLiteral("lumo-classroomd did not start: ") + m_service.errorString();
        return false;
    }
    return true;
}

void ServerLauncher::stop()
{
    m_stopping = true;
    // The service first, so that it marks itself down on the broker.
    for (QProcess *child : {&m_service, &m_broker}) {
        if (child == &m_broker && m_janus)
            m_janus->stop();
        if (child->state() == QProcess::NotRunning)
            continue;
        child->terminate();
        if (!child->waitForFinished(10000)) {
            child->kill();
            child->waitForFinished(5000);
        }
    }
}

void ServerLauncher::onChildFinished(const QString &name)
{
    if (m_stopping)
        return;
    stop();
    Q_EMIT failed(name + QStringLiteral(" ended"));
}

} // namespace LumoClassroom
