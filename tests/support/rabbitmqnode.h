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

    // Before start(): the node's name ("lumotest" by default), and the epmd
    // of a node started before, so that the two can form a cluster.
    void setName(const QString &name) { m_name = name; }
    void shareEpmdOf(const RabbitMqNode &first) { m_sharedEpmdPort = first.m_epmdPort; }
    // Before start(): the node joins the cluster of `first` as it boots
    // (RabbitMQ's classic peer discovery), without a restart of its own.
    void joinAtStart(const RabbitMqNode &first) { m_joinNode = first.nodeName(); }
    // Runs rabbitmqctl against this node; false with errorString() set when
    // it failed.
    bool control(const QStringList &arguments);
    // The end of the node's log, for a failing test to show.
    QByteArray recentLog() const { return log().right(30000); }

private:
    enum class Outcome { Ready, Exited, TimedOut };

    Outcome waitUntilReady();
    bool choosePorts();
    bool writeFiles();
    bool launch();
    QString path(const QString &name) const;
    QByteArray log() const;
    void stopEpmd();
    QString nodeName() const;

    QProcessEnvironment m_environment;
    int m_amqpPort = 0;
    int m_distributionPort = 0;
    int m_epmdPort = 0;
    int m_sharedEpmdPort = 0; // 0: an epmd of this node's own
    QString m_joinNode;       // the node whose cluster to join, if any
    QString m_name = QStringLiteral("lumotest");
};

#endif
