/*
 * Maps a broker kind, read from the environment or given by the caller, to its name, its limits
 * and a running instance. Tests ask the static functions what to expect, and the constructor picks
 * the matching BrokerProcess, to which the other calls are forwarded.
 */
#include "testbroker.h"

#include "aedesbroker.h"
#include "mosquittobroker.h"
#include "rabbitmqnode.h"

#include <QtGlobal>

TestBroker::Kind TestBroker::selectedKind()
{
    // Case and surrounding blanks do not matter, so " Aedes " selects aedes; unset and empty both
    // mean mosquitto.
    const QString chosen = qEnvironmentVariable("LUMO_TEST_BROKER").trimmed().toLower();
    if (chosen.isEmpty() || chosen == QLatin1String("mosquitto"))
        return Kind::Mosquitto;
    if (chosen == QLatin1String("aedes"))
        return Kind::Aedes;
    if (chosen == QLatin1String("rabbitmq"))
        return Kind::RabbitMq;
    // Ends the program rather than falling back, since a misspelt name would otherwise test the
    // wrong broker unnoticed.
    qFatal("LUMO_TEST_BROKER=%s: give mosquitto, aedes or rabbitmq", qPrintable(chosen));
}

QString TestBroker::name(Kind kind)
{
    // There is no default label, so a compiler can warn when a new Kind is not handled; Mosquitto
    // leaves the switch for the return below.
    switch (kind) {
    case Kind::Mosquitto:
        break;
    case Kind::Aedes:
        return QStringLiteral("aedes");
    case Kind::RabbitMq:
        return QStringLiteral("rabbitmq");
    }
    return QStringLiteral("mosquitto");
}

QString TestBroker::unavailableReason(Kind kind)
{
    switch (kind) {
    case Kind::Mosquitto:
        break;
    case Kind::Aedes:
        return AedesBroker::unavailableReason();
    case Kind::RabbitMq:
        return RabbitMqNode::unavailableReason();
    }
    return MosquittoBroker::executable().isEmpty() ? QStringLiteral("mosquitto is not installed") : QString();
}

int TestBroker::publishQos(Kind kind)
{
    return kind == Kind::RabbitMq ? 1 : 2;
}

bool TestBroker::rewritesTopics(Kind kind)
{
    return kind == Kind::RabbitMq;
}

namespace {

std::unique_ptr<BrokerProcess> makeBroker(TestBroker::Kind kind)
{
    switch (kind) {
    case TestBroker::Kind::Mosquitto:
        break;
    case TestBroker::Kind::Aedes:
        return std::make_unique<AedesBroker>();
    case TestBroker::Kind::RabbitMq:
        return std::make_unique<RabbitMqNode>();
    }
    // Small device replies must not wait for Nagle's algorithm.
    return std::make_unique<MosquittoBroker>(QStringList{QStringLiteral("set_tcp_nodelay true")});
}

} // namespace

TestBroker::TestBroker(Kind kind)
    : m_kind(kind)
    , m_broker(makeBroker(kind))
{
}

TestBroker::~TestBroker() = default;
