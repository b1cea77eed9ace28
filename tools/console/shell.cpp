/*
 * Reads commands line by line and runs them one at a time against the SDK. readNext takes a line,
 * execute looks it up in the command table and gives its handler to the StepRunner, and the
 * handler ends its StepRun with pass or fail, at once or from an SDK signal. onCommandFinished
 * records the result and returns to readNext through the event loop. m_exit collects the exit
 * code, and m_quitting makes the next readNext finish instead of reading. Handlers connect signals
 * with the run as context, so that the connections end with it.
 */
#include "shell.h"

#include "brokerfailure.h"
#include "consolecontext.h"
#include "devicewatch.h"
#include "eventprinter.h"
#include "framecounter.h"
#include "linereader.h"
#include "rpcinbox.h"
#include "scriptedclassroom.h"
#include "timeline.h"

#include <lumosdk.h>
#include <rtc/rtctypes.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace {

// The text made of the words from `first` on.
QString rest(const QStringList &args, int first)
{
    // The line was split at spaces with empty parts skipped, so a run of several spaces in the
    // typed text comes back as a single one.
    return args.mid(first).join(QLatin1Char(' '));
}

// An optional JSON object argument; false when it is there and not one.
bool jsonObject(const QString &text, QJsonObject *object)
{
    // Nothing given counts as valid and leaves the caller's object as it was. {"a":1} is stored,
    // while [1] or broken JSON gives false.
    if (text.isEmpty())
        return true;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return false;
    *object = document.object();
    return true;
}

QString stateText(UserSession::CameraState camera, UserSession::MicState mic)
{
    // The enum values serve as indexes, so both arrays must keep the order and number of the
    // UserSession enumerators.
    static const char *const cameras[] = {"no camera", "camera on", "camera off", "camera muted"};
    static const char *const mics[] = {"", "mic on", "mic off", "mic muted"};
    return QStringLiteral("%1, %2").arg(QLatin1String(cameras[camera]), QLatin1String(mics[mic]));
}

} // namespace

// After start(), the runner's finished signal and the reader's available signal are what keep the
// shell going. Both lead to readNext, which decides whether a line may be taken. m_self begins as
// the context's user and is changed by login.
Shell::Shell(ConsoleContext &context, LineReader &input, bool interactive, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_input(input)
    , m_interactive(interactive)
    , m_runner(context.timeline(), context.options().timeoutMs)
    , m_self(context.self())
{
    connect(&m_runner, &StepRunner::finished, this, &Shell::onCommandFinished);
    connect(&m_input, &LineReader::available, this, &Shell::readNext);
}

// One table serves the dispatch, the help text and the message for missing arguments. The number
// is the least count of arguments: execute checks it, so a handler may use args.at() below that
// count without a test of its own. Lowering it means adding such a test.
const QList<Shell::Command> &Shell::commands()
{
    static const QList<Command> list = {
        {QStringLiteral("help"), QStringLiteral("help"), QString(), 0, &Shell::help},
        {QStringLiteral("connect"), QStringLiteral("connect"), QStringLiteral("connectResult"), 0,
         &Shell::connectService},
        {QStringLiteral("login"), QStringLiteral("login [USER-ID [NAME]]"), QStringLiteral("loginResult"), 0,
         &Shell::logIn},
        {QStringLiteral("find"), QStringLiteral("find [HOST[:PORT]]   (device mode)"),
         QStringLiteral("a classroom device to answer"), 0, &Shell::find},
        {QStringLiteral("join"), QStringLiteral("join [ROOM]"), QStringLiteral("joinRoomResult"), 0, &Shell::join},
        {QStringLiteral("leave"), QStringLiteral("leave"), QStringLiteral("leaveRoomResult"), 0, &Shell::leave},
        {QStringLiteral("say"), QStringLiteral("say TEXT   (to the room)"), QStringLiteral("groupMsgAck"), 1,
         &Shell::say},
        {QStringLiteral("tell"), QStringLiteral("tell USER-ID TEXT"), QStringLiteral("chatMsgAck"), 2, &Shell::tell},
        {QStringLiteral("rpc"), QStringLiteral("rpc USER-ID|room TYPE [JSON-OBJECT]"), QString(), 2, &Shell::rpc},
        {QStringLiteral("board"), QStringLiteral("board TEXT   (a whiteboard record)"), QString(), 1, &Shell::board},
        {QStringLiteral("cmd"), QStringLiteral("cmd TYPE ACTION [JSON-OBJECT]   (to the device)"), QString(), 2,
         &Shell::command},
        {QStringLiteral("who"), QStringLiteral("who   (the roster)"), QString(), 0, &Shell::roster},
        {QStringLiteral("history"), QStringLiteral("history chat|rpc [room|USER-ID]"), QStringLiteral("the history"),
         1, &Shell::history},
        {QStringLiteral("delete"), QStringLiteral("delete chat [room|USER-ID] | delete rpc room|mine TYPE   (stored)"),
         QStringLiteral("deleteMsgHistory"), 1, &Shell::erase},
        {QStringLiteral("await"),
         QStringLiteral("await chat|rpc|paint [FROM-USER-ID] | await roster COUNT | await media FRAMES"),
         QStringLiteral("the awaited event"), 1, &Shell::await},
        {QStringLiteral("sleep"), QStringLiteral("sleep MS   (events keep coming)"), QString(), 1, &Shell::sleep},
        {QStringLiteral("logout"), QStringLiteral("logout"), QStringLiteral("logoutResult"), 0, &Shell::logOut},
        {QStringLiteral("quit"), QStringLiteral("quit"), QString(), 0, &Shell::quit},
    };
    return list;
}

void Shell::start()
{
    const int result = m_context.initialise();
    if (result != 0) {
        m_context.timeline().fail(QStringLiteral("the engine did not initialise: code %1").arg(result));
        finish(ExitCode::StepFailed);
        return;
    }
    // A lost device replaces an earlier failure code. m_quitting is set before the abort, so that
    // the onCommandFinished it leads to ends the session. With no command running there is no step
    // to abort, and the shell finishes right here.
    connect(m_context.watch(), &DeviceWatch::lost, this, [this](const QString &reason) {
        m_exit = ExitCode::DeviceLost;
        m_quitting = true;
        if (m_runner.isBusy()) {
            m_runner.abort(ExitCode::DeviceLost, reason);
            return;
        }
        m_context.timeline().fail(reason);
        finish(ExitCode::DeviceLost);
    });
    connect(m_context.watch(), &DeviceWatch::classEnded, this, [this](const QString &roomId, const QString &reason) {
        m_context.timeline().event(QStringLiteral("shell"),
                                   QStringLiteral("the device ended the class in %1: %2").arg(roomId, reason));
    });
    // Connected before the first command is read, so that events arriving between commands are
    // kept for a later await.
    keepArrivals();
    m_context.timeline().text(QStringLiteral("lumo-console shell, %1 mode; \"help\" lists the commands")
                                  .arg(m_context.deviceMode() ? QStringLiteral("device") : QStringLiteral("engine")));
    prompt();
    readNext();
}

void Shell::prompt()
{
    if (!m_interactive)
        return;
    std::printf("lumo> ");
    // The prompt has no newline, so a line-buffered stdout would hold it back.
    std::fflush(stdout);
}

void Shell::readNext()
{
    // The reader may report new lines while a command is still running. They stay in the reader
    // until onCommandFinished comes back here.
    if (m_finished || m_runner.isBusy())
        return;
    if (m_quitting) {
        finish(m_exit);
        return;
    }
    // Passes over blank lines and # comments and starts at most one command. When the lines run
    // out before the end of the input, the method just returns, and the reader's available signal
    // calls it again.
    while (m_input.hasLine()) {
        const QString line = m_input.takeLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            prompt();
            continue;
        }
        execute(line);
        return;
    }
    if (m_input.atEnd())
        finish(m_exit);
}

void Shell::execute(const QString &line)
{
    QStringList args = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // There is at least one word here, as readNext passes on only trimmed lines that are not
    // empty.
    QString name = args.takeFirst();
    if (name == QLatin1String("exit"))
        name = QStringLiteral("quit");
    for (const Command &command : commands()) {
        if (command.name != name)
            continue;
        if (args.size() < command.minArgs) {
            m_context.timeline().fail(QStringLiteral("usage: %1").arg(command.usage));
            // No step was started, so the runner will not report an end and the failure is
            // reported by hand. A script then stops, and a typed session goes on.
            onCommandFinished(false, ExitCode::StepFailed, QString());
            return;
        }
        // Scripted commands are shown, typed ones are on the screen already.
        if (!m_interactive)
            m_context.timeline().text(QStringLiteral("> %1").arg(line));
        // The step holds copies of the member pointer and the arguments, since a handler must not
        // depend on locals of execute.
        const Handler handler = command.handler;
        m_runner.run(Step{command.name, command.awaiting, [this, handler, args](StepRun &run) { (this->*handler)(args, run); }},
                     0);
        return;
    }
    m_context.timeline().fail(QStringLiteral("unknown command %1 (try help)").arg(name));
    onCommandFinished(false, ExitCode::StepFailed, QString());
}

void Shell::onCommandFinished(bool passed, ExitCode code, const QString &)
{
    // Keeps the first failure: if a typed command fails with StepFailed and a later one with
    // Refused, the session still ends with StepFailed.
    if (!passed && m_exit == ExitCode::Ok)
        m_exit = code;
    // A script stops at its first failure, while a typed session goes on unless its device is
    // lost.
    if (!passed && (!m_interactive || code == ExitCode::DeviceLost))
        m_quitting = true;
    // The next command starts from the event loop, after this one's
    // connections are gone (and after a pause, when one was asked for).
    const int pause = std::exchange(m_pauseMs, 0);
    QTimer::singleShot(pause, this, [this] {
        prompt();
        readNext();
    });
}

void Shell::finish(ExitCode code)
{
    // Can be reached more than once, from a lost device and from readNext, but the finished signal
    // must go out only once.
    if (m_finished)
        return;
    m_finished = true;
    if (m_interactive)
        std::printf("\n");
    // Video and broker are wound down before finished is sent, so that its receiver may end the
    // event loop.
    m_context.classroom().stopVideo();
    m_context.closeBroker();
    Q_EMIT finished(code);
}

QString Shell::brokerHost() const
{
    return m_context.options().brokerHost;
}

// Keeps who sent which kind of event, not the content, and emits arrived so that a waiting await
// looks again. The three chat signals count as one kind.
void Shell::keepArrivals()
{
    MsgSession *msgs = MsgSession::getInstance();
    const auto keep = [this](const QString &kind, const QString &from) {
        // A chat under this console's own id is not kept, or the shell's own "say" could satisfy
        // an "await chat". RPCs and paint records are kept whoever sent them.
        if (from == m_self.userId() && kind == QLatin1String("chat"))
            return;
        m_arrivals.add(kind, from);
        Q_EMIT arrived();
    };
    connect(msgs, &MsgSession::roomChatMsg, this,
            [keep](const QString &, const Sdk::Msg &msg) { keep(QStringLiteral("chat"), msg.sender()); });
    connect(msgs, &MsgSession::groupChatMsg, this,
            [keep](const QString &, const Sdk::Msg &msg) { keep(QStringLiteral("chat"), msg.sender()); });
    connect(msgs, &MsgSession::chatMsg, this,
            [keep](const Sdk::Msg &msg) { keep(QStringLiteral("chat"), msg.sender()); });
    connect(msgs, &MsgSession::groupPaintRpc, this,
            [keep](const Sdk::Rpc &rpc) { keep(QStringLiteral("paint"), rpc.sender()); });
    connect(m_context.inbox(), &RpcInbox::received, this,
            [keep](const Sdk::Rpc &rpc) { keep(QStringLiteral("rpc"), rpc.sender()); });
}

bool Shell::takeArrival(const QString &kind, const QString &from)
{
    return m_arrivals.take(kind, from);
}

// ---------------------------------------------------------------------------
// Commands

void Shell::help(const QStringList &, StepRun &run)
{
    for (const Command &command : commands())
        m_context.timeline().text(QStringLiteral("  %1").arg(command.usage));
    run.pass();
}

void Shell::connectService(const QStringList &, StepRun &run)
{
    // Other handlers follow this pattern too: connect to the result signal first and call
    // afterwards, so that an answer given during the call is not missed. A nonzero return code
    // fails the step without waiting for the signal.
    connect(LoginSession::getInstance(), &LoginSession::connectResult, &run, [&run](bool result, const QString &err) {
        result ? run.pass(QStringLiteral("connected"))
               : run.fail(ExitCode::StepFailed, QStringLiteral("cannot connect: %1").arg(err));
    });
    const int code = LoginSession::getInstance()->startConnect();
    if (code != 0)
        run.fail(ExitCode::StepFailed, QStringLiteral("the engine refused to connect: code %1").arg(code));
}

void Shell::logIn(const QStringList &args, StepRun &run)
{
    // "login t1 Ann Lee" gives the id t1 and the name Ann Lee, "login t1" uses t1 for both, and
    // "login" alone keeps the present user. The change lasts: later joins and messages go out as
    // m_self.
    if (!args.isEmpty()) {
        m_self.setUserId(args.at(0));
        m_self.setUserName(args.size() > 1 ? rest(args, 1) : args.at(0));
    }
    UserSession::getInstance()->setUser(m_self);
    connect(LoginSession::getInstance(), &LoginSession::loginResult, &run,
            [&run](bool result, const QString &err, const QString &loginId) {
                result ? run.pass(QStringLiteral("login id %1").arg(loginId))
                       : run.fail(ExitCode::StepFailed, QStringLiteral("login refused: %1").arg(err));
            });
    const int code = LoginSession::getInstance()->login(m_self.userId(), m_self.userName(),
                                                        QStringLiteral("lumo-console"));
    if (code != 0)
        run.fail(ExitCode::StepFailed, QStringLiteral("the engine refused the login: code %1").arg(code));
}

void Shell::find(const QStringList &args, StepRun &run)
{
    // The broker from the options is the default, and an argument overrides it. With a private
    // lab, main has already put the lab's address into the options, so a plain "find" is enough.
    QString host = brokerHost();
    int port = m_context.options().brokerPort;
    if (!args.isEmpty() && !ConsoleOptions::parseAddress(args.at(0), &host, &port)) {
        run.fail(ExitCode::StepFailed, QStringLiteral("find: give HOST or HOST:PORT"));
        return;
    }
    if (host.isEmpty()) {
        run.fail(ExitCode::StepFailed, QStringLiteral("find: no broker given (find HOST[:PORT])"));
        return;
    }
    const QString address = QStringLiteral("%1:%2").arg(host).arg(port);
    // Two failures are told apart by their exit codes: no device answering comes as this signal,
    // and no usable broker as findMqttArmRS with status -1.
    connect(LoginSession::getInstance(), &LoginSession::findMqttArmTimeout, &run, [&run, address](const QString &) {
        run.fail(ExitCode::NoDevice, QStringLiteral("no classroom device answered on %1").arg(address));
    });
    connect(LoginSession::getInstance(), &LoginSession::findMqttArmRS, &run,
            [this, &run, address](int status, const QString &armId, const QString &roomId) {
                if (status == -1) {
                    run.fail(ExitCode::NoBroker, m_context.brokerFailure()->describe(address));
                    return;
                }
                // Remembered so that a later "join" without an argument enters the room the device
                // named.
                m_deviceRoom = roomId;
                m_context.watch()->arm();
                run.pass(QStringLiteral("device %1, room %2, status %3").arg(armId, roomId).arg(status));
            });
    // Set before the search starts, because findMqttArm is given only the host.
    SdkSession::getInstance()->setMqttPort(port);
    LoginSession::getInstance()->findMqttArm(host);
}

void Shell::join(const QStringList &args, StepRun &run)
{
    LoginSession *login = LoginSession::getInstance();
    const bool device = m_context.deviceMode();
    QString room = args.value(0);
    // An argument wins, then in device mode the room the device named in "find", then the room
    // from the options.
    if (room.isEmpty())
        room = device && !m_deviceRoom.isEmpty() ? m_deviceRoom : m_context.options().roomId;
    connect(login, &LoginSession::joinRoomResult, &run,
            [this, &run, device](const QString &roomId, bool result, const QString &err) {
                if (!result) {
                    run.fail(device ? ExitCode::Refused : ExitCode::StepFailed,
                             QStringLiteral("%1: %2")
                                 .arg(device ? QStringLiteral("the device refused to start the class")
                                             : QStringLiteral("cannot join the room"),
                                      err));
                    return;
                }
                // Only in engine mode are the students the console's own. They are seated in the
                // room id that the result reports, which can differ from the one asked for by its
                // suffix.
                if (!device)
                    m_context.classroom().seatStudents(roomId);
                run.pass(QStringLiteral("in room %1").arg(roomId));
            });
    // Both modes are answered by joinRoomResult. Device mode has no return code to look at here,
    // so the signal alone tells a success from a refusal.
    if (device) {
        const QVariantMap info{{QStringLiteral("teachername"), m_self.userName()}};
        login->joinMqttRoom(room, m_self.toJson(), info);
        return;
    }
    const int code = login->joinRoom(room, m_self.toJson(), QString());
    if (code != 0)
        run.fail(ExitCode::StepFailed, QStringLiteral("the engine refused the join: code %1").arg(code));
}

void Shell::leave(const QStringList &, StepRun &run)
{
    LoginSession *login = LoginSession::getInstance();
    // In device mode no result is awaited: the device is told, and the step passes at once.
    if (m_context.deviceMode()) {
        login->leaveRoom();
        run.pass(QStringLiteral("told the device that this console leaves the class"));
        return;
    }
    connect(login, &LoginSession::leaveRoomResult, &run, [&run](const QString &roomId, bool result, const QString &err) {
        result ? run.pass(QStringLiteral("left %1").arg(roomId))
               : run.fail(ExitCode::StepFailed, QStringLiteral("cannot leave: %1").arg(err));
    });
    login->leaveRoom();
}

void Shell::say(const QStringList &args, StepRun &run)
{
    const QString roomId = LoginSession::getInstance()->roomId();
    Sdk::Msg msg(m_self.userId(), roomId, rtc::CHAT_TYPE_TEXT, rest(args, 0));
    msg.setSenderName(m_self.userName());
    MsgSession *msgs = MsgSession::getInstance();
    connect(msgs, &MsgSession::groupMsgAck, &run,
            [&run](bool result, const QString &err, int, const QString &, const QString &msgId) {
                result ? run.pass(QStringLiteral("sent as %1").arg(msgId))
                       : run.fail(ExitCode::StepFailed, QStringLiteral("not delivered: %1").arg(err));
            });
    // In device mode handing the chat over is enough, and the step passes without groupMsgAck. On
    // an engine it stays open until the acknowledgement comes.
    const int code = msgs->sendGroupChatMsg(roomId, msg, false, rtc::MSG_GROUP_SAVE_ALWAYS);
    if (code != 0)
        run.fail(ExitCode::StepFailed, QStringLiteral("the engine refused the chat: code %1").arg(code));
    else if (m_context.deviceMode())
        run.pass(QStringLiteral("sent to the device"));
}

void Shell::tell(const QStringList &args, StepRun &run)
{
    // The first word is the addressee and the others are the text: "tell student-2 open page 4"
    // sends "open page 4" to student-2. The step ends by the same rules as in say.
    Sdk::Msg msg(m_self.userId(), args.at(0), rtc::CHAT_TYPE_TEXT, rest(args, 1));
    msg.setSenderName(m_self.userName());
    MsgSession *msgs = MsgSession::getInstance();
    connect(msgs, &MsgSession::chatMsgAck, &run,
            [&run](bool result, const QString &err, int, const QString &, const QString &msgId) {
                result ? run.pass(QStringLiteral("sent as %1").arg(msgId))
                       : run.fail(ExitCode::StepFailed, QStringLiteral("not delivered: %1").arg(err));
            });
    const int code = msgs->sendChatMsg(msg, false, rtc::MSG_USER_SAVE_ALWAYS);
    if (code != 0)
        run.fail(ExitCode::StepFailed, QStringLiteral("the engine refused the chat: code %1").arg(code));
    else if (m_context.deviceMode())
        run.pass(QStringLiteral("sent to the device"));
}

void Shell::rpc(const QStringList &args, StepRun &run)
{
    bool isNumber = false;
    const int type = args.at(1).toInt(&isNumber);
    QJsonObject payload;
    // The words from the third on are joined again before parsing, so the JSON may contain spaces.
    // Without JSON the payload stays an empty object and is sent as {}.
    if (!isNumber || !jsonObject(rest(args, 2), &payload)) {
        run.fail(ExitCode::StepFailed, QStringLiteral("usage: rpc USER-ID|room TYPE [JSON-OBJECT]"));
        return;
    }
    // Answers of this type reach the inbox, which shows them.
    RpcDispatcher::subscribe(type, m_context.inbox(), "deliver");
    // "room" is a reserved word for the target; anything else is taken as a user id.
    const bool toRoom = args.at(0) == QLatin1String("room");
    const QString roomId = LoginSession::getInstance()->roomId();
    Sdk::Rpc rpc(type, m_self.userId(), toRoom ? roomId : args.at(0),
                 QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
    MsgSession *msgs = MsgSession::getInstance();
    const int code = toRoom ? msgs->sendGroupRpc(roomId, rpc, false, false, rtc::MSG_GROUP_SAVE_ALWAYS, true)
                            : msgs->sendUserRpc(rpc, false, false, rtc::MSG_USER_SAVE_ALWAYS);
    // No acknowledgement is awaited: a return code of 0 passes the step, and the id is shown if
    // the RPC has one.
    if (code != 0)
        run.fail(ExitCode::StepFailed, QStringLiteral("the engine refused the RPC: code %1").arg(code));
    else
        run.pass(rpc.id().isEmpty() ? QStringLiteral("sent") : QStringLiteral("sent as %1").arg(rpc.id()));
}

// The text goes to the current room as the UTF-8 bytes of a BoardStroke record. The step checks
// only that the SDK took it, not that it arrived.
void Shell::board(const QStringList &args, StepRun &run)
{
    const int code = MsgSession::getInstance()->sendBoardData(LoginSession::getInstance()->roomId(),
                                                              ConsoleContext::BoardStroke, rest(args, 0).toUtf8(),
                                                              true, true, rtc::MSG_GROUP_SAVE_ALWAYS, true);
    if (code != 0)
        run.fail(ExitCode::StepFailed, QStringLiteral("the engine refused the board data: code %1").arg(code));
    else
        run.pass(QStringLiteral("sent"));
}

void Shell::command(const QStringList &args, StepRun &run)
{
    QJsonObject data;
    if (!jsonObject(rest(args, 2), &data)) {
        run.fail(ExitCode::StepFailed, QStringLiteral("usage: cmd TYPE ACTION [JSON-OBJECT]"));
        return;
    }
    // The device reads the room a command belongs to from its data.
    if (!data.contains(QLatin1String("roomid")))
        data.insert(QStringLiteral("roomid"), LoginSession::getInstance()->roomId());
    // Nothing is returned or awaited here, so a pass means only that the command was handed to the
    // SDK.
    MsgSession::getInstance()->senMqttCmd(args.at(0), args.at(1), QJsonDocument(data).toJson(QJsonDocument::Compact));
    run.pass(QStringLiteral("sent"));
}

void Shell::roster(const QStringList &, StepRun &run)
{
    UserSession *users = UserSession::getInstance();
    const QList<Sdk::User> list = users->getUserList();
    for (const Sdk::User &user : list) {
        m_context.timeline().text(QStringLiteral("  %1%2  %3")
                                      .arg(users->isMaster(user) ? QStringLiteral("* ") : QStringLiteral("  "),
                                           EventPrinter::describe(user),
                                           stateText(users->cameraState(user), users->micState(user))));
    }
    run.pass(QStringLiteral("%1 in the room").arg(list.size()));
}

void Shell::history(const QStringList &args, StepRun &run)
{
    const bool chat = args.at(0) == QLatin1String("chat");
    if (!chat && args.at(0) != QLatin1String("rpc")) {
        run.fail(ExitCode::StepFailed, QStringLiteral("usage: history chat|rpc [room|USER-ID]"));
        return;
    }
    const QString of = args.value(1, QStringLiteral("room"));
    const bool room = of == QLatin1String("room");
    const QString roomId = LoginSession::getInstance()->roomId();
    MsgSession *msgs = MsgSession::getInstance();
    Timeline &timeline = m_context.timeline();
    // The lambda refers to the context's timeline, not to a local object, because it runs after
    // history has returned. The code decides the outcome, not the number of entries, so an empty
    // history passes with "0 messages".
    const auto showChat = [&run, &timeline](const ChatMsgHistory &h) {
        for (const Sdk::Msg &msg : h.msgs)
            timeline.text(QStringLiteral("  %1").arg(EventPrinter::describe(msg)));
        h.code == 0 ? run.pass(QStringLiteral("%1 messages").arg(h.msgs.size()))
                    : run.fail(ExitCode::StepFailed, QStringLiteral("history refused: %1 %2").arg(h.code).arg(h.error));
    };
    const auto showRpc = [&run, &timeline](const RpcMsgHistory &h) {
        for (const Sdk::Rpc &rpc : h.rpcs)
            timeline.text(QStringLiteral("  type %1 from %2: %3").arg(rpc.type()).arg(rpc.sender(), rpc.data()));
        h.code == 0 ? run.pass(QStringLiteral("%1 rpcs").arg(h.rpcs.size()))
                    : run.fail(ExitCode::StepFailed, QStringLiteral("history refused: %1 %2").arg(h.code).arg(h.error));
    };
    QString cursor;
    int code = 0;
    if (chat && room) {
        // Only the signal that belongs to the chosen query is connected, so that another kind of
        // history cannot end this step.
        connect(msgs, &MsgSession::groupChatMsgHistory, &run, showChat);
        code = msgs->getGroupMsgHistory(roomId, rtc::CHAT_TYPE_TEXT, 0, 0, 50, cursor, 0);
    } else if (chat) {
        connect(msgs, &MsgSession::chatMsgHistory, &run, showChat);
        code = msgs->getChatMsgHistory(of, rtc::CHAT_TYPE_TEXT, 0, 0, 50, cursor, 0);
    } else if (room) {
        connect(msgs, &MsgSession::groupRpcHistory, &run, showRpc);
        code = msgs->getGroupRpcHistory(roomId, -1, 0, 0, cursor, 0, 50);
    } else {
        connect(msgs, &MsgSession::userRpcHistory, &run, showRpc);
        code = msgs->getUserRpcHistory(of, -1, 0, 0, cursor, 0, 50);
    }
    if (code != 0)
        run.fail(ExitCode::StepFailed, QStringLiteral("the engine refused the history query: code %1").arg(code));
}

// Both deletions of stored messages: chat (answered by deleteMsgHistory)
// and RPCs of one type (never answered), of the room or of a user.
void Shell::erase(const QStringList &args, StepRun &run)
{
    const QString usage = QStringLiteral("usage: delete chat [room|USER-ID] | delete rpc room|mine TYPE");
    const QString of = args.value(1, QStringLiteral("room"));
    const bool room = of == QLatin1String("room");
    const QString roomId = LoginSession::getInstance()->roomId();
    MsgSession *msgs = MsgSession::getInstance();
    int code = 0;
    if (args.at(0) == QLatin1String("chat")) {
        MsgDeleteRQ rq;
        // For the room, targetType is 2 and roomId is set; for a user it is 1 and the id goes into
        // field1. The field not in use stays empty.
        rq.targetType = room ? 2 : 1;
        rq.roomId = room ? roomId : QString();
        rq.field1 = room ? QString() : of;
        rq.type = rtc::CHAT_TYPE_TEXT;
        // deleteMsgHistory is overloaded, as the method called below shows, so qOverload picks the
        // signal by its argument type.
        connect(msgs, qOverload<const MsgDeleteRS &>(&MsgSession::deleteMsgHistory), &run,
                [&run](const MsgDeleteRS &rs) {
                    rs.code == 0 ? run.pass(QStringLiteral("%1 deleted").arg(rs.field3))
                                 : run.fail(ExitCode::StepFailed,
                                            QStringLiteral("deletion refused: %1 %2").arg(rs.code).arg(rs.field2));
                });
        code = msgs->deleteMsgHistory(rq);
    } else {
        bool isNumber = false;
        const int type = args.value(2).toInt(&isNumber);
        // "delete rpc room 7" and "delete rpc mine 7" are accepted. A missing type is refused,
        // because an empty string does not convert to a number, and a first word other than chat
        // or rpc ends here too.
        if (args.at(0) != QLatin1String("rpc") || (!room && of != QLatin1String("mine")) || !isNumber) {
            run.fail(ExitCode::StepFailed, usage);
            return;
        }
        code = room ? msgs->deleteGroupRpc(roomId, type) : msgs->deleteUserRpc(type);
        // Nothing answers an RPC deletion: a later history shows it.
        if (code == 0)
            run.pass(QStringLiteral("asked"));
    }
    if (code != 0)
        run.fail(ExitCode::StepFailed, QStringLiteral("the engine refused the deletion: code %1").arg(code));
}

void Shell::sleep(const QStringList &args, StepRun &run)
{
    bool ok = false;
    const int ms = args.at(0).toInt(&ok);
    if (!ok || ms < 0) {
        run.fail(ExitCode::StepFailed, QStringLiteral("usage: sleep MS"));
        return;
    }
    // The step itself passes at once, and onCommandFinished uses this value as the delay of its
    // timer. The pause therefore does not count against the step's timeout, and the event loop
    // keeps running.
    m_pauseMs = ms;
    run.pass();
}

void Shell::await(const QStringList &args, StepRun &run)
{
    const QString kind = args.at(0);
    if (kind == QLatin1String("roster")) {
        bool ok = false;
        const int count = args.value(1).toInt(&ok);
        if (!ok) {
            run.fail(ExitCode::StepFailed, QStringLiteral("usage: await roster COUNT"));
            return;
        }
        // A count already reached passes through the direct call below; otherwise each roster
        // signal checks again. With COUNT 3, sizes 1 and 2 keep waiting, while 3 or more passes.
        const auto check = [&run, count] {
            const int size = UserSession::getInstance()->getUserList().size();
            if (size >= count)
                run.pass(QStringLiteral("%1 in the room").arg(size));
        };
        UserSession *users = UserSession::getInstance();
        connect(users, &UserSession::userIn, &run, check);
        connect(users, &UserSession::userList, &run, check);
        connect(users, &UserSession::userNumChanged, &run, check);
        check();
        return;
    }
    if (kind == QLatin1String("media")) {
        awaitMedia(args, run);
        return;
    }
    if (kind != QLatin1String("chat") && kind != QLatin1String("rpc") && kind != QLatin1String("paint")) {
        run.fail(ExitCode::StepFailed, QStringLiteral("usage: await chat|rpc|paint [FROM-USER-ID] | await roster COUNT"));
        return;
    }
    // Each arrival is awaited once, also when it came before the await.
    const QString from = args.value(1);
    const auto check = [this, &run, kind, from] {
        if (takeArrival(kind, from))
            run.pass();
    };
    // Connected first and checked right after, so that both an earlier arrival and a later one are
    // seen.
    connect(this, &Shell::arrived, &run, check);
    check();
}

// Frames of the other members' streams since the console started: video
// and audio, at least FRAMES of each.
void Shell::awaitMedia(const QStringList &args, StepRun &run)
{
    bool ok = false;
    const int count = args.value(1).toInt(&ok);
    if (!ok || count <= 0) {
        run.fail(ExitCode::StepFailed, QStringLiteral("usage: await media FRAMES"));
        return;
    }
    const FrameCounter *frames = m_context.frames();
    // The counters are read by polling, every 100 ms, with one direct check first. The timer is a
    // child of the run, so the polling ends with the step.
    auto *poll = new QTimer(&run);
    const auto check = [&run, frames, count] {
        // Both counts must reach FRAMES: with 30 asked for, 45 video and 29 audio frames still
        // wait.
        if (frames->remoteFrames() >= count && frames->remoteAudioFrames() >= count)
            run.pass(QStringLiteral("%1 video and %2 audio frames from the room")
                         .arg(frames->remoteFrames())
                         .arg(frames->remoteAudioFrames()));
    };
    connect(poll, &QTimer::timeout, &run, check);
    poll->start(100);
    check();
}

void Shell::logOut(const QStringList &, StepRun &run)
{
    connect(LoginSession::getInstance(), &LoginSession::logoutResult, &run, [&run](bool result, const QString &err) {
        result ? run.pass(QStringLiteral("logged out"))
               : run.fail(ExitCode::StepFailed, QStringLiteral("logout refused: %1").arg(err));
    });
    LoginSession::getInstance()->logout();
}

void Shell::quit(const QStringList &, StepRun &run)
{
    // Only the flag is set here. The step passes, and readNext then finishes with m_exit, so an
    // earlier failure still shows in the exit code.
    m_quitting = true;
    run.pass();
}
