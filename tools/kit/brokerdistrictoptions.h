/*
 * Turns the command line options of a broker connection into a BrokerDistrictSettings. A program
 * adds options() to its QCommandLineParser, lets it parse, and then hands it to read(), which
 * checks the broker entries and the numbers and fills the settings. The same QCommandLineOption
 * members serve both steps, so names and defaults stay in one place. read() stops at the first
 * unusable value with a message for the user; fields filled before that keep their new values.
 */
#ifndef BROKERDISTRICTOPTIONS_H
#define BROKERDISTRICTOPTIONS_H

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

// How a district runs its brokers, as lumo-console and lumo-device-sim both
// meet it: further nodes to fail over to, client ids, MQTT 5, a packet
// limit, a small in-flight window, and sessions that outlive a connection.
struct BrokerDistrictSettings
{
    QStringList brokers;    // further "host:port" nodes, tried in order
    QString clientId;       // empty: the broker assigns one
    int protocolVersion = 4; // 4: MQTT 3.1.1; 5: MQTT 5
    int maxPacketBytes = 0; // 0: no limit of one's own
    int maxInflight = 0;    // 0: the default
    bool persistent = false; // a broker session that outlives the connection
    int outbox = 0;         // sends kept while the broker is away
};

class BrokerDistrictOptions
{
public:
    QList<QCommandLineOption> options() const
    {
        return { m_brokers, m_clientId, m_version, m_maxPacket, m_maxInflight, m_persistent, m_outbox };
    }

    // From a parser that has parsed; false, with *error, when unusable.
    bool read(const QCommandLineParser &parser, BrokerDistrictSettings *settings, QString *error) const
    {
        // Without --brokers the list already in settings stays, and the loop below checks that one
        // too. Empty parts are skipped, so "a:1883,,b:1884" gives two nodes.
        if (parser.isSet(m_brokers))
            settings->brokers = parser.value(m_brokers).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &entry : qAsConst(settings->brokers)) {
            if (!isHostAndPort(entry)) {
                *error = QStringLiteral("--brokers needs HOST:PORT entries, separated by commas");
                return false;
            }
        }
        settings->clientId = parser.value(m_clientId);
        settings->persistent = parser.isSet(m_persistent);
        // A failing toNumber() ends the chain, so one message is reported at a time. An option
        // that was not given yields its declared default ("4" or "0"), which passes these ranges.
        if (!toNumber(parser.value(m_version), 4, 5, &settings->protocolVersion))
            *error = QStringLiteral("--mqtt-version needs 4 (MQTT 3.1.1) or 5");
        else if (!toNumber(parser.value(m_maxPacket), 0, 268435460, &settings->maxPacketBytes))
            *error = QStringLiteral("--max-packet needs a size in bytes");
        else if (!toNumber(parser.value(m_maxInflight), 0, 65535, &settings->maxInflight))
            *error = QStringLiteral("--max-inflight needs a count, 1 to 65535");
        else if (!toNumber(parser.value(m_outbox), 0, 100000, &settings->outbox))
            *error = QStringLiteral("--outbox needs a count");
        // Success is judged by the text alone, so the caller must pass in an empty *error: an old
        // message in it would make a good command line fail.
        return error->isEmpty();
    }

private:
    // Writes *value only when the whole text is a number from minimum to maximum, both included,
    // so a refused option leaves the setting as it was. Empty text and text such as "12x" already
    // fail in toInt().
    static bool toNumber(const QString &text, int minimum, int maximum, int *value)
    {
        bool ok = false;
        const int number = text.toInt(&ok);
        if (!ok || number < minimum || number > maximum)
            return false;
        *value = number;
        return true;
    }

    static bool isHostAndPort(const QString &entry)
    {
        // The last colon separates the port. "node-b:1884" splits at index 6 and passes; "node-b"
        // (index -1) and ":1884" (index 0, so no host) are refused. The port is only checked here,
        // the entry stays text.
        const int colon = entry.lastIndexOf(QLatin1Char(':'));
        int port = 0;
        return colon > 0 && toNumber(entry.mid(colon + 1), 1, 65535, &port);
    }

    const QCommandLineOption m_brokers { QStringLiteral("brokers"),
                                         QStringLiteral("Further broker nodes to fail over to, tried in order."),
                                         QStringLiteral("host:port,...") };
    const QCommandLineOption m_clientId { QStringLiteral("client-id"),
                                          QStringLiteral("Client id on the broker (default: the broker's choice)."),
                                          QStringLiteral("id") };
    // The default is text that read() converts like a typed value, so it has to lie within the
    // range checked there.
    const QCommandLineOption m_version { QStringLiteral("mqtt-version"),
                                         QStringLiteral("4 (MQTT 3.1.1, the default) or 5."), QStringLiteral("4|5"),
                                         QStringLiteral("4") };
    const QCommandLineOption m_maxPacket { QStringLiteral("max-packet"),
                                           QStringLiteral("Largest packet to publish, as the broker's "
                                                          "max_packet_size (default: no limit)."),
                                           QStringLiteral("bytes"), QStringLiteral("0") };
    const QCommandLineOption m_maxInflight { QStringLiteral("max-inflight"),
                                             QStringLiteral("QoS 1 and 2 messages in flight at once, as the broker's "
                                                            "max_inflight_messages (default 20)."),
                                             QStringLiteral("count"), QStringLiteral("0") };
    const QCommandLineOption m_persistent { QStringLiteral("persistent"),
                                            QStringLiteral("Keep a broker session across lost connections.") };
    const QCommandLineOption m_outbox { QStringLiteral("outbox"),
                                        QStringLiteral("With --reconnect: keep up to this many messages while the "
                                                       "broker is away, and send them once it is back (default 0)."),
                                        QStringLiteral("count"), QStringLiteral("0") };
};

#endif
