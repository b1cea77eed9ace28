#ifndef LUMOCLASSROOM_JANUSPOOL_H
#define LUMOCLASSROOM_JANUSPOOL_H

#include "janusrooms.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <map>
#include <string>
#include <vector>

namespace LumoClassroom {

// The media of the classrooms over one or more Janus servers. Each room is
// pinned to one server when its media is first asked for: the live server
// with the fewest rooms, the first given on a tie. The pin holds while the
// room has media members, except when its server is lost: then the room
// moves to the live server with the fewest rooms. Its members have heard
// "mediaLost" from the lost server's rooms and publish and play again by
// themselves; their next requests reach the new server. With no live
// server left a room stays where it is, until its own server or another
// serves again.
class JanusPool : public QObject
{
    Q_OBJECT

public:
    JanusPool(const QList<QUrl> &servers, JanusRooms::Notify notify, QObject *parent = nullptr);
    ~JanusPool() override;

    void start();

    // As JanusRooms's, on the room's server.
    void publish(const QString &clientId, const std::string &userId, const std::string &roomId,
                 const QString &offer, JanusRooms::Reply reply);
    void play(const QString &clientId, const std::string &roomId, const std::string &userId, JanusRooms::Reply reply);
    void playStart(const QString &clientId, const std::string &roomId, const std::string &userId,
                   const QString &answer, JanusRooms::Reply reply);
    void memberLeft(const std::string &roomId, const QString &clientId);
    void clear();

private:
    struct Pin {
        std::size_t server = 0;
        QSet<QString> members; // the clients that asked for the room's media
    };

    JanusRooms &serverOf(const std::string &roomId, const QString &clientId);
    std::size_t leastLoaded(bool liveOnly) const;
    std::size_t roomsOn(std::size_t server) const;
    void moveFromLostServers();

    std::vector<JanusRooms *> m_servers;
    std::map<std::string, Pin> m_pins;
};

} // namespace LumoClassroom

#endif
