#ifndef JANUSLAUNCH_H
#define JANUSLAUNCH_H

#include "mosquittolaunch.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QString>
#include <QStringList>

// What starting a private Janus media server takes, shared by lumo-server
// and the tests: a configuration of its own in a folder of its own, with
// only the videoroom plugin and the HTTP transport (on loopback), a bounded
// RTP port range and ICE kept to one address. Header-only, as
// mosquittolaunch.h is.
namespace JanusLaunch {

struct Options {
    int httpPort = 0;
    int rtpLow = 0;
    int rtpHigh = 0;
    // The address or interface Janus's ICE uses (its candidates); Janus
    // never offers loopback. Empty: every interface.
    QString iceAddress;
    // A TURN relay, turn://USER:PASSWORD@HOST:PORT (UDP). Empty: none.
    QString turnServer;
};

// The nat section's TURN lines for `turn` (turn://USER:PASSWORD@HOST:PORT),
// empty when there is none or it is not such a URL.
inline QString turnLines(const QString &turn)
{
    const QUrl url(turn, QUrl::StrictMode);
    if (turn.isEmpty() || !url.isValid() || url.scheme() != QLatin1String("turn") || url.host().isEmpty())
        return QString();
    return QStringLiteral("  turn_server = \"%1\"\n  turn_port = %2\n  turn_type = \"udp\"\n"
                          "  turn_user = \"%3\"\n  turn_pwd = \"%4\"\n")
        .arg(url.host())
        .arg(url.port(3478))
        .arg(url.userName(), url.password());
}

inline QString executable()
{
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("janus"));
    if (!onPath.isEmpty())
        return onPath;
    return QStandardPaths::findExecutable(QStringLiteral("janus"), {QStringLiteral("/usr/bin"),
                                                                    QStringLiteral("/usr/local/bin")});
}

// The folder of Janus's plugins and transports: the Debian package's, in
// the multiarch library folder.
inline QString moduleDirectory()
{
    const QStringList roots{QStringLiteral("/usr/lib"), QStringLiteral("/usr/local/lib")};
    for (const QString &root : roots) {
        if (QFile::exists(root + QStringLiteral("/janus/plugins/libjanus_videoroom.so")))
            return root + QStringLiteral("/janus");
        for (const QString &arch : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString candidate = root + QLatin1Char('/') + arch + QStringLiteral("/janus");
            if (QFile::exists(candidate + QStringLiteral("/plugins/libjanus_videoroom.so")))
                return candidate;
        }
    }
    return QString();
}

inline QString apiUrl(int httpPort)
{
    return QStringLiteral("http://%1:%2/janus").arg(MosquittoLaunch::host()).arg(httpPort);
}

// Owner-only before anything is written: a configuration may hold the TURN
// relay's password.
inline bool writeText(const QString &path, const QString &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && file.write(text.toUtf8()) >= 0;
}

// Writes the configuration into `dir` (made if needed); false with `error`
// set when Janus or its modules are missing.
inline bool writeConfig(const QString &dir, const Options &options, QString *error)
{
    const QString modules = moduleDirectory();
    if (executable().isEmpty() || modules.isEmpty()) {
        *error = QStringLiteral("janus with its videoroom plugin is not installed");
        return false;
    }
    const QDir root(dir);
    for (const char *sub : {"plugins", "transports", "none"}) {
        if (!root.mkpath(QLatin1String(sub))) {
            *error = QStringLiteral("cannot make %1").arg(root.filePath(QLatin1String(sub)));
            return false;
        }
    }
    const QString plugin = root.filePath(QStringLiteral("plugins/libjanus_videoroom.so"));
    const QString transport = root.filePath(QStringLiteral("transports/libjanus_http.so"));
    QFile::remove(plugin);
    QFile::remove(transport);
    QFile::link(modules + QStringLiteral("/plugins/libjanus_videoroom.so"), plugin);
    QFile::link(modules + QStringLiteral("/transports/libjanus_http.so"), transport);
    const QString general = QStringLiteral(
        "general: {\n  configs_folder = \"%1\"\n  plugins_folder = \"%2\"\n  transports_folder = \"%3\"\n"
        "  events_folder = \"%4\"\n  loggers_folder = \"%4\"\n  debug_level = 3\n}\n"
        "media: {\n  rtp_port_range = \"%5-%6\"\n}\n"
        "nat: {\n%7}\n")
        .arg(root.absolutePath(), root.absoluteFilePath(QStringLiteral("plugins")),
             root.absoluteFilePath(QStringLiteral("transports")), root.absoluteFilePath(QStringLiteral("none")))
        .arg(options.rtpLow).arg(options.rtpHigh)
        .arg((options.iceAddress.isEmpty() ? QString()
                                           : QStringLiteral("  ice_enforce_list = \"%1\"\n").arg(options.iceAddress))
             + turnLines(options.turnServer));
    const QString http = QStringLiteral(
        "general: {\n  base_path = \"/janus\"\n  http = true\n  port = %1\n  ip = \"%2\"\n  https = false\n}\n"
        "admin: {\n  admin_http = false\n}\n").arg(options.httpPort).arg(MosquittoLaunch::host());
    if (!writeText(root.filePath(QStringLiteral("janus.jcfg")), general)
        || !writeText(root.filePath(QStringLiteral("janus.transport.http.jcfg")), http)
        || !writeText(root.filePath(QStringLiteral("janus.plugin.videoroom.jcfg")), QStringLiteral("general: {\n}\n"))) {
        *error = QStringLiteral("cannot write the media server's configuration in %1").arg(dir);
        return false;
    }
    return true;
}

// Janus writes its process id into DIR/janus.pid.
inline QStringList arguments(const QString &dir)
{
    const QDir root(dir);
    return {QStringLiteral("-F"), root.absolutePath(), QStringLiteral("-C"),
            root.absoluteFilePath(QStringLiteral("janus.jcfg")), QStringLiteral("-p"),
            root.absoluteFilePath(QStringLiteral("janus.pid"))};
}

} // namespace JanusLaunch

#endif
