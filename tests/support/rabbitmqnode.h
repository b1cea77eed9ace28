#ifndef RABBITMQNODE_H
#define RABBITMQNODE_H

#include "brokerprocess.h"

#include <QProcessEnvironment>

// One RabbitMQ node with the MQTT plugin, run as the calling user and bound
// to loopback: its own epmd on a free port, and node name, cookie, database
// and logs under a temporary directory. The first start takes some 10 to
// 20 s, a restart of the kept database about 6 s.
class RabbitMqNode : public BrokerProcess
{
public:
    RabbitMqNode();
    ~RabbitMqNode() override;
    bool start() override; // port() is the MQTT port
    // Kills the Erlang VM of the node, as a crash would end it.
    void stop() override;
    int connectionCount() const override;

    // Empty when rabbitmq-server is installed; else why it cannot run.
    static QString unavailableReason();

private:
    enum class Outcome { Ready, Exited, TimedOut };

    Outcome waitUntilReady();
    bool choosePorts();
    bool writeFiles();
    bool launch();
    QString path(const QString &name) const;
    QByteArray log() const;
    void stopEpmd();

    QProcessEnvironment m_environment;
    int m_amqpPort = 0;
    int m_distributionPort = 0;
    int m_epmdPort = 0;
};

#endif
