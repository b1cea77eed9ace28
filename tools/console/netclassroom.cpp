/*
 * Runs scripted students on the networked engine and has them answer a teacher. startAnswering
 * gives the students their engines and logs them in, and seatStudents names the room. The two may
 * come in either order, because seatNext waits until both the room and the next student's login
 * are there. Engine callbacks are queued to the classroom's thread, so the seating, the turns and
 * the answered ids are handled there without a lock. Each join that is reported opens the next
 * seat.
 */
#include "netclassroom.h"

#include <sdkrpc.h>
#include <sdkuser.h>

#include <netengine.h>
#include <rtc/rtcmediacallback.h>
#include <rtc/rtcmediasdk.h>

#include <QMetaObject>

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

// One student: its engine, and the callback object that hands what the
// engine reports to the classroom's thread.
struct NetClassroom::Student : public rtc::RtcMediaCallback
{
    NetClassroom *room = nullptr;
    int index = 0;
    std::string userId;
    std::string name;
    std::unique_ptr<rtc::RtcMediaSdk> engine;
    bool loggedIn = false;

    // Tasks must capture by value: they run after the engine's callback has returned, when its
    // reference arguments may be gone.
    template<typename Task>
    void hand(Task task)
    {
        QMetaObject::invokeMethod(room, task, Qt::QueuedConnection);
    }

    void onLoginCallBack(bool result, const std::string &, const rtc::LoginUserInfo &) override
    {
        hand([room = room, index = index, result] { room->onLoggedIn(index, result); });
    }
    void onJoinRoomCallBack(const std::string &, bool, const std::string &) override
    {
        hand([room = room, index = index] { room->onJoined(index); });
    }
    void onGroupChatMsg(const std::string &, const rtc::MsgInfo &msg) override { teacherSaid(Kind::RoomChat, msg); }
    void onChatMsg(const rtc::MsgInfo &msg) override { teacherSaid(Kind::PrivateChat, msg); }
    void onUserMsg(const rtc::MsgInfo &msg) override { teacherSaid(Kind::UserRpc, msg); }

    void teacherSaid(Kind kind, const rtc::MsgInfo &msg)
    {
        hand([room = room, index = index, kind, msg] { room->onTeacherMessage(index, kind, msg); });
    }
};

NetClassroom::NetClassroom(const QString &teacherId, int students, const QString &engineAddress, QObject *parent)
    : QObject(parent)
    , m_teacherId(utf8(teacherId))
    , m_address(engineAddress)
{
    // Callbacks come back with the index, which is the position in m_students, so the vector must
    // keep its order. The students are held by pointer because their engines keep their addresses
    // as callbacks.
    for (int i = 0; i < students; ++i) {
        auto student = std::make_unique<Student>();
        student->room = this;
        student->index = i;
        student->userId = utf8(studentId(i));
        student->name = utf8(studentName(i));
        m_students.push_back(std::move(student));
    }
}

NetClassroom::~NetClassroom()
{
    // No callback runs once its engine is gone; what was handed over and
    // not yet run is dropped with this object.
    for (const auto &student : m_students) {
        // The callback is taken away first, so that nothing is reported to the student while its
        // engine is torn down.
        if (student->engine)
            student->engine->setCallback(nullptr);
        student->engine.reset();
    }
}

void NetClassroom::startAnswering()
{
    for (const auto &student : m_students) {
        std::string error;
        student->engine = rtc::net::createEngine(utf8(m_address), &error);
        if (!student->engine)
            continue;
        // Set before the login, whose result comes through this callback and moves the seating on.
        student->engine->setCallback(student.get());
        rtc::LoginUserInfo info;
        info.userId = student->userId;
        info.userName = student->name;
        info.deviceId = "lumo-console-student";
        student->engine->login(info);
    }
}

void NetClassroom::seatStudents(const QString &roomId)
{
    m_roomId = roomId;
    seatNext();
}

void NetClassroom::onLoggedIn(int index, bool ok)
{
    m_students.at(std::size_t(index))->loggedIn = ok;
    seatNext();
}

void NetClassroom::onJoined(int index)
{
    // Only the join being waited for moves the queue on. A report for a student already seated,
    // say index 0 while seat 1 is due, is ignored.
    if (std::size_t(index) != m_nextSeat)
        return;
    // The flag must fall before seatNext is called, which returns at once while a join is under
    // way.
    m_seating = false;
    ++m_nextSeat;
    seatNext();
}

// Called after each event that may unblock the seating. If student 1 logs in before student 0,
// nothing happens until 0's login comes; then 0 joins, and onJoined leads back here for 1.
void NetClassroom::seatNext()
{
    if (m_roomId.isEmpty() || m_seating || m_nextSeat >= m_students.size())
        return;
    Student &student = *m_students.at(m_nextSeat);
    if (!student.loggedIn)
        return;
    m_seating = true;
    // Students join with their camera on and their microphone muted.
    const Sdk::User record(QString::fromStdString(student.userId), 0, QString::fromStdString(student.name), true,
                           true, false, true, false, false, false);
    rtc::JoinRoomInfo info;
    info.roomId = utf8(m_roomId);
    info.userInfo = utf8(record.toJson());
    student.engine->joinRoom(info);
}

void NetClassroom::onTeacherMessage(int index, Kind kind, const rtc::MsgInfo &msg)
{
    // Students hear each other's room replies too, so without this test one reply would set off
    // another without end.
    if (msg.sender != m_teacherId)
        return;
    std::string msgId;
    if (kind == Kind::RoomChat) {
        const QString id = QString::fromStdString(msg.msgId);
        if (m_answeredRoomChats.contains(id))
            return;
        m_answeredRoomChats.insert(id);
        // The turn advances once for each chat: with three students, the chats go to 0, 1, 2 and
        // then 0 again, whichever engine delivered them first.
        Student &student = *m_students.at(m_turn++ % m_students.size());
        if (!student.engine)
            return;
        student.engine->sendGroupChatMsg(msg.receiver, rtc::CHAT_TYPE_TEXT,
                                         student.name + " here, I heard '" + msg.content + "'",
                                         rtc::MSG_GROUP_SAVE_ALWAYS, msgId, false);
        return;
    }
    Student &student = *m_students.at(std::size_t(index));
    if (msg.receiver != student.userId)
        return;
    if (kind == Kind::PrivateChat) {
        student.engine->sendChatMsg(msg.sender, rtc::CHAT_TYPE_TEXT, "Got it: " + msg.content,
                                    rtc::MSG_USER_SAVE_ALWAYS, msgId, false);
        return;
    }
    // The student confirms an RPC with one of the same type.
    Sdk::Rpc reply(msg.type, QString::fromStdString(msg.receiver), QString::fromStdString(msg.sender),
                   QString::fromStdString(msg.content));
    reply.append(QStringLiteral("reply"), QStringLiteral("ok"));
    reply.append(QStringLiteral("from"), QString::fromStdString(msg.receiver));
    student.engine->sendUserMsg(msg.sender, msg.type, utf8(reply.data()), false, msgId, false,
                                rtc::MSG_USER_SAVE_ALWAYS);
}
