#ifndef LUMOCLASSROOM_JANUSCLIENT_H
#define LUMOCLASSROOM_JANUSCLIENT_H

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace LumoClassroom {

// What Janus said to one plugin message: its plugin data and, for
// negotiations, the session description; `error` set when it failed.
struct JanusReply
{
    QString error;
    QJsonObject data;
    QJsonObject jsep;
    bool ok() const { return error.isEmpty(); }
};

// The service's session with the Janus media server over its HTTP API on
// loopback, attached to the videoroom plugin only. A long poll carries
// Janus's events, and a keepalive every few seconds finds a Janus that
// hangs with its sockets open; when a request, the poll or a keepalive
// fails (each within a bounded time), every waiting request fails, down()
// follows, and a new session is tried twice a second until up() says that
// Janus serves again.
class JanusClient : public QObject
{
    Q_OBJECT

public:
    using ReplyHandler = std::function<void(const JanusReply &)>;
    using AttachHandler = std::function<void(qint64 handle, const QString &error)>;

    explicit JanusClient(const QUrl &url, QObject *parent = nullptr);
    ~JanusClient() override;

    void start();
    bool isUp() const { return m_session != 0; }
    QUrl url() const { return m_url; }

    // A new handle on the videoroom plugin.
    void attach(AttachHandler handler);
    // A plugin message; the reply is Janus's answer or, for asynchronous
    // requests, the event that answers it.
    void message(qint64 handle, const QJsonObject &body, const QJsonObject &jsep, ReplyHandler handler);
    void detach(qint64 handle);

Q_SIGNALS:
    void up();
    void down();
    // The handle's peer connection is up (ICE and DTLS done).
    void webrtcUp(qint64 handle);

private:
    using Handler = std::function<void(const QJsonObject &answer, const QString &error)>;

    void post(const QString &path, QJsonObject request, Handler handler);
    void createSession();
    void poll();
    void keepAlive();
    void onEvent(const QJsonObject &event);
    void lose(const QString &why);
    QString newTransaction();

    QUrl m_url;
    QNetworkAccessManager *m_network;
    QTimer *m_retry;
    QTimer *m_keepAlive;
    qint64 m_session = 0;
    quint64 m_generation = 0; // a new one with each session
    quint64 m_transactions = 0;
    QNetworkReply *m_poll = nullptr;
    // Asynchronous plugin requests, by transaction, waiting for their event.
    std::map<QString, ReplyHandler> m_waiting;
};

} // namespace LumoClassroom

#endif
