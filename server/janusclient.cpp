#include "janusclient.h"

#include "servicelog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace LumoClassroom {

namespace {

constexpr int RetryMs = 500;
// Janus answers a long poll after 30 s at the latest.
constexpr int PollTimeoutMs = 40000;
constexpr int RequestTimeoutMs = 10000;
// With the request timeout: a hung Janus is lost within 12 s.
constexpr int KeepAliveMs = 2000;
const char Unavailable[] = "media server unavailable";

QString janusError(const QJsonObject &answer)
{
    const QJsonObject error = answer.value(QLatin1String("error")).toObject();
    return QStringLiteral("media server error %1: %2")
        .arg(error.value(QLatin1String("code")).toInt())
        .arg(error.value(QLatin1String("reason")).toString());
}

// The videoroom plugin reports its own failures inside its data.
JanusReply replyOf(const QJsonObject &message)
{
    JanusReply reply;
    reply.data = message.value(QLatin1String("plugindata")).toObject().value(QLatin1String("data")).toObject();
    reply.jsep = message.value(QLatin1String("jsep")).toObject();
    if (message.value(QLatin1String("janus")).toString() == QLatin1String("error"))
        reply.error = janusError(message);
    else if (reply.data.contains(QLatin1String("error")))
        reply.error = QStringLiteral("media server refused: ") + reply.data.value(QLatin1String("error")).toString();
    return reply;
}

} // namespace

JanusClient::JanusClient(const QUrl &url, QObject *parent)
    : QObject(parent)
    , m_url(url)
    , m_network(new QNetworkAccessManager(this))
    , m_retry(new QTimer(this))
    , m_keepAlive(new QTimer(this))
{
    m_retry->setSingleShot(true);
    m_retry->setInterval(RetryMs);
    connect(m_retry, &QTimer::timeout, this, &JanusClient::createSession);
    m_keepAlive->setInterval(KeepAliveMs);
    connect(m_keepAlive, &QTimer::timeout, this, &JanusClient::keepAlive);
}

JanusClient::~JanusClient()
{
    // Replies still running must not call back into a half-destroyed client.
    m_network->disconnect(this);
    for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>())
        reply->disconnect(this);
}

void JanusClient::start()
{
    createSession();
}

QString JanusClient::newTransaction()
{
    return QStringLiteral("t") + QString::number(++m_transactions);
}

void JanusClient::post(const QString &path, QJsonObject request, Handler handler)
{
    QUrl url = m_url;
    url.setPath(m_url.path() + path);
    QNetworkRequest httpRequest(url);
    httpRequest.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    httpRequest.setTransferTimeout(RequestTimeoutMs);
    if (!request.contains(QLatin1String("transaction")))
        request.insert(QStringLiteral("transaction"), newTransaction());
    QNetworkReply *reply = m_network->post(httpRequest, QJsonDocument(request).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [reply, handler] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            handler(QJsonObject(), reply->errorString());
            return;
        }
        handler(QJsonDocument::fromJson(reply->readAll()).object(), QString());
    });
}

void JanusClient::createSession()
{
    post(QString(), QJsonObject{{"janus", "create"}}, [this](const QJsonObject &answer, const QString &error) {
        const qint64 session = qint64(answer.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toDouble());
        if (!error.isEmpty() || session == 0) {
            m_retry->start();
            return;
        }
        m_session = session;
        ++m_generation;
        qCInfo(lcClassroom).noquote() << "media server session open at" << m_url.toString();
        poll();
        m_keepAlive->start();
        Q_EMIT up();
    });
}

void JanusClient::poll()
{
    QUrl url = m_url;
    url.setPath(m_url.path() + QLatin1Char('/') + QString::number(m_session));
    url.setQuery(QStringLiteral("maxev=10"));
    QNetworkRequest request(url);
    request.setTransferTimeout(PollTimeoutMs);
    m_poll = m_network->get(request);
    const quint64 generation = m_generation;
    connect(m_poll, &QNetworkReply::finished, this, [this, reply = m_poll, generation] {
        reply->deleteLater();
        if (generation != m_generation)
            return;
        m_poll = nullptr;
        if (reply->error() != QNetworkReply::NoError) {
            lose(reply->errorString());
            return;
        }
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
        if (document.isArray()) {
            for (const QJsonValue &event : document.array())
                onEvent(event.toObject());
        } else {
            onEvent(document.object());
        }
        if (m_session != 0)
            poll();
    });
}

void JanusClient::keepAlive()
{
    const quint64 generation = m_generation;
    post(QLatin1Char('/') + QString::number(m_session), QJsonObject{{"janus", "keepalive"}},
         [this, generation](const QJsonObject &answer, const QString &error) {
             if (generation != m_generation)
                 return;
             if (!error.isEmpty())
                 lose(error);
             else if (answer.value(QLatin1String("janus")).toString() == QLatin1String("error"))
                 onEvent(answer);
         });
}

void JanusClient::onEvent(const QJsonObject &event)
{
    const QString kind = event.value(QLatin1String("janus")).toString();
    if (kind == QLatin1String("error") && event.value(QLatin1String("error")).toObject()
                                                  .value(QLatin1String("code")).toInt() == 458) {
        // No such session: Janus started again under the same address.
        lose(QStringLiteral("session gone"));
        return;
    }
    if (kind == QLatin1String("webrtcup")) {
        Q_EMIT webrtcUp(qint64(event.value(QLatin1String("sender")).toDouble()));
        return;
    }
    const auto waiting = m_waiting.find(event.value(QLatin1String("transaction")).toString());
    if (waiting == m_waiting.end() || (kind != QLatin1String("event") && kind != QLatin1String("error")))
        return;
    const ReplyHandler handler = std::move(waiting->second);
    m_waiting.erase(waiting);
    handler(replyOf(event));
}

void JanusClient::lose(const QString &why)
{
    if (m_session == 0)
        return;
    qCWarning(lcClassroom).noquote() << "lost the media server:" << why;
    m_session = 0;
    ++m_generation;
    m_keepAlive->stop();
    if (m_poll) {
        m_poll->abort();
        m_poll = nullptr;
    }
    std::map<QString, ReplyHandler> waiting;
    waiting.swap(m_waiting);
    JanusReply failed;
    failed.error = QLatin1String(Unavailable);
    for (auto &[transaction, handler] : waiting)
        handler(failed);
    Q_EMIT down();
    m_retry->start();
}

void JanusClient::attach(AttachHandler handler)
{
    if (m_session == 0) {
        handler(0, QLatin1String(Unavailable));
        return;
    }
    const quint64 generation = m_generation;
    post(QLatin1Char('/') + QString::number(m_session),
         QJsonObject{{"janus", "attach"}, {"plugin", "janus.plugin.videoroom"}},
         [this, handler, generation](const QJsonObject &answer, const QString &error) {
             const qint64 handle =
                 qint64(answer.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toDouble());
             if (generation != m_generation) {
                 handler(0, QLatin1String(Unavailable));
             } else if (!error.isEmpty()) {
                 handler(0, QLatin1String(Unavailable));
                 lose(error);
             } else if (handle == 0) {
                 handler(0, janusError(answer));
             } else {
                 handler(handle, QString());
             }
         });
}

void JanusClient::message(qint64 handle, const QJsonObject &body, const QJsonObject &jsep, ReplyHandler handler)
{
    if (m_session == 0) {
        JanusReply failed;
        failed.error = QLatin1String(Unavailable);
        handler(failed);
        return;
    }
    const QString transaction = newTransaction();
    QJsonObject request{{"janus", "message"}, {"body", body}, {"transaction", transaction}};
    if (!jsep.isEmpty())
        request.insert(QStringLiteral("jsep"), jsep);
    // Registered before sending: the event may come on the poll before
    // the acknowledgement of the request itself.
    m_waiting.emplace(transaction, handler);
    const quint64 generation = m_generation;
    post(QLatin1Char('/') + QString::number(m_session) + QLatin1Char('/') + QString::number(handle), request,
         [this, transaction, generation](const QJsonObject &answer, const QString &error) {
             if (generation != m_generation)
                 return;
             if (!error.isEmpty()) {
                 lose(error);
                 return;
             }
             // "ack": the answer comes as an event on the long poll.
             const auto waiting = m_waiting.find(transaction);
             if (answer.value(QLatin1String("janus")).toString() == QLatin1String("ack") || waiting == m_waiting.end())
                 return;
             const ReplyHandler handler = std::move(waiting->second);
             m_waiting.erase(waiting);
             handler(replyOf(answer));
         });
}

void JanusClient::detach(qint64 handle)
{
    if (m_session == 0 || handle == 0)
        return;
    post(QLatin1Char('/') + QString::number(m_session) + QLatin1Char('/') + QString::number(handle),
         QJsonObject{{"janus", "detach"}}, [](const QJsonObject &, const QString &) {});
}

} // namespace LumoClassroom
