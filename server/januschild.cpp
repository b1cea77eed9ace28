#include "januschild.h"

#include "servicelog.h"

#include "../tools/common/januslaunch.h"

#include <QDir>
#include <QTimer>

namespace LumoClassroom {

namespace {
constexpr int RestartDelayMs = 1000;
constexpr int ServeTimeoutMs = 15000;
}

JanusChild::JanusChild(const QString &dataDir, const JanusChildOptions &options, QObject *parent)
    : QObject(parent)
    , m_dir(QDir(dataDir).filePath(QStringLiteral("janus")))
    , m_options(options)
    , m_restart(new QTimer(this))
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(QDir(m_dir).filePath(QStringLiteral("janus.log")), QIODevice::Append);
    m_restart->setSingleShot(true);
    m_restart->setInterval(RestartDelayMs);
    connect(m_restart, &QTimer::timeout, this, &JanusChild::launch);
    connect(&m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, [this] {
        if (m_stopping)
            return;
        qCWarning(lcClassroom) << "the media server ended; it starts again";
        m_restart->start();
    });
}

JanusChild::~JanusChild()
{
    stop();
}

bool JanusChild::start(QString *error)
{
    JanusLaunch::Options options;
    options.httpPort = m_options.httpPort;
    options.rtpLow = m_options.rtpLow;
    options.rtpHigh = m_options.rtpHigh;
    options.iceAddress = m_options.iceAddress;
    options.turnServer = m_options.turnServer;
    if (!JanusLaunch::writeConfig(m_dir, options, error))
        return false;
    launch();
    if (MosquittoLaunch::waitUntilAccepting(m_process, m_options.httpPort, ServeTimeoutMs)
        != MosquittoLaunch::Readiness::Accepting) {
        *error = QStringLiteral("janus did not serve on 127.0.0.1:%1 (see %2/janus.log)")
                     .arg(m_options.httpPort).arg(m_dir);
        return false;
    }
    return true;
}

void JanusChild::launch()
{
    if (!m_stopping)
        m_process.start(JanusLaunch::executable(), JanusLaunch::arguments(m_dir));
}

void JanusChild::stop()
{
    m_stopping = true;
    m_restart->stop();
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString JanusChild::apiUrl() const
{
    return JanusLaunch::apiUrl(m_options.httpPort);
}

} // namespace LumoClassroom
