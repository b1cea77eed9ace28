#include "classroomlesson.h"

#include "brokerfailure.h"
#include "consolecontext.h"
#include "devicewatch.h"
#include "eventprinter.h"
#include "framecounter.h"
#include "rpcinbox.h"
#include "scriptedclassroom.h"
#include "timeline.h"

#include <lumosdk.h>
#include <rtc/rtctypes.h>

#include <QTimer>

using LumoSdk::MediaSession;

namespace {

// How long the video step watches the frames.
constexpr int VideoWindowMs = 1000;
// A device that sends no "number" count: the roster counts as complete once
// it has stood still this long with someone besides the teacher in it.
constexpr int RosterSettleMs = 500;

QString strokes(int count)
{
    return count == 1 ? QStringLiteral("1 stroke") : QStringLiteral("%1 strokes").arg(count);
}

} // namespace

ClassroomLesson::ClassroomLesson(ConsoleContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_runner(context.timeline(), context.options().timeoutMs)
{
    connect(&m_runner, &StepRunner::finished, this, &ClassroomLesson::onStepFinished);
    addSteps();
}

void ClassroomLesson::addSteps()
{
    const bool device = m_context.deviceMode();
    add(QStringLiteral("Initialise the SDK"), QString(), &ClassroomLesson::initialise);
    add(QStringLiteral("Connect to the service"), QStringLiteral("connectResult"), &ClassroomLesson::connectToService);
    add(QStringLiteral("Log in"), QStringLiteral("loginResult"), &ClassroomLesson::logIn);
    if (device) {
        add(QStringLiteral("Find the classroom device"),
            QStringLiteral("a classroom device to answer on %1").arg(brokerAddress()), &ClassroomLesson::findDevice,
            ExitCode::NoDevice);
        add(QStringLiteral("Ask the device to start the class"), QStringLiteral("the device's answer (joinRoomResult)"),
            &ClassroomLesson::startDeviceClass);
    } else {
        add(QStringLiteral("Join the room"), QStringLiteral("joinRoomResult"), &ClassroomLesson::joinRoom);
    }
    add(QStringLiteral("Students arrive"), QStringLiteral("the whole class on the roster"),
        &ClassroomLesson::studentsArrive);
    add(QStringLiteral("Say hello to the room"), QString(), &ClassroomLesson::chatWithRoom);
    add(QStringLiteral("Chat with one student"), QString(), &ClassroomLesson::chatWithStudent);
    if (m_context.options().restartBroker) {
        add(QStringLiteral("Restart the broker in the middle of the lesson"),
            QStringLiteral("the class to come back (armRoomRecovered)"), &ClassroomLesson::restartBroker,
            ExitCode::DeviceLost);
    }
    add(QStringLiteral("Ask a quiz question by RPC"), QStringLiteral("the student's RPC at the subscribed object"),
        &ClassroomLesson::askStudent);
    add(QStringLiteral("Draw on the whiteboard"), QStringLiteral("the stroke on the board (groupPaintRpc)"),
        &ClassroomLesson::drawOnBoard);
    // The networked engine carries no media.
    if (device || m_context.classroom().hasMedia())
        add(QStringLiteral("Watch the video"), QString(), &ClassroomLesson::watchVideo);
    add(QStringLiteral("Read the room's chat history"), QStringLiteral("groupChatMsgHistory"),
        &ClassroomLesson::readHistory);
    add(QStringLiteral("Leave the room"),
        device ? QStringLiteral("the device to answer again") : QStringLiteral("leaveRoomResult"),
        &ClassroomLesson::leaveRoom);
    add(QStringLiteral("Log out"), QStringLiteral("logoutResult"), &ClassroomLesson::logOut);
}

void ClassroomLesson::add(const QString &title, const QString &awaiting, void (ClassroomLesson::*step)(StepRun &),
                          ExitCode timeoutCode)
{
    m_steps.append(Step{title, awaiting, [this, step](StepRun &run) { (this->*step)(run); }, timeoutCode});
}

void ClassroomLesson::start()
{
    const bool device = m_context.deviceMode();
    m_context.timeline().text(QStringLiteral("Lumo classroom demo, %1 mode, as %2 (%3)")
                                  .arg(device ? QStringLiteral("device") : QStringLiteral("engine"),
                                       m_context.options().userName, m_context.options().userId));
    if (device)
        m_context.timeline().text(QStringLiteral("classroom device on the broker at %1").arg(brokerAddress()));
    else if (m_context.options().netEngine)
        m_context.timeline().text(QStringLiteral("networked engine, classroom service at %1")
                                      .arg(m_context.options().engineAddress));
    QTimer::singleShot(0, this, &ClassroomLesson::runNext);
}

void ClassroomLesson::runNext()
{
    if (m_finished)
        return;
    if (m_next >= m_steps.size()) {
        finish(ExitCode::Ok);
        return;
    }
    const int number = ++m_next;
    m_runner.run(m_steps.at(number - 1), number);
}

void ClassroomLesson::onStepFinished(bool passed, ExitCode code, const QString &text)
{
    if (!passed) {
        m_failure = text;
        finish(code);
        return;
    }
    ++m_passed;
    QTimer::singleShot(m_context.options().paceMs, this, &ClassroomLesson::runNext);
}

void ClassroomLesson::abortLesson(ExitCode code, const QString &reason)
{
    if (m_finished)
        return;
    if (m_runner.isBusy()) {
        m_runner.abort(code, reason);
        return;
    }
    m_context.timeline().fail(reason);
    m_failure = reason;
    finish(code);
}

void ClassroomLesson::finish(ExitCode code)
{
    if (m_finished)
        return;
    m_finished = true;
    m_context.classroom().stopVideo();
    m_context.closeBroker();
    // A failure can be reported from the middle of an SDK handler; the
    // summary waits until the events of that handler are out.
    QTimer::singleShot(0, this, [this, code] {
        printSummary(code);
        Q_EMIT finished(code);
    });
}

// ---------------------------------------------------------------------------
// Listening for the whole lesson

void ClassroomLesson::followTheLesson()
{
    UserSession *users = UserSession::getInstance();
    MsgSession *msgs = MsgSession::getInstance();
    const QString self = m_context.options().userId;

    connect(users, &UserSession::userNumChanged, this, [this](uint count) { m_announcedCount = int(count); });
    connect(msgs, &MsgSession::roomChatMsg, this, [this, self](const QString &, const Sdk::Msg &msg) {
        if (msg.sender() != self)
            ++m_chatsReceived;
    });
    connect(msgs, &MsgSession::chatMsg, this, [this](const Sdk::Msg &) { ++m_chatsReceived; });
    connect(msgs, &MsgSession::groupPaintRpc, this, [this](const Sdk::Rpc &) { ++m_strokesReceived; });
    connect(m_context.inbox(), &RpcInbox::received, this, [this](const Sdk::Rpc &) { ++m_rpcsDelivered; });
    // In engine mode the engine publishes the teacher's stream on joining.
    connect(MediaSession::getInstance(), &MediaSession::publishResult, this,
            [this](bool result, const QString &, const QString &, int, MediaSession::MediaType) {
                m_published = m_published || result;
            });

    // Device mode: the device room can end at any moment.
    connect(m_context.watch(), &DeviceWatch::lost, this,
            [this](const QString &reason) { abortLesson(ExitCode::DeviceLost, reason); });
    connect(m_context.watch(), &DeviceWatch::classEnded, this, [this](const QString &, const QString &reason) {
        abortLesson(ExitCode::ClassEnded, QStringLiteral("the device ended the class: %1").arg(reason));
    });
}

// ---------------------------------------------------------------------------
// The steps

void ClassroomLesson::initialise(StepRun &run)
{
    const int result = m_context.initialise();
    if (result != 0) {
        run.fail(ExitCode::StepFailed, QStringLiteral("the engine did not initialise: code %1").arg(result));
        return;
    }
    followTheLesson();
    if (m_context.deviceMode())
        run.pass(QStringLiteral("device mode: the room, chat, RPCs and the roster go over MQTT"));
    else if (m_context.options().netEngine)
        run.pass(QStringLiteral("engine mode: everything goes through the networked engine and the classroom service"));
    else
        run.pass(QStringLiteral("engine mode: everything goes through the media engine"));
}

void ClassroomLesson::connectToService(StepRun &run)
{
    LoginSession *login = LoginSession::getInstance();
    connect(login, &LoginSession::connectResult, &run, [&run](bool result, const QString &err) {
        if (result)
            run.pass(QStringLiteral("connected"));
        else
            run.fail(ExitCode::StepFailed, QStringLiteral("cannot connect to the service: %1").arg(err));
    });
    const int code = login->startConnect();
    if (code != 0)
        run.fail(ExitCode::StepFailed, QStringLiteral("the engine refused to connect: code %1").arg(code));
}

void ClassroomLesson::logIn(StepRun &run)
{
    // The own record names the per-user topics of device mode and fills the
    // sender of every message: set it before entering a room.
    UserSession::getInstance()->setUser(m_context.self());

    LoginSession *login = LoginSession::getInstance();
    connect(login, &LoginSession::loginResult, &run, [&run](bool result, const QString &err, const QString &loginId) {
        if (result)
            run.pass(QStringLiteral("login id %1").arg(loginId));
        else
            run.fail(ExitCode::StepFailed, QStringLiteral("login refused: %1").arg(err));
    });
    const ConsoleOptions &options = m_context.options();
    const int code = login->login(options.userId, options.userName, QStringLiteral("lumo-console"));
    if (code != 0)
        run.fail(ExitCode::StepFailed, QStringLiteral("the engine refused the login: code %1").arg(code));
}

void ClassroomLesson::findDevice(StepRun &run)
{
    const ConsoleOptions &options = m_context.options();
    LoginSession *login = LoginSession::getInstance();
    connect(login, &LoginSession::findMqttArmTimeout, &run, [this, &run](const QString &) {
        run.fail(ExitCode::NoDevice, QStringLiteral("no classroom device answered on %1").arg(brokerAddress()));
    });
    connect(login, &LoginSession::findMqttArmRS, &run, [this, &run](int status, const QString &armId, const QString &roomId) {
        if (status == -1) {
            run.fail(ExitCode::NoBroker, m_context.brokerFailure()->describe(brokerAddress()));
            return;
        }
        m_deviceRoom = roomId;
        m_context.watch()->arm();
        run.pass(QStringLiteral("device %1, room %2, status %3").arg(armId, roomId).arg(status));
    });
    SdkSession::getInstance()->setMqttPort(options.brokerPort);
    login->findMqttArm(options.brokerHost);
}

void ClassroomLesson::startDeviceClass(StepRun &run)
{
    LoginSession *login = LoginSession::getInstance();
    connect(login, &LoginSession::joinRoomResult, &run, [&run](const QString &roomId, bool result, const QString &err) {
        if (result)
            run.pass(QStringLiteral("the device started the class in %1").arg(roomId));
        else
            run.fail(ExitCode::Refused, QStringLiteral("the device refused to start the class: %1").arg(err));
    });
    // A device is one classroom: enter the room it reports.
    const QString room = m_deviceRoom.isEmpty() ? m_context.options().roomId : m_deviceRoom;
    const QVariantMap info{{QStringLiteral("teachername"), m_context.options().userName},
                           {QStringLiteral("subject"), QStringLiteral("Physics")}};
    login->joinMqttRoom(room, m_context.self().toJson(), info);
}

void ClassroomLesson::joinRoom(StepRun &run)
{
    LoginSession *login = LoginSession::getInstance();
    connect(login, &LoginSession::joinRoomResult, &run, [&run](const QString &roomId, bool result, const QString &err) {
        if (result)
            run.pass(QStringLiteral("in room %1").arg(roomId));
        else
            run.fail(ExitCode::StepFailed, QStringLiteral("cannot join the room: %1").arg(err));
    });
    const int code = login->joinRoom(m_context.options().roomId, m_context.self().toJson(), QString());
    if (code != 0)
        run.fail(ExitCode::StepFailed, QStringLiteral("the engine refused the join: code %1").arg(code));
}

bool ClassroomLesson::rosterComplete() const
{
    const int size = UserSession::getInstance()->getUserList().size();
    // Devices count the teacher in, or the students only.
    if (m_context.deviceMode())
        return m_announcedCount > 0 && (size == m_announcedCount || size == m_announcedCount + 1);
    return size == m_context.classroom().studentCount() + 1;
}

void ClassroomLesson::studentsArrive(StepRun &run)
{
    // The roster fills as the participants' events arrive; in device mode
    // the device may have sent them all already with its start answer.
    const auto complete = [this, &run] {
        m_rosterNames.clear();
        const QList<Sdk::User> users = UserSession::getInstance()->getUserList();
        for (const Sdk::User &user : users)
            m_rosterNames.append(user.userName());
        m_rosterSize = users.size();
        run.pass(QStringLiteral("%1 in the room: %2%3")
                     .arg(m_rosterSize)
                     .arg(EventPrinter::nameList(m_rosterNames),
                          m_announcedCount > 0 ? QString() : QStringLiteral(" (the device sends no count)")));
    };
    auto *settle = new QTimer(&run);
    settle->setSingleShot(true);
    settle->setInterval(RosterSettleMs);
    connect(settle, &QTimer::timeout, &run, complete);
    const auto check = [this, complete, settle] {
        if (rosterComplete())
            complete();
        else if (m_context.deviceMode() && m_announcedCount == 0
                 && UserSession::getInstance()->getUserList().size() > 1)
            settle->start();
    };
    UserSession *users = UserSession::getInstance();
    connect(users, &UserSession::userIn, &run, check);
    connect(users, &UserSession::userList, &run, check);
    connect(users, &UserSession::userNumChanged, &run, check);
    if (!m_context.deviceMode())
        m_context.classroom().seatStudents(LoginSession::getInstance()->roomId());
    check();
}

void ClassroomLesson::chatWithRoom(StepRun &run)
{
    const bool device = m_context.deviceMode();
    const QString self = m_context.options().userId;
    const QString roomId = LoginSession::getInstance()->roomId();
    MsgSession *msgs = MsgSession::getInstance();

    // The engine acknowledges each message; the device path does not.
    run.expect(device ? QStringList{QStringLiteral("a reply")}
                      : QStringList{QStringLiteral("the acknowledgement"), QStringLiteral("a reply")});
    connect(msgs, &MsgSession::groupMsgAck, &run,
            [&run](bool result, const QString &err, int, const QString &, const QString &msgId) {
                if (result)
                    run.tick(QStringLiteral("the acknowledgement"), QStringLiteral("sent as %1").arg(msgId));
                else
                    run.fail(ExitCode::StepFailed, QStringLiteral("the room chat was not delivered: %1").arg(err));
            });
    connect(msgs, &MsgSession::roomChatMsg, &run, [&run, self](const QString &, const Sdk::Msg &msg) {
        if (msg.sender() != self)
            run.tick(QStringLiteral("a reply"), EventPrinter::describe(msg));
    });

    Sdk::Msg msg(self, roomId, rtc::CHAT_TYPE_TEXT, QStringLiteral("Good morning, everyone! Today: the pendulum."));
    msg.setSenderName(m_context.options().userName);
    const int code = msgs->sendGroupChatMsg(roomId, msg, false, rtc::MSG_GROUP_SAVE_ALWAYS);
    if (code != 0) {
        run.fail(ExitCode::StepFailed, QStringLiteral("the engine refused the room chat: code %1").arg(code));
        return;
    }
    ++m_chatsSent;
}

QString ClassroomLesson::firstStudent() const
{
    const QString self = m_context.options().userId;
    for (const Sdk::User &user : UserSession::getInstance()->getUserList()) {
        if (user.userId() != self)
            return user.userId();
    }
    return QString();
}

void ClassroomLesson::chatWithStudent(StepRun &run)
{
    const QString student = firstStudent();
    if (student.isEmpty()) {
        run.fail(ExitCode::StepFailed, QStringLiteral("nobody else is in the room"));
        return;
    }
    const bool device = m_context.deviceMode();
    MsgSession *msgs = MsgSession::getInstance();
    run.expect(device ? QStringList{QStringLiteral("a reply")}
                      : QStringList{QStringLiteral("the acknowledgement"), QStringLiteral("a reply")});
    connect(msgs, &MsgSession::chatMsgAck, &run,
            [&run](bool result, const QString &err, int, const QString &, const QString &msgId) {
                if (result)
                    run.tick(QStringLiteral("the acknowledgement"), QStringLiteral("sent as %1").arg(msgId));
                else
                    run.fail(ExitCode::StepFailed, QStringLiteral("the private chat was not delivered: %1").arg(err));
            });
    connect(msgs, &MsgSession::chatMsg, &run, [&run, student](const Sdk::Msg &msg) {
        if (msg.sender() == student)
            run.tick(QStringLiteral("a reply"), EventPrinter::describe(msg));
    });

    Sdk::Msg msg(m_context.options().userId, student, rtc::CHAT_TYPE_TEXT,
                 QStringLiteral("Could you bring the stopwatch, please?"));
    msg.setSenderName(m_context.options().userName);
    const int code = msgs->sendChatMsg(msg, false, rtc::MSG_USER_SAVE_ALWAYS);
    if (code != 0) {
        run.fail(ExitCode::StepFailed, QStringLiteral("the engine refused the private chat: code %1").arg(code));
        return;
    }
    ++m_chatsSent;
}

void ClassroomLesson::askStudent(StepRun &run)
{
    // The answer is not a signal of MsgSession: RpcDispatcher hands every
    // incoming RPC of type QuizRpc to the object subscribed in initialise().
    const QString student = firstStudent();
    connect(m_context.inbox(), &RpcInbox::received, &run, [&run, student](const Sdk::Rpc &rpc) {
        if (rpc.type() == ConsoleContext::QuizRpc && rpc.sender() == student)
            run.pass(QStringLiteral("%1 answered: %2").arg(EventPrinter::nameOf(student), rpc.data()));
    });

    Sdk::Rpc rpc(ConsoleContext::QuizRpc, m_context.options().userId, student);
    rpc.append(QStringLiteral("question"), QStringLiteral("How long is one swing of a 1 m pendulum?"));
    const int code = MsgSession::getInstance()->sendUserRpc(rpc, false, false, rtc::MSG_USER_SAVE_ALWAYS);
    if (code != 0) {
        run.fail(ExitCode::StepFailed, QStringLiteral("the engine refused the RPC: code %1").arg(code));
        return;
    }
    ++m_rpcsSent;
}

void ClassroomLesson::drawOnBoard(StepRun &run)
{
    // The stroke is sent with the self flag, so the board shows it to its
    // author too; in engine mode the paint signal is emitted on the engine's
    // thread and reaches this context through the event loop. Some devices
    // send a stroke to the others only: without the echo within half the
    // answer timeout, the stroke counts as sent.
    connect(MsgSession::getInstance(), &MsgSession::groupPaintRpc, &run, [&run](const Sdk::Rpc &rpc) {
        run.pass(QStringLiteral("the board shows the stroke of %1: \"%2\"")
                     .arg(EventPrinter::nameOf(rpc.sender()), QString::fromUtf8(rpc.binary())));
    });
    if (m_context.deviceMode()) {
        QTimer::singleShot(m_context.options().timeoutMs / 2, &run, [&run] {
            run.pass(QStringLiteral("the stroke went to the device, which does not echo it to its author"));
        });
    }
    const QByteArray stroke("line 10,10 200,120 width 3");
    const int code = MsgSession::getInstance()->sendBoardData(LoginSession::getInstance()->roomId(),
                                                              ConsoleContext::BoardStroke, stroke, true, true,
                                                              rtc::MSG_GROUP_SAVE_ALWAYS, true);
    if (code != 0) {
        run.fail(ExitCode::StepFailed, QStringLiteral("the engine refused the board data: code %1").arg(code));
        return;
    }
    ++m_strokesSent;
}

void ClassroomLesson::watchVideo(StepRun &run)
{
    // In device mode no engine room publishes the teacher's stream, so the
    // scripted engine announces it.
    const bool device = m_context.deviceMode();
    m_context.frames()->restart();
    m_context.classroom().startVideo(LoginSession::getInstance()->roomId(), device);
    const int window = qMin(VideoWindowMs, m_context.options().timeoutMs / 2);
    QTimer::singleShot(window, &run, [this, &run, device] {
        m_context.classroom().stopVideo();
        const FrameCounter *frames = m_context.frames();
        const double seconds = frames->seconds();
        const int streams = device ? 0 : m_context.classroom().studentCount();
        QStringList parts;
        if (streams > 0)
            parts.append(QStringLiteral("%1 fps from each of %2 students")
                             .arg(frames->remoteFrames() / seconds / streams, 0, 'f', 1)
                             .arg(streams));
        parts.append(QStringLiteral("local preview %1 fps").arg(frames->localFrames() / seconds, 0, 'f', 1));
        m_video = parts.join(QStringLiteral(", "));
        if (!m_published)
            run.fail(ExitCode::StepFailed, QStringLiteral("the teacher's stream was not published"));
        else if (frames->localFrames() == 0 || (streams > 0 && frames->remoteFrames() == 0))
            run.fail(ExitCode::StepFailed, QStringLiteral("no video frames: %1").arg(m_video));
        else
            run.pass(QStringLiteral("stream published; %1").arg(m_video));
    });
}

void ClassroomLesson::readHistory(StepRun &run)
{
    Timeline &timeline = m_context.timeline();
    connect(MsgSession::getInstance(), &MsgSession::groupChatMsgHistory, &run,
            [this, &run, &timeline](const ChatMsgHistory &history) {
                if (history.code != 0) {
                    run.fail(ExitCode::StepFailed, QStringLiteral("history refused: code %1 %2")
                                                       .arg(history.code)
                                                       .arg(history.error));
                    return;
                }
                m_historyEntries = history.msgs.size();
                for (const Sdk::Msg &msg : history.msgs)
                    timeline.text(QStringLiteral("                   %1").arg(EventPrinter::describe(msg)));
                // At least this lesson's hello and its reply.
                if (history.msgs.size() < 2)
                    run.fail(ExitCode::StepFailed,
                             QStringLiteral("expected this lesson's messages, got %1").arg(history.msgs.size()));
                else
                    run.pass(QStringLiteral("%1 messages").arg(history.msgs.size()));
            });
    QString cursor; // paging: the engine writes the id to continue from
    const int code = MsgSession::getInstance()->getGroupMsgHistory(LoginSession::getInstance()->roomId(),
                                                                   rtc::CHAT_TYPE_TEXT, 0, 0, 20, cursor, 0);
    if (code != 0)
        run.fail(ExitCode::StepFailed, QStringLiteral("the engine refused the history query: code %1").arg(code));
}

void ClassroomLesson::leaveRoom(StepRun &run)
{
    LoginSession *login = LoginSession::getInstance();
    if (!m_context.deviceMode()) {
        connect(login, &LoginSession::leaveRoomResult, &run, [&run](const QString &roomId, bool result, const QString &err) {
            if (result)
                run.pass(QStringLiteral("left %1").arg(roomId));
            else
                run.fail(ExitCode::StepFailed, QStringLiteral("cannot leave the room: %1").arg(err));
        });
        login->leaveRoom();
        return;
    }
    // Leaving a device room is a message to the device with no answer of its
    // own; asking for the device again shows it is still there for the next
    // class.
    connect(login, &LoginSession::findMqttArmRS, &run, [&run](int status, const QString &armId, const QString &) {
        if (status != -1)
            run.pass(QStringLiteral("left the class; device %1 reports status %2").arg(armId).arg(status));
    });
    login->leaveRoom();
    login->findMqttArm(m_context.options().brokerHost);
}

void ClassroomLesson::restartBroker(StepRun &run)
{
    connect(LoginSession::getInstance(), &LoginSession::armRoomRecovered, &run,
            [&run](const QString &roomId, bool result, const QString &err) {
                if (result)
                    run.pass(QStringLiteral("the class in %1 went on without a new start").arg(roomId));
                else
                    run.fail(ExitCode::DeviceLost, QStringLiteral("the class did not come back: %1").arg(err));
            });
    QString error;
    if (!m_context.restartBroker(&error))
        run.fail(ExitCode::Environment, QStringLiteral("cannot restart the broker: %1").arg(error));
}

void ClassroomLesson::logOut(StepRun &run)
{
    connect(LoginSession::getInstance(), &LoginSession::logoutResult, &run, [&run](bool result, const QString &err) {
        if (result)
            run.pass(QStringLiteral("logged out"));
        else
            run.fail(ExitCode::StepFailed, QStringLiteral("logout refused: %1").arg(err));
    });
    LoginSession::getInstance()->logout();
}

// ---------------------------------------------------------------------------
// Summary

QString ClassroomLesson::brokerAddress() const
{
    const ConsoleOptions &options = m_context.options();
    return QStringLiteral("%1:%2").arg(options.brokerHost).arg(options.brokerPort);
}

void ClassroomLesson::printSummary(ExitCode code)
{
    Timeline &timeline = m_context.timeline();
    const auto line = [&timeline](const QString &label, const QString &value) {
        timeline.text(QStringLiteral("  %1 %2").arg(label.leftJustified(11), value));
    };
    timeline.text(QString());
    const QString mode = m_context.deviceMode()        ? QStringLiteral("device mode")
                         : m_context.options().netEngine ? QStringLiteral("engine mode, networked engine")
                                                         : QStringLiteral("engine mode");
    timeline.text(QStringLiteral("Summary (%1)").arg(mode));
    line(QStringLiteral("steps"), QStringLiteral("%1 of %2 passed").arg(m_passed).arg(m_steps.size()));
    line(QStringLiteral("roster"), m_rosterNames.isEmpty() ? QStringLiteral("nobody seen")
                                                           : QStringLiteral("%1 in the room: %2")
                                                                 .arg(m_rosterSize)
                                                                 .arg(EventPrinter::nameList(m_rosterNames)));
    line(QStringLiteral("chat"), QStringLiteral("%1 sent, %2 received").arg(m_chatsSent).arg(m_chatsReceived));
    line(QStringLiteral("rpc"),
         QStringLiteral("%1 sent, %2 delivered to the subscriber").arg(m_rpcsSent).arg(m_rpcsDelivered));
    line(QStringLiteral("whiteboard"),
         QStringLiteral("%1 sent, %2 received").arg(strokes(m_strokesSent)).arg(m_strokesReceived));
    const bool hasMedia = m_context.deviceMode() || m_context.classroom().hasMedia();
    line(QStringLiteral("media"), !m_video.isEmpty() ? m_video
                                  : hasMedia         ? QStringLiteral("not watched")
                                                     : QStringLiteral("none (the networked engine carries no media)"));
    line(QStringLiteral("history"), m_historyEntries < 0 ? QStringLiteral("not read")
                                                         : QStringLiteral("%1 messages").arg(m_historyEntries));
    if (code == ExitCode::Ok)
        timeline.text(QStringLiteral("result: PASS"));
    else
        timeline.text(QStringLiteral("result: FAILED (exit code %1): %2").arg(toInt(code)).arg(m_failure));
}
