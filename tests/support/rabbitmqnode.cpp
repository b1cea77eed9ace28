/*
 * Runs a RabbitMQ server as a child process whose files, ports and Erlang name service (epmd) are
 * its own. The first start() picks ports, writes the configuration and environment, launches the
 * server script and waits for the MQTT port; later starts reuse all of that. The environment built
 * in writeFiles() is shared by the server, rabbitmqctl and epmd, which is how the three find the
 * same node. Ending it takes two steps, since the Erlang VM and epmd both run apart from the
 * script.
 */
#include "rabbitmqnode.h"

#include "../../tools/common/mosquittolaunch.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace {

// The server script itself: the one in /usr/sbin switches to the rabbitmq
// system user, which would not see the temporary directory.
const QString ServerScript = QStringLiteral("/usr/lib/rabbitmq/bin/rabbitmq-server");
const int StartTimeoutMs = 120000;
// Keeps the Erlang distribution port off outside interfaces; the server and rabbitmqctl both get
// it, as each is an Erlang node.
const QString LoopbackOnly = QStringLiteral("-kernel inet_dist_use_interface {127,0,0,1}");

bool writeFile(const QString &fileName, const QByteArray &content, QString *error)
{
    QFile file(fileName);
    // A short write counts as a failure too, so that the node is not started on a truncated file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(fileName, file.errorString());
        return false;
    }
    return true;
}

} // namespace

RabbitMqNode::RabbitMqNode() = default;

RabbitMqNode::~RabbitMqNode()
{
    // The node goes first, because epmd does not end while a node is registered with it.
    stop();
    stopEpmd();
}

QString RabbitMqNode::unavailableReason()
{
    if (!QFile::exists(ServerScript))
        return QStringLiteral("rabbitmq-server is not installed (%1 is missing)").arg(ServerScript);
    if (QStandardPaths::findExecutable(QStringLiteral("epmd")).isEmpty())
        return QStringLiteral("epmd (Erlang) is not on PATH");
    return QString();
}

QString RabbitMqNode::path(const QString &name) const
{
    return m_dir.filePath(name);
}

bool RabbitMqNode::start()
{
    if (isRunning())
        return true;
    // A port that is already set means an earlier start wrote the files: the node comes back on
    // the same ports with its kept database, and nothing is chosen or written again.
    if (m_port != 0)
        return launch() && waitUntilReady() == Outcome::Ready;
    // A port chosen free may be taken before the node binds it; the node then
    // exits, and it is tried once more on new ports with a new epmd.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!(choosePorts() && writeFiles() && launch()))
            return false;
        // Only an exit leads to another round, as a taken port shows itself that way; a timeout is
        // final, which avoids waiting the full two minutes twice.
        if (const Outcome outcome = waitUntilReady(); outcome != Outcome::Exited)
            return outcome == Outcome::Ready;
        // This has to happen before the next round, which replaces m_epmdPort and the environment
        // through which the old epmd is reached.
        stopEpmd();
    }
    // Back to 0, so that a later start() chooses ports afresh instead of taking the restart path
    // above.
    m_port = 0;
    return false;
}

RabbitMqNode::Outcome RabbitMqNode::waitUntilReady()
{
    switch (MosquittoLaunch::waitUntilAccepting(m_process, m_port, StartTimeoutMs)) {
    case MosquittoLaunch::Readiness::Accepting:
        return Outcome::Ready;
    case MosquittoLaunch::Readiness::Exited:
        m_error = QStringLiteral("rabbitmq-server exited: ") + QString::fromUtf8(log().right(2000));
        // The script is gone already, but stop() also goes by the pid file and so ends a VM that
        // outlived it.
        stop();
        return Outcome::Exited;
    case MosquittoLaunch::Readiness::TimedOut:
        break;
    }
    m_error = QStringLiteral("RabbitMQ does not accept MQTT connections on port %1").arg(m_port);
    stop();
    return Outcome::TimedOut;
}

bool RabbitMqNode::choosePorts()
{
    int *const ports[] = {&m_port, &m_amqpPort, &m_distributionPort, &m_epmdPort};
    for (int *port : ports) {
        *port = MosquittoLaunch::freeLoopbackPort();
        if (*port == 0) {
            m_error = QStringLiteral("no free loopback port");
            return false;
        }
    }
    // The shared port replaces the one just chosen. As it lands in m_epmdPort, a third node may
    // call shareEpmdOf() on this one and still reach the first node's epmd.
    if (m_sharedEpmdPort != 0)
        m_epmdPort = m_sharedEpmdPort;
    return true;
}

bool RabbitMqNode::writeFiles()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    // The first arg() fills %1 with the AMQP port and the second fills %2 with the MQTT port. The
    // peer discovery lines are added only when joinAtStart() named a node.
    const QByteArray config = QStringLiteral("listeners.tcp.1 = 127.0.0.1:%1\n"
                                             "mqtt.listeners.tcp.1 = 127.0.0.1:%2\n"
                                             "mqtt.tcp_listen_options.nodelay = true\n"
                                             "mqtt.allow_anonymous = true\n"
                                             "mqtt.default_user = guest\n"
                                             "mqtt.default_pass = guest\n"
                                             "mqtt.vhost = /\n"
                                             "mqtt.exchange = amq.topic\n"
                                             "log.console = false\n"
                                             "log.file.level = info\n")
                                  .arg(m_amqpPort)
                                  .arg(m_port)
                                  .toUtf8()
        + (m_joinNode.isEmpty() ? QByteArray()
                                : QStringLiteral("cluster_formation.peer_discovery_backend = classic_config\n"
                                                 "cluster_formation.classic_config.nodes.1 = %1\n")
                                      .arg(m_joinNode)
                                      .toUtf8());
    // Erlang looks for its cookie in HOME, which the environment below points here. Server and
    // rabbitmqctl thus present the same cookie, and since its text is fixed, two of these nodes
    // can form a cluster.
    const QString cookie = path(QStringLiteral("home/.erlang.cookie"));
    if (!QDir().mkpath(path(QStringLiteral("home")))) {
        m_error = QStringLiteral("cannot create the node's home directory");
        return false;
    }
    if (!writeFile(path(QStringLiteral("rabbitmq.conf")), config, &m_error)
        || !writeFile(path(QStringLiteral("enabled_plugins")), "[rabbitmq_mqtt].\n", &m_error)
        || !writeFile(cookie, "LUMOTESTNODECOOKIE", &m_error))
        return false;
    // Erlang refuses a cookie that others may read.
    QFile::setPermissions(cookie, QFile::ReadOwner);

    // Starts from the caller's environment so that PATH and the like survive; the variables below
    // override what a system-wide RabbitMQ setup may have put there.
    m_environment = QProcessEnvironment::systemEnvironment();
    const QList<QPair<QString, QString>> variables = {
        {QStringLiteral("HOME"), path(QStringLiteral("home"))},
        {QStringLiteral("ERL_EPMD_PORT"), QString::number(m_epmdPort)},
        {QStringLiteral("ERL_EPMD_ADDRESS"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("RABBITMQ_NODENAME"), nodeName()},
        {QStringLiteral("RABBITMQ_CONFIG_FILE"), path(QStringLiteral("rabbitmq.conf"))},
        {QStringLiteral("RABBITMQ_ENABLED_PLUGINS_FILE"), path(QStringLiteral("enabled_plugins"))},
        {QStringLiteral("RABBITMQ_MNESIA_BASE"), path(QStringLiteral("mnesia"))},
        {QStringLiteral("RABBITMQ_LOG_BASE"), path(QStringLiteral("log"))},
        {QStringLiteral("RABBITMQ_PID_FILE"), path(QStringLiteral("node.pid"))},
        {QStringLiteral("RABBITMQ_DIST_PORT"), QString::number(m_distributionPort)},
        {QStringLiteral("RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS"), LoopbackOnly},
        {QStringLiteral("RABBITMQ_CTL_ERL_ARGS"), LoopbackOnly},
    };
    for (const auto &variable : variables)
        m_environment.insert(variable.first, variable.second);
    return true;
}

bool RabbitMqNode::launch()
{
    // Checked on every launch, so errorString() names the missing program rather than a bare
    // failure to start.
    const QString reason = unavailableReason();
    if (!reason.isEmpty()) {
        m_error = reason;
        return false;
    }
    m_process.setProcessEnvironment(m_environment);
    return startProcess(ServerScript, QStringList(), QStringLiteral("server.out"));
}

void RabbitMqNode::stop()
{
    // The script runs the Erlang VM as a child of its own: that VM, named by
    // the pid file the node writes, is what has to end.
    QFile pidFile(path(QStringLiteral("node.pid")));
    // Without a pid file, as before the first start, there is no VM to kill.
    if (pidFile.open(QIODevice::ReadOnly)) {
        const qint64 pid = pidFile.readAll().trimmed().toLongLong();
        pidFile.close();
        // Removed so that a second stop() cannot hit an unrelated process that has been given the
        // same pid since.
        pidFile.remove();
        // Text that is no number reads as 0, and kill() with 0 would signal the caller's own
        // process group, the test included.
        if (pid > 0)
            ::kill(pid_t(pid), SIGKILL);
    }
    // The script ends once the VM has; it is killed if it lingers.
    if (isRunning() && !m_process.waitForFinished(10000))
        killProcess();
}

QString RabbitMqNode::nodeName() const
{
    return m_name + QStringLiteral("@localhost");
}

bool RabbitMqNode::control(const QStringList &arguments)
{
    QProcess ctl;
    ctl.setProcessEnvironment(m_environment);
    ctl.setProcessChannelMode(QProcess::MergedChannels);
    ctl.start(QStringLiteral("/usr/lib/rabbitmq/bin/rabbitmqctl"), QStringList{QStringLiteral("-n"), nodeName()}
                                                                       + arguments);
    // Success needs all three: finished within a minute, no crash, and exit code 0.
    if (ctl.waitForFinished(60000) && ctl.exitStatus() == QProcess::NormalExit && ctl.exitCode() == 0)
        return true;
    m_error = QStringLiteral("rabbitmqctl %1: %2").arg(arguments.join(QLatin1Char(' ')),
                                                        QString::fromUtf8(ctl.readAll().right(2000)));
    // After a timeout rabbitmqctl is still running and must end before its QProcess is destroyed;
    // if it has exited already, both calls do nothing.
    ctl.kill();
    ctl.waitForFinished();
    return false;
}

void RabbitMqNode::stopEpmd()
{
    // A node using another's epmd leaves it to that node.
    if (m_epmdPort == 0 || m_sharedEpmdPort != 0)
        return;
    // epmd refuses to end while it still lists a node, and a killed node's
    // registration goes a moment after the node: ask again until it ends.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QProcess epmd;
        // Carries ERL_EPMD_PORT, so the request goes to this node's epmd and not to one that
        // serves the whole machine.
        epmd.setProcessEnvironment(m_environment);
        epmd.setProcessChannelMode(QProcess::MergedChannels);
        epmd.start(QStringLiteral("epmd"), {QStringLiteral("-kill")});
        if (!epmd.waitForFinished(5000))
            return;
        const QByteArray answer = epmd.readAll();
        // "Cannot connect" means that no epmd listens on the port any more, which is as good as
        // having ended it.
        if (answer.contains("Killed") || answer.contains("Cannot connect"))
            return;
        // Twenty rounds with this pause give the registration about 5 s to disappear.
        QThread::msleep(250);
    }
}

int RabbitMqNode::connectionCount() const
{
    // Counts the connections accepted so far, closed ones included, not those open now. It relies
    // on the info level set in the configuration, at which the node logs these lines.
    return log().count("accepting MQTT connection");
}

QByteArray RabbitMqNode::log() const
{
    // The script's output comes last, so a tail of the log shows it first of all: with 500 bytes
    // in server.out, right(2000) leaves 1500 for the node's own log.
    return readFile(QStringLiteral("log/") + nodeName() + QStringLiteral(".log"))
        + readFile(QStringLiteral("server.out"));
}
