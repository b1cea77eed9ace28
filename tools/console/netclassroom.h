#ifndef NETCLASSROOM_H
#define NETCLASSROOM_H

#include "scriptedclassroom.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace rtc {
class RtcMediaSdk;
struct MsgInfo;
}

// The rest of the classroom when the console runs on the networked engine:
// scripted students, each on a networked engine of its own against the same
// classroom service, who log in, join the teacher's room and answer as the
// loopback engine's students do (a room chat gets a reply from one of them
// in turn, a private chat and an RPC a reply from the addressee). The
// networked engine carries no media, so there is no video.
//
// The students' callbacks run on their engines' threads and are handed to
// this object's thread, where the students' state lives.
class NetClassroom : public QObject, public ScriptedClassroom
{
    Q_OBJECT

public:
    NetClassroom(const QString &teacherId, int students, const QString &engineAddress, QObject *parent = nullptr);
    ~NetClassroom() override;

    int studentCount() const override { return int(m_students.size()); }
    bool hasMedia() const override { return false; }
    void seatStudents(const QString &roomId) override;
    void startAnswering() override;
    void startVideo(const QString &, bool) override {}
    void stopVideo() override {}

private:
    struct Student;
    enum class Kind { RoomChat, PrivateChat, UserRpc };

    void onLoggedIn(int index, bool ok);
    void onJoined(int index);
    void onTeacherMessage(int index, Kind kind, const rtc::MsgInfo &msg);
    void seatNext();

    std::string m_teacherId;
    QString m_address;
    std::vector<std::unique_ptr<Student>> m_students;
    QString m_roomId;
    // The students enter one after the other, so that the roster lists them
    // in their order.
    std::size_t m_nextSeat = 0;
    bool m_seating = false;
    // Every student hears a room chat; it is answered once, by the student
    // whose turn it is.
    QSet<QString> m_answeredRoomChats;
    unsigned m_turn = 0;
};

#endif
