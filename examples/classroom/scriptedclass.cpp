/*
 * Plays the other people in the room from two sides at once. A chain of single-shot timers runs
 * step() for the timed events, while an observer on an engine thread lets Script::answer() react
 * to the teacher's messages. Both work on one shared Script, whose changing flags are guarded by a
 * lock. start() seats the students before it installs the observer, and stop() takes the observer
 * and the video away again. The lesson needs at least one student, as the steps use the first and
 * the last.
 */
#include "scriptedclass.h"

#include "boardstroke.h"
#include "classroomrpc.h"

#include <sdkuser.h>

#include <rtc/loopbackcontrol.h>

#include <QTimer>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace loopback = rtc::loopback;

namespace {

constexpr int StepMs = 700;

struct Participant
{
    std::string userId;
    QString name;
};

// What a participant's record says besides who it is.
struct Flags
{
    bool camera = true;
    bool microphone = false;
    bool hand = false;
    bool stage = false;
};

std::string utf8(const QString &text)
{
    return text.toStdString();
}

std::string userRecord(const Participant &who, const Flags &flags)
{
    // The microphone flag goes in twice, once inverted, so the two values in the record cannot
    // contradict each other.
    return utf8(Sdk::User(QString::fromStdString(who.userId), 0, who.name, flags.camera, flags.microphone, false,
                          !flags.microphone, false, flags.hand, flags.stage)
                    .toJson());
}

// A wave across the board, different for each author.
BoardStroke waveStroke(int seed)
{
    QVector<QPointF> points;
    // Twenty-five points run from x = 0.1 to x = 0.9. With seed 1 the wave swings around y = 0.4,
    // between 0.32 and 0.48.
    for (int i = 0; i <= 24; ++i) {
        const qreal x = 0.1 + 0.8 * i / 24.0;
        points.append(QPointF(x, 0.3 + 0.1 * seed + 0.08 * std::sin(i / 3.0 + seed)));
    }
    static const QColor colors[] = {QColor(200, 40, 40), QColor(30, 130, 60), QColor(120, 40, 160)};
    // The seed must not be negative, as it picks the colour by remainder: 1 gives the second, 4
    // the second again.
    return BoardStroke(colors[seed % 3], 4, points);
}

} // namespace

// Shared with the engine's message observer, which runs on an engine thread;
// fixed once built, except for the turn counter and the students' flags.
struct ScriptedClass::Script
{
    std::string teacherId;
    std::vector<Participant> students;
    Participant visitor{"visitor-1", QStringLiteral("Visitor")};
    std::atomic<unsigned> turn{0};
    std::mutex flagsLock;
    std::vector<Flags> flags; // by student

    // Changes a student's flags and sends the record to the room.
    template<typename Change>
    void update(const std::string &room, std::size_t student, Change change)
    {
        std::string record;
        {
            // The lock covers both the change and the record made from it, so the record matches
            // the flags. It is released before the engine is called.
            std::lock_guard<std::mutex> lock(flagsLock);
            change(flags[student]);
            record = userRecord(students[student], flags[student]);
        }
        loopback::updateParticipant(room, students[student].userId, record);
    }

    // A student's application does what the teacher asks of it and
    // confirms with an RPC of the same type.
    void obey(const std::string &room, const rtc::MsgInfo &msg)
    {
        for (std::size_t i = 0; i < students.size(); ++i) {
            if (students[i].userId != msg.receiver)
                continue;
            // The receiver answers as the sender. The confirmation leaves before the record
            // changes, and also goes out for a type the switch below does not handle.
            loopback::participantUserMsg(msg.receiver, msg.sender, msg.type, R"({"reply":"ok"})");
            switch (msg.type) {
            case ClassroomRpc::InviteToSpeak:
                // One record carries all three changes, so the room sees the student go on stage,
                // lower the hand and unmute together.
                update(room, i, [](Flags &f) {
                    f.stage = true;
                    f.hand = false;
                    f.microphone = true;
                });
                break;
            case ClassroomRpc::EndSpeaking:
                // The microphone stays as it is; only the stage flag is cleared.
                update(room, i, [](Flags &f) { f.stage = false; });
                break;
            case ClassroomRpc::LowerHand:
                update(room, i, [](Flags &f) { f.hand = false; });
                break;
            }
        }
    }

    const Participant *student(const std::string &userId) const
    {
        for (const Participant &one : students) {
            if (one.userId == userId)
                return &one;
        }
        // Null for anyone who is not a student, the visitor included.
        return nullptr;
    }

    void answer(const std::string &room, const loopback::Message &message)
    {
        const rtc::MsgInfo &msg = message.msg;
        // Only the teacher is answered, so a student's reply cannot set off another reply.
        if (msg.sender != teacherId)
            return;
        if (message.kind == loopback::MsgKind::GroupChat) {
            // Students take turns: with three of them, the fourth message is answered by the first
            // again. The counter is atomic because this runs on an engine thread.
            const Participant &who = students[turn++ % students.size()];
            loopback::participantChat(msg.receiver, who.userId, "Yes, I can see that.");
        } else if (message.kind == loopback::MsgKind::UserChat && student(msg.receiver)) {
            loopback::participantChatToUser(msg.receiver, msg.sender, "Thanks, I will.");
        } else if (message.kind == loopback::MsgKind::UserRpc) {
            obey(room, msg);
        }
    }
};

ScriptedClass::ScriptedClass(const QString &teacherId, int students, QObject *parent)
    : QObject(parent)
    , m_script(std::make_shared<Script>())
{
    static const char *const names[] = {"Ben", "Chloe", "Dev", "Elif", "Femi", "Greta",
                                        "Hiro", "Ines", "Jonas", "Kira", "Luca", "Mona"};
    m_script->teacherId = utf8(teacherId);
    // There are twelve names, so asking for 14 students gives 12. Ids count from 1: Ben is
    // student-1.
    for (int i = 0; i < students && i < int(std::size(names)); ++i)
        m_script->students.push_back({"student-" + std::to_string(i + 1), QString::fromLatin1(names[i])});
    // Only the first student comes with the microphone on.
    m_script->flags.resize(m_script->students.size());
    // front() must not be called on an empty list.
    if (!m_script->flags.empty())
        m_script->flags.front().microphone = true;
}

ScriptedClass::~ScriptedClass()
{
    stop();
}

QStringList ScriptedClass::studentNames() const
{
    QStringList names;
    for (const Participant &student : m_script->students)
        names.append(student.name);
    return names;
}

QString ScriptedClass::visitorName() const
{
    return m_script->visitor.name;
}

void ScriptedClass::start(const QString &roomId)
{
    m_roomId = roomId;
    m_running = true;
    m_step = 0;
    const std::string room = utf8(roomId);
    for (std::size_t i = 0; i < m_script->students.size(); ++i) {
        const Participant &student = m_script->students[i];
        std::lock_guard<std::mutex> lock(m_script->flagsLock);
        loopback::joinParticipant(room, student.userId, userRecord(student, m_script->flags[i]), utf8(student.name));
    }
    // The observer holds its own reference to the Script and none to this object, so the data
    // outlives a call still running on the engine thread.
    std::shared_ptr<Script> script = m_script;
    loopback::setMessageObserver(
        [script, room](const loopback::Message &message) { script->answer(room, message); });
    loopback::startFrames(loopback::RemoteVideo | loopback::LocalVideo);
    QTimer::singleShot(StepMs, this, &ScriptedClass::step);
}

void ScriptedClass::stop()
{
    // Makes a second call harmless, as when the destructor follows an explicit stop().
    if (!m_running)
        return;
    m_running = false;
    loopback::setMessageObserver(nullptr);
    loopback::stopFrames();
    // No frame callback runs once this returns.
    loopback::flush();
}

void ScriptedClass::step()
{
    // A timer set before stop() may still fire; it ends here.
    if (!m_running)
        return;
    const std::string room = utf8(m_roomId);
    const Participant &first = m_script->students.front();
    const Participant &last = m_script->students.back();
    // Each call plays one step and moves on. At 700 ms apart the greeting comes after 0.7 s and
    // the visitor leaves after 3.5 s.
    switch (m_step++) {
    case 0:
        loopback::participantChat(room, first.userId, "Good morning!");
        break;
    case 1:
        loopback::participantPaint(room, last.userId, BoardStroke::RecordType, waveStroke(1).toBytes().toStdString());
        break;
    // The visitor joins with every flag off. In a class of one, that student also raises the hand.
    case 2:
        loopback::joinParticipant(room, m_script->visitor.userId,
                                  userRecord(m_script->visitor, Flags{false, false, false, false}),
                                  utf8(m_script->visitor.name));
        // The second student has a question.
        m_script->update(room, m_script->students.size() > 1 ? 1 : 0, [](Flags &f) { f.hand = true; });
        break;
    case 3:
        // The last student unmutes to ask a question.
        m_script->update(room, m_script->students.size() - 1, [](Flags &f) { f.microphone = true; });
        loopback::participantChatToUser(last.userId, m_script->teacherId, "May I ask a question after class?");
        break;
    case 4:
        loopback::leaveParticipant(room, m_script->visitor.userId);
        // Returning here sets no further timer. The observer and the video go on until stop().
        return;
    }
    QTimer::singleShot(StepMs, this, &ScriptedClass::step);
}

void ScriptedClass::dropConnection()
{
    // The self-test looks for this text in the status line, so the two must stay the same.
    loopback::dropConnection(-2, "network unreachable");
}

void ScriptedClass::failReconnect()
{
    loopback::reconnectFailed(-3, "no route to the service");
}
