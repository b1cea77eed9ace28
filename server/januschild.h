#ifndef LUMOCLASSROOM_JANUSCHILD_H
#define LUMOCLASSROOM_JANUSCHILD_H

#include <QObject>
#include <QProcess>
#include <QString>

class QTimer;

namespace LumoClassroom {

// What lumo-server gives its private Janus.
struct JanusChildOptions
{
    int httpPort = 0;
    int rtpLow = 20000;
    int rtpHigh = 20199;
    QString iceAddress; // empty: every interface
    QString turnServer; // turn://USER:PASSWORD@HOST:PORT; empty: none
};

// lumo-server's private Janus media server: a generated configuration in
// DIR/janus (videoroom plugin, HTTP API on loopback, the RTP port range),
// started as a child and started again a second after it ends, until
// stop(); the service makes its rooms again each time.
class JanusChild : public QObject
{
    Q_OBJECT

public:
    JanusChild(const QString &dataDir, const JanusChildOptions &options, QObject *parent = nullptr);
    ~JanusChild() override;

    // Writes the configuration, starts Janus and waits until its API serves.
    bool start(QString *error);
    void stop();
    QString apiUrl() const;

private:
    void launch();

    const QString m_dir;
    const JanusChildOptions m_options;
    QProcess m_process;
    QTimer *m_restart;
    bool m_stopping = false;
};

} // namespace LumoClassroom

#endif
