/*
 * Plays the students of a classroom on the loopback engine. The constructor fills a script with
 * the teacher's id and the students; seatStudents() joins them to a room, startAnswering() lets
 * them reply to the teacher, and startVideo() runs frames until stopVideo(). The script is shared
 * with the engine's message observer, so it can outlive this object.
 */
#include "loopbackclassroom.h"

#include <sdkrpc.h>
#include <sdkuser.h>

#include <loopback/loopbackcontrol.h>

#include <atomic>
#include <string>
#include <vector>

namespace loopback = rtc::loopback;

namespace {

struct Student
{
    std::string userId;
    std::string name;
};

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

// Shared with the engine's message observer, which runs on an engine
// thread: fixed after construction except for the turn counter.
struct LoopbackClassroom::Script
{
    std::string teacherId;
    std::vector<Student> students;
    std::atomic<unsigned> turn{0};

    // Returns null for an id that is not a scripted student. The pointer stays valid because the
    // list does not change after construction.
    const Student *find(const std::string &userId) const
    {
        for (const Student &student : students) {
            if (student.userId == userId)
                return &student;
        }
        return nullptr;
    }

    void answer(const loopback::Message &message)
    {
        const rtc::MsgInfo &msg = message.msg;
        // Answering the teacher alone keeps the students' replies from setting off further
        // replies. The empty check also keeps the modulo below from dividing by zero.
        if (msg.sender != teacherId || students.empty())
            return;
        switch (message.kind) {
        case loopback::MsgKind::GroupChat: {
            // Students take turns: with three of them, turns 0, 1, 2, 3 pick students 0, 1, 2, 0.
            // The atomic increment gives each message its own turn.
            const Student &student = students[turn++ % students.size()];
            loopback::participantChat(msg.receiver, student.userId,
                                      student.name + " here, I heard '" + msg.content + "'");
            break;
        }
        case loopback::MsgKind::UserChat:
            // A private message to anyone but a scripted student gets no reply.
            if (find(msg.receiver))
                loopback::participantChatToUser(msg.receiver, msg.sender, "Got it: " + msg.content);
            break;
        case loopback::MsgKind::UserRpc:
            if (find(msg.receiver)) {
                // The student confirms with an RPC of the same type.
                Sdk::Rpc reply(msg.type, QString::fromStdString(msg.receiver), QString::fromStdString(msg.sender),
                               QString::fromStdString(msg.content));
                reply.append(QStringLiteral("reply"), QStringLiteral("ok"));
                reply.append(QStringLiteral("from"), QString::fromStdString(msg.receiver));
                loopback::participantUserMsg(msg.receiver, msg.sender, msg.type, utf8(reply.data()));
            }
            break;
        default:
            break;
        }
    }
};

LoopbackClassroom::LoopbackClassroom(const QString &teacherId, int students)
    : m_script(std::make_shared<Script>())
{
    m_script->teacherId = utf8(teacherId);
    // A count of zero or less leaves the list empty, and answer() then stays silent.
    for (int i = 0; i < students; ++i)
        m_script->students.push_back({utf8(studentId(i)), utf8(studentName(i))});
}

LoopbackClassroom::~LoopbackClassroom()
{
    // A call still running uses the observer's own share of the script, not this object.
    loopback::setMessageObserver(nullptr);
    stopVideo();
}

int LoopbackClassroom::studentCount() const
{
    return int(m_script->students.size());
}

void LoopbackClassroom::seatStudents(const QString &roomId)
{
    for (const Student &student : m_script->students) {
        const QString id = QString::fromStdString(student.userId);
        const QString name = QString::fromStdString(student.name);
        // Students join with their camera on and their microphone muted.
        const Sdk::User record(id, 0, name, true, true, false, true, false, false, false);
        loopback::joinParticipant(utf8(roomId), student.userId, utf8(record.toJson()), student.name);
    }
}

void LoopbackClassroom::startAnswering()
{
    // The observer keeps the script alive for as long as the engine holds it.
    std::shared_ptr<Script> script = m_script;
    loopback::setMessageObserver([script](const loopback::Message &message) { script->answer(message); });
}

void LoopbackClassroom::startVideo(const QString &roomId, bool announcePublish)
{
    // Starts from the current configuration so that only the room changes.
    loopback::MediaConfig config = loopback::mediaConfig();
    config.roomId = utf8(roomId);
    loopback::setMediaConfig(config);
    // When asked for, the successful publication of stream 0 is reported before frames start.
    if (announcePublish)
        loopback::publishResult(utf8(roomId), 0, rtc::MEDIA_TYPE_VIDEO, true, rtc::RtcMediaCallback::MEDIA_ERROR_NONE);
    loopback::startFrames(loopback::RemoteVideo | loopback::LocalVideo);
}

void LoopbackClassroom::stopVideo()
{
    loopback::stopFrames();
    // No frame callback is running once this returns.
    loopback::flush();
}
