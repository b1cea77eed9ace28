#ifndef JANUSSIGNAL_H
#define JANUSSIGNAL_H

#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>

// The least of the Janus HTTP API that a publisher and a subscriber of the
// videoroom need, each call waiting for its answer in a nested event loop:
// one session, handles on it, plugin messages and their asynchronous
// events read by long polls. For the benchmark's bare webrtcbin pair.
class JanusSignal
{
public:
    explicit JanusSignal(const QString &apiUrl);

    bool createSession();
    // A handle on the videoroom plugin, or 0.
    qint64 attach();
    // A plugin message; its synchronous answer ("success" or "ack").
    QJsonObject message(qint64 handle, const QJsonObject &body, const QJsonObject &jsep = {});
    // The next event of the handle that carries a session description.
    QJsonObject awaitJsep(qint64 handle, int timeoutMs);

private:
    QJsonObject post(const QString &path, QJsonObject request);
    void poll();

    QNetworkAccessManager m_network;
    QString m_url;
    qint64 m_session = 0;
    int m_transactions = 0;
    QList<QJsonObject> m_events;
};

#endif
