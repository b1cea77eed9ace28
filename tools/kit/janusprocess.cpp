/*
 * Runs a Janus server as a child process and keeps its configuration and log in a temporary
 * folder. The first start() chooses the API port and writes the configuration; a start after
 * kill() finds the port set and reuses both, so apiUrl() stays the same across a restart.
 */
#include "janusprocess.h"

#include "../common/januslaunch.h"

#include <QFile>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// A window of RTP ports of its own for each Janus of each test process.
constexpr int RtpPorts = 40;
constexpr int RtpWindows = 500;
int madeInProcess = 0;

} // namespace

JanusProcess::JanusProcess(const QString &iceAddress)
    : m_iceAddress(iceAddress)
    , m_rtpWindow(int((::getpid() + madeInProcess++) % RtpWindows))
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps the output of earlier runs when Janus is started again.
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("janus.log")), QIODevice::Append);
}

JanusProcess::~JanusProcess()
{
    kill();
}

bool JanusProcess::available()
{
    return !JanusLaunch::executable().isEmpty() && !JanusLaunch::moduleDirectory().isEmpty();
}

bool JanusProcess::start()
{
    if (m_port == 0) {
        m_port = MosquittoLaunch::freeLoopbackPort();
        JanusLaunch::Options options;
        options.httpPort = m_port;
        // For process id 1234 and the second object made in it, the window is 1235 % 500 = 235 and
        // the ports are 51400 to 51439. The highest window, 499, ends at port 61999.
        options.rtpLow = 42000 + m_rtpWindow * RtpPorts;
        options.rtpHigh = options.rtpLow + RtpPorts - 1;
        options.iceAddress = m_iceAddress;
        if (!JanusLaunch::writeConfig(m_dir.path(), options, &m_error))
            return false;
    }
    m_process.start(JanusLaunch::executable(), JanusLaunch::arguments(m_dir.path()));
    if (MosquittoLaunch::waitUntilAccepting(m_process, m_port, 15000) != MosquittoLaunch::Readiness::Accepting) {
        QFile log(m_dir.filePath(QStringLiteral("janus.log")));
        log.open(QIODevice::ReadOnly);
        m_error = QStringLiteral("janus did not serve on port %1: %2").arg(m_port)
                      .arg(QString::fromLocal8Bit(log.readAll().right(2000)));
        kill();
        return false;
    }
    return true;
}

void JanusProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

void JanusProcess::freeze(bool frozen)
{
    // Without a running child processId() is 0, and a signal to process 0 would go to the caller's
    // own process group, stopping the test itself.
    if (m_process.state() == QProcess::Running)
        ::kill(pid_t(m_process.processId()), frozen ? SIGSTOP : SIGCONT);
}

QString JanusProcess::apiUrl() const
{
    return JanusLaunch::apiUrl(m_port);
}
