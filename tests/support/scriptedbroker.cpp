/*
 * Accepts TCP connections and cuts their byte streams into MQTT packets. Each socket has its own
 * buffer, which onData() fills and empties packet by packet, calling answer() in order of arrival.
 * The static helpers pick fields out of a complete packet.
 */
#include "scriptedbroker.h"

#include "../../tools/common/mosquittolaunch.h"

#include <QTcpSocket>

ScriptedBroker::ScriptedBroker()
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedBroker::onConnection);
}

bool ScriptedBroker::listen()
{
    return m_server.listen(QHostAddress::LocalHost, quint16(MosquittoLaunch::freeLoopbackPort()));
}

int ScriptedBroker::port() const
{
    return m_server.serverPort();
}

int ScriptedBroker::headerLength(const QByteArray &packet)
{
    // Grows while the last byte counted has its continuation bit set: for 30 C1 02, C1 has it and
    // 02 does not, which gives 3.
    int length = 2;
    while (length <= packet.size() && (quint8(packet.at(length - 1)) & 0x80))
        ++length;
    return length;
}

QByteArray ScriptedBroker::publishMessageId(const QByteArray &packet)
{
    const int header = headerLength(packet);
    const int topicLength = (quint8(packet.at(header)) << 8) | quint8(packet.at(header + 1));
    // The id follows the topic: with a 2-byte header and a 3-byte topic it starts at offset 7.
    return packet.mid(header + 2 + topicLength, 2);
}

QList<QTcpSocket *> ScriptedBroker::connections() const
{
    return findChildren<QTcpSocket *>();
}

void ScriptedBroker::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Being a child of this object is what lets connections() find the socket.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Not at the disconnection, which may come inside onData.
        connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
    }
}

void ScriptedBroker::onData(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // One read may bring several packets or only part of one; an incomplete rest stays buffered
    // for the next read.
    while (const int length = packetLength(buffer)) {
        const QByteArray packet = buffer.left(length);
        buffer.remove(0, length);
        answer(socket, packet);
    }
}

int ScriptedBroker::packetLength(const QByteArray &buffer)
{
    int remaining = 0;
    int shift = 0;
    for (int i = 1; i < buffer.size() && i < 5; ++i) {
        // Seven bits per byte, lowest first: C1 02 gives 65 + 2 * 128 = 321, so the whole packet
        // has 1 + 2 + 321 = 324 bytes.
        remaining |= (quint8(buffer.at(i)) & 0x7f) << shift;
        shift += 7;
        if ((quint8(buffer.at(i)) & 0x80) == 0)
            return buffer.size() >= 1 + i + remaining ? 1 + i + remaining : 0;
    }
    return 0;
}
