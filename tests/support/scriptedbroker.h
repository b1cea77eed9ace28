#ifndef SCRIPTEDBROKER_H
#define SCRIPTEDBROKER_H

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A pretend broker on a free loopback port for tests of how the client
// takes a broker's answers: it cuts what each connection sends into whole
// MQTT packets and hands each to answer(), which a test's subclass writes
// to say what this broker does.
class ScriptedBroker : public QObject
{
    Q_OBJECT

public:
    ScriptedBroker();
    bool listen();
    int port() const;

    // The length of a packet's fixed header (type byte and remaining length).
    static int headerLength(const QByteArray &packet);
    static int packetType(const QByteArray &packet) { return quint8(packet.at(0)) >> 4; }
    static int publishQos(const QByteArray &packet) { return (quint8(packet.at(0)) >> 1) & 0x03; }
    // The two bytes of a PUBLISH's message id (QoS 1 or 2).
    static QByteArray publishMessageId(const QByteArray &packet);

protected:
    virtual void answer(QTcpSocket *socket, const QByteArray &packet) = 0;
    // The connections open now.
    QList<QTcpSocket *> connections() const;

private:
    void onConnection();
    void onData(QTcpSocket *socket);
    // The whole packet's length once it is all there, else 0.
    static int packetLength(const QByteArray &buffer);

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

#endif
