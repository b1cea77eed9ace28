/*
 * Runs lumo-server as a child process and learns from its standard output where engines can
 * connect. start() finds the program, picks a port, launches the server and blocks the calling
 * thread until the ready text comes or the wait is over. The destructor stops the process before
 * the members go, so the temporary directory is removed only after that.
 */
#include "classroomserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>

namespace {

// The private Janus starts with it: a few seconds on a loaded machine.
constexpr int ReadyMs = 30000;

} // namespace

ClassroomServer::~ClassroomServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // lumo-server stops its broker, service and Janus on SIGTERM.
    m_process.terminate();
    if (!m_process.waitForFinished(15000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QString ClassroomServer::program()
{
    const QString name = QStringLiteral(LUMO_SERVER_NAME);
    const QFileInfo beside(QDir(QStringLiteral(LUMO_SDK_BINDIR)).filePath(name));
    if (beside.isExecutable())
        return beside.absoluteFilePath();
    return QStandardPaths::findExecutable(name);
}

bool ClassroomServer::start()
{
    const QString server = program();
    if (server.isEmpty()) {
        m_error = QStringLiteral("%1 is neither beside the SDK nor on PATH").arg(QStringLiteral(LUMO_SERVER_NAME));
        return false;
    }
    // Listening without a port number makes the system pick a free one. The number has to be read
    // while the probe listens, and the probe closed before lumo-server can bind the port.
    QTcpServer probe;
    if (!m_dir.isValid() || !probe.listen(QHostAddress::LocalHost)) {
        m_error = QStringLiteral("no temporary directory or no free loopback port");
        return false;
    }
    const QString port = QString::number(probe.serverPort());
    probe.close();
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(server, {QStringLiteral("--data"), m_dir.path(), QStringLiteral("--port"), port});
    // "lumo-server ready: engines connect to mqtt://HOST:PORT (...)"
    static const QRegularExpression ready(QStringLiteral("lumo-server ready: engines connect to (\\S+)"));
    QByteArray output;
    const QDeadlineTimer deadline(ReadyMs);
    // This is also false when the process ends or could not be launched, so such a failure does
    // not use up the whole wait. The minimum of 1 keeps the timeout from going negative, which
    // would mean waiting without limit.
    while (m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
        output += m_process.readAllStandardOutput();
        const QRegularExpressionMatch match = ready.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            m_engine = match.captured(1);
            return true;
        }
        if (deadline.hasExpired())
            break;
    }
    m_error = QStringLiteral("lumo-server did not get ready");
    return false;
}
