#ifndef LUMOCLASSROOM_JANUSROOMS_H
#define LUMOCLASSROOM_JANUSROOMS_H

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace LumoClassroom {

class JanusClient;

// The media of the classrooms: one Janus videoroom per classroom with
// media members, made on its first publication and destroyed when its
// last publisher goes; each engine's publication and each of its
// subscriptions is a handle of the service's Janus session. The engines'
// session descriptions are relayed both ways; the engines of a room hear
// of each stream that comes ("streamIn", once Janus has its peer
// connection up: only then can it be played) and goes ("streamOut"). When
// Janus is lost the engines hear "mediaLost"; once it serves again the
// rooms are made again and the engines' publications are taken anew,
// unless the room was given up meanwhile for another media server.
class JanusRooms : public QObject
{
    Q_OBJECT

public:
    // The answer to an engine's request: its fields, or "code" -1 and "error".
    using Reply = std::function<void(const QJsonObject &body)>;
    using Notify = std::function<void(const QString &clientId, const QString &event, const QJsonObject &body)>;

    JanusRooms(const QUrl &janus, Notify notify, QObject *parent = nullptr);
    ~JanusRooms() override;

    void start();
    bool isUp() const;
    QUrl url() const;

    // An engine's offer for its publication in the room; the answer
    // carries Janus's answer. A second publication replaces the first.
    void publish(const QString &clientId, const std::string &userId, const std::string &roomId,
                 const QString &offer, Reply reply);
    // A subscription to `userId`'s publication; the answer carries
    // Janus's offer, which the engine answers with playStart().
    void play(const QString &clientId, const std::string &roomId, const std::string &userId, Reply reply);
    void playStart(const QString &clientId, const std::string &roomId, const std::string &userId,
                   const QString &answer, Reply reply);
    // The engine left the room: its publication and subscriptions end.
    void memberLeft(const std::string &roomId, const QString &clientId);
    // Every room is forgotten (the service lost its broker).
    void clear();
    // The room is given up without a word to Janus or the engines (its
    // media server is lost, and the room goes on elsewhere); what waits
    // for it fails.
    void forget(const std::string &roomId);

Q_SIGNALS:
    // The media server is lost, once the engines have heard "mediaLost";
    // and it serves again.
    void down();
    void up();

private:
    struct Publisher {
        std::string userId;
        qint64 handle = 0;
        qint64 feed = 0;
        bool answered = false; // Janus answered the offer
        bool live = false;     // and its peer connection is up
        quint64 attempt = 0; // which publication a late Janus reply belongs to
    };
    using SubscriptionKey = std::pair<QString, std::string>; // subscriber client, published user
    struct Room {
        qint64 number = 0;
        bool created = false;
        std::vector<std::function<void(const QString &error)>> waiting;
        std::map<QString, Publisher> publishers;
        std::map<SubscriptionKey, qint64> subscriptions;
    };

    void ensureRoom(const std::string &roomId, std::function<void(const QString &error)> then);
    void createRoom(const std::string &roomId);
    void withControl(std::function<void(const QString &error)> then);
    void onPublished(const std::string &roomId, const QString &clientId);
    void onWebrtcUp(qint64 handle);
    void endPublication(Room &room, const std::string &roomId, const QString &clientId);
    void onDown();
    void onUp();
    Room *findRoom(const std::string &roomId);

    JanusClient *m_janus;
    Notify m_notify;
    qint64 m_control = 0; // the handle for creating and destroying rooms
    std::vector<std::function<void(const QString &error)>> m_controlWaiting;
    qint64 m_nextRoomNumber;
    quint64 m_attempts = 0;
    std::map<std::string, Room> m_rooms;
};

} // namespace LumoClassroom

#endif
