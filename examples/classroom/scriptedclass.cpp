#include "scriptedclass.h"

#include "boardstroke.h"

#include <sdkuser.h>

#include <rtc/loopbackcontrol.h>

#include <QTimer>

#include <atomic>
#include <cmath>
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

std::string utf8(const QString &text)
{
    return text.toStdString();
}

std::string userRecord(const Participant &who, bool camera, bool microphone)
{
    return utf8(Sdk::User(QString::fromStdString(who.userId), 0, who.name, camera, microphone, false, !microphone,
                          false, false, false)
                    .toJson());
}

// A wave across the board, different for each author.
BoardStroke waveStroke(int seed)
{
    QVector<QPointF> points;
    for (int i = 0; i <= 24; ++i) {
        const qreal x = 0.1 + 0.8 * i / 24.0;
        points.append(QPointF(x, 0.3 + 0.1 * seed + 0.08 * std::sin(i / 3.0 + seed)));
    }
    static const QColor colors[] = {QColor(200, 40, 40), QColor(30, 130, 60), QColor(120, 40, 160)};
    return BoardStroke(colors[seed % 3], 4, points);
}

} // namespace

// Shared with the engine's message observer, which runs on an engine thread;
// fixed once built, except for the turn counter.
struct ScriptedClass::Script
{
    std::string teacherId;
    std::vector<Participant> students;
    Participant visitor{"visitor-1", QStringLiteral("Visitor")};
    std::atomic<unsigned> turn{0};

    const Participant *student(const std::string &userId) const
    {
        for (const Participant &one : students) {
            if (one.userId == userId)
                return &one;
        }
        return nullptr;
    }

    void answer(const loopback::Message &message)
    {
        const rtc::MsgInfo &msg = message.msg;
        if (msg.sender != teacherId)
            return;
        if (message.kind == loopback::MsgKind::GroupChat) {
            const Participant &who = students[turn++ % students.size()];
            loopback::participantChat(msg.receiver, who.userId, "Yes, I can see that.");
        } else if (message.kind == loopback::MsgKind::UserChat && student(msg.receiver)) {
            loopback::participantChatToUser(msg.receiver, msg.sender, "Thanks, I will.");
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
    for (int i = 0; i < students && i < int(std::size(names)); ++i)
        m_script->students.push_back({"student-" + std::to_string(i + 1), QString::fromLatin1(names[i])});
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
    // Only the first student comes with the microphone on.
    for (std::size_t i = 0; i < m_script->students.size(); ++i) {
        const Participant &student = m_script->students[i];
        loopback::joinParticipant(room, student.userId, userRecord(student, true, i == 0), utf8(student.name));
    }
    std::shared_ptr<Script> script = m_script;
    loopback::setMessageObserver([script](const loopback::Message &message) { script->answer(message); });
    loopback::startFrames(loopback::RemoteVideo | loopback::LocalVideo);
    QTimer::singleShot(StepMs, this, &ScriptedClass::step);
}

void ScriptedClass::stop()
{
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
    if (!m_running)
        return;
    const std::string room = utf8(m_roomId);
    const Participant &first = m_script->students.front();
    const Participant &last = m_script->students.back();
    switch (m_step++) {
    case 0:
        loopback::participantChat(room, first.userId, "Good morning!");
        break;
    case 1:
        loopback::participantPaint(room, last.userId, BoardStroke::RecordType, waveStroke(1).toBytes().toStdString());
        break;
    case 2:
        loopback::joinParticipant(room, m_script->visitor.userId, userRecord(m_script->visitor, false, false),
                                  utf8(m_script->visitor.name));
        break;
    case 3:
        // The last student unmutes to ask a question.
        loopback::updateParticipant(room, last.userId, userRecord(last, true, true));
        loopback::participantChatToUser(last.userId, m_script->teacherId, "May I ask a question after class?");
        break;
    case 4:
        loopback::leaveParticipant(room, m_script->visitor.userId);
        return;
    }
    QTimer::singleShot(StepMs, this, &ScriptedClass::step);
}

void ScriptedClass::dropConnection()
{
    loopback::dropConnection(-2, "network unreachable");
}

void ScriptedClass::failReconnect()
{
    loopback::reconnectFailed(-3, "no route to the service");
}
