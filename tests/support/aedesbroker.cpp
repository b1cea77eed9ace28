/*
 * Runs the aedes broker under node as a separate process for tests. start() settles on a port,
 * launch() passes that port to the broker script, and start() then waits until the port accepts
 * connections. The log file broker.log serves twice: as the error text when the process exits
 * early, and as the source of the connection count.
 */
#include "aedesbroker.h"

#include "../../tools/common/mosquittolaunch.h"

#include <QDir>
#include <QStandardPaths>

namespace {

const int StartTimeoutMs = 15000;

QString brokerDirectory()
{
    return QStringLiteral(LUMO_AEDES_DIR);
}

QString nodeExecutable()
{
    return QStandardPaths::findExecutable(QStringLiteral("node"));
}

} // namespace

AedesBroker::AedesBroker() = default;

AedesBroker::~AedesBroker()
{
    stop();
}

QString AedesBroker::unavailableReason()
{
    if (nodeExecutable().isEmpty())
        return QStringLiteral("node is not installed (aedes runs on Node.js)");
    if (!QDir(brokerDirectory()).exists(QStringLiteral("node_modules/aedes")))
        return QStringLiteral("aedes is not installed: run npm ci in %1").arg(brokerDirectory());
    return QString();
}

bool AedesBroker::start()
{
    if (isRunning())
        return true;
    // A port that is already set is reused and gets a single attempt; otherwise each of up to
    // three attempts takes a new free port.
    const bool keepPort = m_port != 0;
    // A free port may be taken before node binds it; then another is tried.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!keepPort)
            m_port = MosquittoLaunch::freeLoopbackPort();
        if (m_port == 0) {
            m_error = QStringLiteral("no free loopback port");
            return false;
        }
        if (!launch())
            return false;
        switch (MosquittoLaunch::waitUntilAccepting(m_process, m_port, StartTimeoutMs)) {
        case MosquittoLaunch::Readiness::Accepting:
            return true;
        case MosquittoLaunch::Readiness::Exited:
            m_error = QStringLiteral("aedes exited: ") + QString::fromUtf8(readFile(QStringLiteral("broker.log")));
            break;
        case MosquittoLaunch::Readiness::TimedOut:
            m_error = QStringLiteral("aedes does not accept connections on port %1").arg(m_port);
            break;
        }
        // After a timeout the process may still be running, so it is ended before the next attempt
        // or the failure return.
        stop();
        if (keepPort)
            return false;
    }
    // Zero lets the next start() choose a free port again instead of holding on to the last one
    // tried.
    m_port = 0;
    return false;
}

bool AedesBroker::launch()
{
    const QString reason = unavailableReason();
    if (!reason.isEmpty()) {
        m_error = reason;
        return false;
    }
    m_process.setWorkingDirectory(brokerDirectory());
    return startProcess(nodeExecutable(), {QStringLiteral("aedes-broker.mjs"), QString::number(m_port)},
                        QStringLiteral("broker.log"));
}

void AedesBroker::stop()
{
    killProcess();
}

int AedesBroker::connectionCount() const
{
    // Counts occurrences of the text in the log, so this is a running total that a later
    // disconnect does not lower.
    return readFile(QStringLiteral("broker.log")).count("client connected");
}
