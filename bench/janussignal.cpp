/*
 * Drives one Janus session by HTTP requests and makes each exchange look like a blocking call.
 * post() numbers and sends a request and finished() waits out the reply, while poll() gathers the
 * session's events into m_events, where awaitJsep() looks for them. createSession() has to succeed
 * first, because the id it stores is part of the path that attach(), message() and poll() use.
 */
#include "janussignal.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QUrl>

namespace {

// Spins the event loop while it waits. A timeout or a body that is not JSON gives a null document,
// which the callers read as an empty object.
QJsonDocument finished(QNetworkReply *reply)
{
    // A long poll ends within 30 s, with a keepalive if nothing happened.
    const bool done = QTest::qWaitFor([reply] { return reply->isFinished(); }, 35000);
    const QJsonDocument document = done ? QJsonDocument::fromJson(reply->readAll()) : QJsonDocument();
    reply->deleteLater();
    return document;
}

} // namespace

JanusSignal::JanusSignal(const QString &apiUrl)
    : m_url(apiUrl)
{
}

QJsonObject JanusSignal::post(const QString &path, QJsonObject request)
{
    request.insert(QStringLiteral("transaction"), QString::number(++m_transactions));
    QNetworkRequest http(QUrl(m_url + path));
    http.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return finished(m_network.post(http, QJsonDocument(request).toJson(QJsonDocument::Compact))).object();
}

bool JanusSignal::createSession()
{
    const QJsonObject answer = post(QString(), {{"janus", "create"}});
    // An answer without data.id converts to 0, so 0 stands for failure here and in attach().
    m_session = qint64(answer.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toDouble());
    return m_session != 0;
}

qint64 JanusSignal::attach()
{
    const QJsonObject answer =
        post(QStringLiteral("/%1").arg(m_session), {{"janus", "attach"}, {"plugin", "janus.plugin.videoroom"}});
    return qint64(answer.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toDouble());
}

QJsonObject JanusSignal::message(qint64 handle, const QJsonObject &body, const QJsonObject &jsep)
{
    QJsonObject request{{"janus", "message"}, {"body", body}};
    if (!jsep.isEmpty())
        request.insert(QStringLiteral("jsep"), jsep);
    return post(QStringLiteral("/%1/%2").arg(m_session).arg(handle), request);
}

void JanusSignal::poll()
{
    QNetworkRequest http(QUrl(QStringLiteral("%1/%2?maxev=10").arg(m_url).arg(m_session)));
    const QJsonDocument document = finished(m_network.get(http));
    // A lone object is wrapped so that both forms of answer take the same loop.
    const QJsonArray events = document.isArray() ? document.array() : QJsonArray{document.object()};
    for (const QJsonValue &event : events)
        m_events.append(event.toObject());
}

// Events that do not match stay queued for later calls, such as one for another handle. The clock
// is read only between polls, so the wait can overrun timeoutMs by one poll.
QJsonObject JanusSignal::awaitJsep(qint64 handle, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        for (int i = 0; i < m_events.size(); ++i) {
            const QJsonObject event = m_events.at(i);
            if (qint64(event.value(QLatin1String("sender")).toDouble()) == handle
                && event.contains(QLatin1String("jsep"))) {
                m_events.removeAt(i);
                return event.value(QLatin1String("jsep")).toObject();
            }
        }
        poll();
    }
    return {};
}
