#ifndef TESTBROKER_H
#define TESTBROKER_H

#include "brokerprocess.h"

#include <QString>

#include <memory>

// The broker that the device-path and end-to-end tests run against, chosen
// by the environment variable LUMO_TEST_BROKER: "mosquitto" (the default),
// "aedes" or "rabbitmq". Each instance is a private broker of that kind on
// a free loopback port.
class TestBroker
{
public:
    enum class Kind { Mosquitto, Aedes, RabbitMq };

    // The kind LUMO_TEST_BROKER names; an unknown name ends the test run.
    static Kind selectedKind();
    static QString name(Kind kind);
    // Empty when a broker of this kind can run here; else why not, for a
    // QSKIP that says so.
    static QString unavailableReason(Kind kind = selectedKind());
    // The highest quality of service the broker takes for a publication:
    // RabbitMQ's MQTT plugin has no QoS 2 and breaks off a connection that
    // uses it.
    static int publishQos(Kind kind = selectedKind());
    // Whether the broker hands topics back rewritten ('.' as '/', '*' as '+').
    static bool rewritesTopics(Kind kind = selectedKind());

    explicit TestBroker(Kind kind = selectedKind());
    ~TestBroker();
    TestBroker(const TestBroker &) = delete;
    TestBroker &operator=(const TestBroker &) = delete;

    Kind kind() const { return m_kind; }
    QString name() const { return name(m_kind); }

    bool start() { return m_broker->start(); }
    void stop() { m_broker->stop(); }
    bool restart() { return m_broker->restart(); }
    bool isRunning() const { return m_broker->isRunning(); }
    QString host() const { return m_broker->host(); }
    int port() const { return m_broker->port(); }
    QString errorString() const { return m_broker->errorString(); }
    int connectionCount() const { return m_broker->connectionCount(); }

private:
    Kind m_kind;
    std::unique_ptr<BrokerProcess> m_broker;
};

// In a test function: skips it, saying why, when the selected broker
// cannot run here (QtTest's QSKIP).
#define SKIP_WITHOUT_TEST_BROKER()                                                                                     \
    do {                                                                                                               \
        const QString unavailable = TestBroker::unavailableReason();                                                   \
        if (!unavailable.isEmpty())                                                                                    \
            QSKIP(qPrintable(unavailable));                                                                            \
    } while (false)

#endif
