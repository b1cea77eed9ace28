// The classroom-device simulator on a private broker, seen from the wire:
// a bare MQTT client plays the console and checks every message the device
// sends (topics, types, actions, data members and their JSON types).

#include "testbroker.h"
#include "mqttpeer.h"

#ifdef LUMO_HAVE_SIMULATOR
#include "devicesimulator.h"
#include "paintrecord.h"
#include "boardrecord.h"
#endif

#include <mqttprotocol.h>
#include <mqttsender.h>
#include <mqtttopics.h>
#include <mqttvocabulary.h>
#include <sdkmsg.h>
#include <sdkrpc.h>
#include <sdkuser.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#ifdef LUMO_HAVE_SIMULATOR

using LumoMqtt::BoardRecord;
using LumoMqtt::PaintRecord;
using LumoMqtt::Topics::UserTopic;
namespace Vocab = LumoMqtt;

namespace {

// Drives a DeviceSimulator living in the test's own process and checks what it sends through a
// real broker. A Console subscribes to its topics, publishes envelopes or raw board records, and
// filters the device's answers out of the payloads its MqttPeer has collected. One broker serves
// all the tests, while startSimulator() makes a device per test and cleanup() removes it. The
// device must be ready before a console asks for a class, and joinedConsole() returns once the
// roster is in. Waiting runs the shared event loop, which the simulator needs in order to answer.
const QString Room = QStringLiteral("lab-3_video");

// A default-made Envelope has an empty data object, so looking up a member gives a default value
// and a comparison fails without a crash.
struct Envelope
{
    MqttProtocol protocol;
    // Parsed from the JSON text that the protocol carries as its data, and empty when that text is
    // not a JSON object.
    QJsonObject data;
};

// One console on the broker, speaking the SDK's side of the protocol.
class Console
{
public:
    explicit Console(const QString &userId) : m_userId(userId) {}

    QString userId() const { return m_userId; }
    QString topic(UserTopic kind) const { return LumoMqtt::Topics::userTopic(kind, m_userId); }

    // Has to succeed before the console sends anything, because an answer published before the
    // subscription stands would be missed.
    bool connectTo(const TestBroker &broker)
    {
        if (!m_peer.connectToBroker(broker.host(), broker.port()))
            return false;
        // Detection and class topics are shared by all consoles, while the other four are this
        // user's own. BoardOut is absent because the console publishes there and has its strokes
        // back on BoardIn.
        for (const QString &topic : {LumoMqtt::Topics::detection(), LumoMqtt::Topics::classTopic(),
                                     topic(UserTopic::Status), topic(UserTopic::Signal), topic(UserTopic::BoardIn),
                                     topic(UserTopic::Command)}) {
            if (!m_peer.subscribe(topic))
                return false;
        }
        return true;
    }

    // Returns whether the message was published, which says nothing about the device having
    // handled it. Tests wait for the answer separately.
    bool send(const QString &topic, const QString &type, const QString &action, const QJsonObject &data)
    {
        const LumoMqtt::Sender sender(m_userId, 1, m_userId, QString());
        // The data object is serialized first and then travels inside the envelope as text, so
        // there are two layers of JSON. received() undoes them in the reverse order.
        const MqttProtocol envelope(type, action, sender.toJson(), QJsonDocument(data).toJson(QJsonDocument::Compact));
        return m_peer.publish(topic, envelope.toString(), TestBroker::publishQos());
    }

    // Board records are binary and travel without an envelope, so they bypass send().
    bool sendRaw(const QString &topic, const QByteArray &payload)
    {
        return m_peer.publish(topic, payload, TestBroker::publishQos());
    }

    // Success means that the request went out, not that a class started: the device may still
    // refuse it. The user is sent as JSON text in a string, the same form in which the device
    // sends users back.
    bool askStart(const QString &roomId = Room)
    {
        const Sdk::User self(m_userId, 1, m_userId, true, true, false, false, false, false, false);
        return send(LumoMqtt::Topics::classTopic(), Vocab::Type::Class, Vocab::Action::AskStart,
                    {{QStringLiteral("teachername"), m_userId},
                     {QStringLiteral("user"), self.toJson()},
                     {QStringLiteral("roomid"), roomId}});
    }

    // Envelopes from the device (source "arm") on `topic` with type and action.
    QList<Envelope> received(const QString &topic, QLatin1String type, QLatin1String action) const
    {
        // Built anew from the peer's stored payloads at each call, in the order they are stored.
        // Counts therefore run from the connection, or from the last clearMessages(), and not from
        // the previous call.
        QList<Envelope> found;
        for (const QByteArray &payload : m_peer.payloads(topic)) {
            const MqttProtocol protocol = MqttProtocol::fromJson(QString::fromUtf8(payload));
            // The console also hears its own messages on topics it both publishes to and
            // subscribes to. Checking the source keeps those out of the result.
            if (protocol.source() == Vocab::Source::Arm && protocol.type() == type && protocol.action() == action)
                found.append({protocol, QJsonDocument::fromJson(protocol.data()).object()});
        }
        return found;
    }

    // The count is a total, not a number of new messages. To wait for a second answer of the same
    // kind a test has to pass 2, as 1 would be met at once by the first.
    bool waitFor(const QString &topic, QLatin1String type, QLatin1String action, int count = 1)
    {
        // Processes events while it waits. A blocking wait would stall the simulator, which runs
        // on this same thread, and the answer would never be sent.
        return QTest::qWaitFor([&] { return received(topic, type, action).size() >= count; }, 10000);
    }

    Envelope last(const QString &topic, QLatin1String type, QLatin1String action) const
    {
        const QList<Envelope> all = received(topic, type, action);
        // Guards the empty list, on which QList::last() must not be called.
        return all.isEmpty() ? Envelope() : all.last();
    }

    // The room size the latest "number" told this console, or -1.
    int roomSize() const
    {
        // The fallback of -1 also covers a count that is not a JSON number, and cannot be mistaken
        // for an empty room.
        return last(topic(UserTopic::Status), Vocab::Type::User, Vocab::Action::Number)
            .data.value(QLatin1String("count"))
            .toInt(-1);
    }

    // Gives the tests what the envelope filter hides: board payloads, messages from whatever
    // source, and clearing the stored messages.
    MqttPeer &peer() { return m_peer; }

private:
    QString m_userId;
    MqttPeer m_peer;
};

// The device runs on the test's own event loop, so a signal may come while
// the test still waits for something else (a publication's handshake):
// emissions from before the wait count.
bool waitForEmissions(QSignalSpy &spy, int count = 1)
{
    return QTest::qWaitFor([&] { return spy.count() >= count; }, 10000);
}

// Returns user ids, in list order. Each entry of the array is a string that holds a user's JSON,
// not a nested object, hence the second parse.
QStringList names(const QJsonArray &users)
{
    QStringList ids;
    for (const QJsonValue &value : users)
        ids.append(Sdk::User::fromJson(value.toString()).userId());
    return ids;
}

} // namespace

class TestE2eSimulator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void answersDetection();
    void startsAClassAndSendsTheRoster();
    void refusesAClass_data();
    void refusesAClass();
    void relaysChatAndStudentsAnswer();
    void answersChatHistories();
    void relaysRpcsAndKeepsTheirHistory();
    void studentSendsAnRpcToTheRoom();
    void turnsBoardDataIntoPaint();
    void updatesTheRoster();
    void followsParticipantsComingAndGoing();
    void endsTheClass_data();
    void endsTheClass();
    void carriesCommandsBothWays();

private:
    // A simulator listening on the broker, and consoles in its class.
    void startSimulator(const DeviceSimulatorOptions &options = DeviceSimulatorOptions());
    // Returns nullptr when the console could not connect or the device did not let it in within
    // the time limit, so callers check it before use.
    std::unique_ptr<Console> joinedConsole(const QString &userId);

    // Started once in initTestCase() and kept for all tests. This is why the tests give their
    // consoles different user ids: per-user topics then do not overlap.
    TestBroker m_broker;
    // Declared after the broker, so it is destroyed before it.
    std::unique_ptr<DeviceSimulator> m_simulator;
};

void TestE2eSimulator::initTestCase()
{
    SKIP_WITHOUT_TEST_BROKER();
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
}

void TestE2eSimulator::cleanup()
{
    // Two simulators on the same broker would both answer on the shared detection and class
    // topics, so the old one goes before the next test starts its own.
    m_simulator.reset();
}

// Host, port and QoS in the given options are overwritten with the broker's. Callers set just what
// their test is about, such as the students or a refusal.
void TestE2eSimulator::startSimulator(const DeviceSimulatorOptions &base)
{
    DeviceSimulatorOptions options = base;
    options.host = m_broker.host();
    options.port = m_broker.port();
    options.qos = TestBroker::publishQos();
    m_simulator = std::make_unique<DeviceSimulator>(options);
    // The spy is attached before start(), so that an early ready signal is counted too.
    QSignalSpy ready(m_simulator.get(), &DeviceSimulator::ready);
    m_simulator->start();
    QVERIFY(waitForEmissions(ready));
}

std::unique_ptr<Console> TestE2eSimulator::joinedConsole(const QString &userId)
{
    auto console = std::make_unique<Console>(userId);
    // The device sends the join, the list and then the number. Waiting for the number thus means
    // that the whole roster has arrived, and tests read the other two without a further wait.
    if (!console->connectTo(m_broker) || !console->askStart()
        || !console->waitFor(console->topic(UserTopic::Status), Vocab::Type::User, Vocab::Action::Number))
        return nullptr;
    return console;
}

void TestE2eSimulator::answersDetection()
{
    DeviceSimulatorOptions options;
    options.deviceId = QStringLiteral("arm-42");
    options.roomId = QStringLiteral("lab-3");
    startSimulator(options);
    Console console(QStringLiteral("t-detect"));
    QVERIFY(console.connectTo(m_broker));

    QVERIFY(console.send(LumoMqtt::Topics::detection(), Vocab::Type::Detect, Vocab::Action::Ask,
                         {{QStringLiteral("uuid"), console.userId()}}));
    QVERIFY(console.waitFor(LumoMqtt::Topics::detection(), Vocab::Type::Detect, Vocab::Action::Ack));
    const QJsonObject data = console.last(LumoMqtt::Topics::detection(), Vocab::Type::Detect, Vocab::Action::Ack).data;
    // The JSON type is checked apart from the value because toInt() turns a string into 0 instead
    // of failing.
    QVERIFY(data.value(QLatin1String("status")).isDouble());
    QCOMPARE(data.value(QLatin1String("status")).toInt(), int(DeviceSimulator::StatusReady));
    QCOMPARE(data.value(QLatin1String("uuid")).toString(), QStringLiteral("arm-42"));
    QCOMPARE(data.value(QLatin1String("roomid")).toString(), QStringLiteral("lab-3"));

    // The device hears its own answer back and does not answer it: a second
    // request, served after that echo, gets the second answer.
    QVERIFY(console.send(LumoMqtt::Topics::detection(), Vocab::Type::Detect, Vocab::Action::Ask, {}));
    // Asks for two answers in total, since the one to the first request is still stored.
    QVERIFY(console.waitFor(LumoMqtt::Topics::detection(), Vocab::Type::Detect, Vocab::Action::Ack, 2));
    // waitFor() is content with more than two, so the exact number is compared here. Had the
    // device answered its own message, there would be a third.
    QCOMPARE(console.received(LumoMqtt::Topics::detection(), Vocab::Type::Detect, Vocab::Action::Ack).size(), 2);
}

void TestE2eSimulator::startsAClassAndSendsTheRoster()
{
    startSimulator();
    Console console(QStringLiteral("t-start"));
    QVERIFY(console.connectTo(m_broker));
    // Attached before the request, as the class may start while the publication is still being
    // confirmed.
    QSignalSpy started(m_simulator.get(), &DeviceSimulator::classStarted);
    QVERIFY(console.askStart());

    QVERIFY(console.waitFor(LumoMqtt::Topics::classTopic(), Vocab::Type::Class, Vocab::Action::AckStart));
    const QJsonObject ack = console.last(LumoMqtt::Topics::classTopic(), Vocab::Type::Class, Vocab::Action::AckStart).data;
    QVERIFY(ack.value(QLatin1String("result")).isDouble());
    QCOMPARE(ack.value(QLatin1String("result")).toInt(), 0);
    QCOMPARE(ack.value(QLatin1String("roomid")).toString(), Room);
    QCOMPARE(ack.value(QLatin1String("error")).toString(), QString());
    // The answer goes out on a topic that all consoles share, and the uuid tells which of them it
    // is for.
    QCOMPARE(ack.value(QLatin1String("uuid")).toString(), console.userId());
    QCOMPARE(started.count(), 1);

    const QString status = console.topic(UserTopic::Status);
    QVERIFY(console.waitFor(status, Vocab::Type::User, Vocab::Action::Number));
    const Envelope join = console.last(status, Vocab::Type::User, Vocab::Action::Join);
    QCOMPARE(join.data.value(QLatin1String("roomid")).toString(), Room);
    // The user must be a string holding JSON. A nested object would fail here, before the parse
    // below turns it into an empty user.
    QVERIFY(join.data.value(QLatin1String("user")).isString());
    QCOMPARE(Sdk::User::fromJson(join.data.value(QLatin1String("user")).toString()).userId(), console.userId());

    const Envelope list = console.last(status, Vocab::Type::User, Vocab::Action::List);
    QVERIFY(list.data.value(QLatin1String("user")).isArray());
    // The list names the others in the room and leaves out the console it is sent to. Without
    // options the device has three students, numbered from 1.
    QCOMPARE(names(list.data.value(QLatin1String("user")).toArray()),
             (QStringList{QStringLiteral("student-1"), QStringLiteral("student-2"), QStringLiteral("student-3")}));

    const Envelope number = console.last(status, Vocab::Type::User, Vocab::Action::Number);
    QVERIFY(number.data.value(QLatin1String("count")).isDouble());
    // Unlike the list, the count includes the console itself: 3 students and 1 teacher make 4.
    QCOMPARE(number.data.value(QLatin1String("count")).toInt(), 4);

    // While the class runs, detection reports it.
    QVERIFY(console.send(LumoMqtt::Topics::detection(), Vocab::Type::Detect, Vocab::Action::Ask, {}));
    // One answer is enough to wait for, because this console has not asked for detection before.
    QVERIFY(console.waitFor(LumoMqtt::Topics::detection(), Vocab::Type::Detect, Vocab::Action::Ack));
    QCOMPARE(console.last(LumoMqtt::Topics::detection(), Vocab::Type::Detect, Vocab::Action::Ack)
                 .data.value(QLatin1String("status"))
                 .toInt(),
             int(DeviceSimulator::StatusInClass));
}

void TestE2eSimulator::refusesAClass_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("otherRoom");
    QTest::addColumn<QString>("expectedError");
    QTest::newRow("configured refusal") << QStringLiteral("no teacher badge") << QString()
                                        << QStringLiteral("no teacher badge");
    // The error names the room where the class is running, not the one asked for: a request for
    // lab-9_video is refused because of lab-3_video.
    QTest::newRow("another class running") << QString() << QStringLiteral("lab-9_video")
                                           << QStringLiteral("a class is already running in room ") + Room;
}

void TestE2eSimulator::refusesAClass()
{
    QFETCH(QString, refusal);
    QFETCH(QString, otherRoom);
    QFETCH(QString, expectedError);
    DeviceSimulatorOptions options;
    options.refusal = refusal;
    startSimulator(options);
    std::unique_ptr<Console> first;
    // otherRoom decides two things: whether a first console already holds a class in Room, and
    // which room the second console then asks for.
    if (!otherRoom.isEmpty()) {
        first = joinedConsole(QStringLiteral("t-first"));
        QVERIFY(first);
    }
    Console console(QStringLiteral("t-refused"));
    // Connects after the first console has joined, so the answer to that earlier request is not
    // among the messages read below.
    QVERIFY(console.connectTo(m_broker));
    QVERIFY(console.askStart(otherRoom.isEmpty() ? Room : otherRoom));

    QVERIFY(console.waitFor(LumoMqtt::Topics::classTopic(), Vocab::Type::Class, Vocab::Action::AckStart));
    const QList<Envelope> answers =
        console.received(LumoMqtt::Topics::classTopic(), Vocab::Type::Class, Vocab::Action::AckStart);
    // last() needs a list that is not empty, which the waitFor() above has made sure of.
    const Envelope ack = answers.last();
    QCOMPARE(ack.data.value(QLatin1String("uuid")).toString(), console.userId());
    // Just the sign of a refusal is fixed, not a particular code. A missing result reads as 0 and
    // fails as well.
    QVERIFY(ack.data.value(QLatin1String("result")).toInt() != 0);
    QCOMPARE(ack.data.value(QLatin1String("error")).toString(), expectedError);
    QVERIFY(!m_simulator->roster().isParticipant(console.userId()));
    // No roster follows a refusal: the device's next answer comes without.
    QVERIFY(console.send(LumoMqtt::Topics::detection(), Vocab::Type::Detect, Vocab::Action::Ask, {}));
    QVERIFY(console.waitFor(LumoMqtt::Topics::detection(), Vocab::Type::Detect, Vocab::Action::Ack));
    // Reads the raw payloads instead of received(), so that a message of whatever type or source
    // on the status topic would be noticed.
    QVERIFY(console.peer().payloads(console.topic(UserTopic::Status)).isEmpty());
}

void TestE2eSimulator::relaysChatAndStudentsAnswer()
{
    startSimulator();
    auto teacher = joinedConsole(QStringLiteral("t-chat"));
    // Asks for the same room as the teacher, which lets it into the running class instead of being
    // refused.
    auto assistant = joinedConsole(QStringLiteral("a-chat"));
    QVERIFY(teacher && assistant);

    // To the room: the other participant gets it, and a student answers
    // everyone.
    Sdk::Msg hello(teacher->userId(), Room, 0, QStringLiteral("hello"));
    QVERIFY(teacher->send(teacher->topic(UserTopic::Signal), Vocab::Type::Chat, Vocab::Action::SendGroup,
                          {{QStringLiteral("roomid"), Room},
                           {QStringLiteral("self"), false},
                           {QStringLiteral("savetype"), 1},
                           {QStringLiteral("msg"), QString::fromUtf8(hello.toJson())}}));
    // Two messages are due: the teacher's own, passed on, and the student's answer to it. The
    // checks below rely on that order, taking the first as the relayed one and the last as the
    // answer.
    QVERIFY(assistant->waitFor(assistant->topic(UserTopic::Signal), Vocab::Type::Chat, Vocab::Action::ReceiveGroup, 2));
    const QList<Envelope> seen =
        assistant->received(assistant->topic(UserTopic::Signal), Vocab::Type::Chat, Vocab::Action::ReceiveGroup);
    QCOMPARE(seen.first().data.value(QLatin1String("roomid")).toString(), Room);
    // The message is a string with JSON of its own inside the data, so the type is checked before
    // it is parsed.
    QVERIFY(seen.first().data.value(QLatin1String("msg")).isString());
    const Sdk::Msg relayed = Sdk::Msg::fromJson(seen.first().data.value(QLatin1String("msg")).toString());
    QCOMPARE(relayed.sender(), teacher->userId());
    QCOMPARE(relayed.content(), QStringLiteral("hello"));
    QVERIFY(relayed.createTime() > 0);
    const Sdk::Msg reply = Sdk::Msg::fromJson(seen.last().data.value(QLatin1String("msg")).toString());
    QCOMPARE(reply.sender(), QStringLiteral("student-1"));
    // The answer quotes the text it replies to, which ties it to this message.
    QVERIFY(reply.content().contains(QStringLiteral("hello")));
    // The sender hears only the answer, not its own message.
    QVERIFY(teacher->waitFor(teacher->topic(UserTopic::Signal), Vocab::Type::Chat, Vocab::Action::ReceiveGroup));
    QCOMPARE(Sdk::Msg::fromJson(teacher->last(teacher->topic(UserTopic::Signal), Vocab::Type::Chat,
                                              Vocab::Action::ReceiveGroup)
                                    .data.value(QLatin1String("msg"))
                                    .toString())
                 .sender(),
             QStringLiteral("student-1"));

    // Privately: to a participant it is relayed, to a student answered.
    for (const QString &to : {assistant->userId(), QStringLiteral("student-2")}) {
        // The text names its receiver, so the check below can tell the assistant's note from the
        // one meant for the student.
        Sdk::Msg note(teacher->userId(), to, 0, QStringLiteral("a word with ") + to);
        // Both notes leave on the teacher's own signal topic. Who gets them is decided by the
        // receiver inside the message, not by the topic.
        QVERIFY(teacher->send(teacher->topic(UserTopic::Signal), Vocab::Type::Chat, Vocab::Action::SendUser,
                              {{QStringLiteral("roomid"), Room},
                               {QStringLiteral("self"), false},
                               {QStringLiteral("savetype"), 2},
                               {QStringLiteral("msg"), QString::fromUtf8(note.toJson())}}));
    }
    QVERIFY(assistant->waitFor(assistant->topic(UserTopic::Signal), Vocab::Type::Chat, Vocab::Action::ReceiveUser));
    QCOMPARE(Sdk::Msg::fromJson(assistant->last(assistant->topic(UserTopic::Signal), Vocab::Type::Chat,
                                                 Vocab::Action::ReceiveUser)
                                    .data.value(QLatin1String("msg"))
                                    .toString())
                 .content(),
             QStringLiteral("a word with a-chat"));
    QVERIFY(teacher->waitFor(teacher->topic(UserTopic::Signal), Vocab::Type::Chat, Vocab::Action::ReceiveUser));
    const Sdk::Msg answer = Sdk::Msg::fromJson(
        teacher->last(teacher->topic(UserTopic::Signal), Vocab::Type::Chat, Vocab::Action::ReceiveUser)
            .data.value(QLatin1String("msg"))
            .toString());
    // The answer turns the direction round: student-2 was the receiver of the note and is now the
    // sender, with the teacher as receiver.
    QCOMPARE(answer.sender(), QStringLiteral("student-2"));
    QCOMPARE(answer.receiver(), teacher->userId());
}

void TestE2eSimulator::answersChatHistories()
{
    startSimulator();
    auto teacher = joinedConsole(QStringLiteral("t-history"));
    QVERIFY(teacher);
    const QString signal = teacher->topic(UserTopic::Signal);
    // A student answers each of these, so the room's history holds four messages: "one", its
    // answer, "two" and its answer.
    for (const QString &text : {QStringLiteral("one"), QStringLiteral("two")}) {
        Sdk::Msg msg(teacher->userId(), Room, 0, text);
        QVERIFY(teacher->send(signal, Vocab::Type::Chat, Vocab::Action::SendGroup,
                              {{QStringLiteral("roomid"), Room}, {QStringLiteral("msg"), QString::fromUtf8(msg.toJson())}}));
    }
    Sdk::Msg note(teacher->userId(), QStringLiteral("student-1"), 0, QStringLiteral("private"));
    QVERIFY(teacher->send(signal, Vocab::Type::Chat, Vocab::Action::SendUser,
                          {{QStringLiteral("roomid"), Room}, {QStringLiteral("msg"), QString::fromUtf8(note.toJson())}}));
    // The private note was sent last, so its answer shows that the device has dealt with the
    // earlier messages too and that the histories are complete.
    QVERIFY(teacher->waitFor(signal, Vocab::Type::Chat, Vocab::Action::ReceiveUser));

    // The zeros for type and times do not narrow the result. The limit of 3 does, being one less
    // than the four messages stored.
    QVERIFY(teacher->send(signal, Vocab::Type::Chat, Vocab::Action::AskGroupHistory,
                          {{QStringLiteral("roomid"), Room},
                           {QStringLiteral("type"), 0},
                           {QStringLiteral("starttime"), 0},
                           {QStringLiteral("endtime"), 0},
                           {QStringLiteral("maxnum"), 3},
                           {QStringLiteral("msgid"), QStringLiteral("cursor-1")}}));
    QVERIFY(teacher->waitFor(signal, Vocab::Type::Chat, Vocab::Action::AckGroupHistory));
    const QJsonObject group = teacher->last(signal, Vocab::Type::Chat, Vocab::Action::AckGroupHistory).data;
    // The fallback of -1 makes a missing code fail, where a plain toInt() would give 0 and pass.
    QCOMPARE(group.value(QLatin1String("code")).toInt(-1), 0);
    QCOMPARE(group.value(QLatin1String("roomid")).toString(), Room);
    // The cursor from the request comes back unchanged, so a console can match the answer to its
    // question.
    QCOMPARE(group.value(QLatin1String("msgid")).toString(), QStringLiteral("cursor-1"));
    QCOMPARE(group.value(QLatin1String("count")).toInt(), 3);
    const QJsonArray msgs = group.value(QLatin1String("msg")).toArray();
    QCOMPARE(msgs.size(), 3); // the newest three of four: "one" is left out
    QVERIFY(msgs.at(0).isString());
    // The messages run from old to new. With "one" cut off, index 0 is the answer to it and index
    // 1 is "two".
    QCOMPARE(Sdk::Msg::fromJson(msgs.at(1).toString()).content(), QStringLiteral("two"));

    // Sent without start and end times, which the device has to accept as well. The uuid says
    // whose private conversation is wanted.
    QVERIFY(teacher->send(signal, Vocab::Type::Chat, Vocab::Action::AskUserHistory,
                          {{QStringLiteral("roomid"), Room},
                           {QStringLiteral("uuid"), teacher->userId()},
                           {QStringLiteral("type"), 0},
                           {QStringLiteral("maxnum"), 20}}));
    QVERIFY(teacher->waitFor(signal, Vocab::Type::Chat, Vocab::Action::AckUserHistory));
    const QJsonObject user = teacher->last(signal, Vocab::Type::Chat, Vocab::Action::AckUserHistory).data;
    QCOMPARE(user.value(QLatin1String("uuid")).toString(), teacher->userId());
    const QJsonArray conversation = user.value(QLatin1String("msg")).toArray();
    // The limit of 20 leaves nothing out, so a size of 2 also shows that the four room messages
    // stay out of a private history.
    QCOMPARE(conversation.size(), 2); // the note and the student's answer
    QCOMPARE(Sdk::Msg::fromJson(conversation.at(0).toString()).content(), QStringLiteral("private"));
}

void TestE2eSimulator::relaysRpcsAndKeepsTheirHistory()
{
    startSimulator();
    auto teacher = joinedConsole(QStringLiteral("t-rpc"));
    QVERIFY(teacher);
    const QString signal = teacher->topic(UserTopic::Signal);
    // The type 7 is used again in the history query and the deletion below, and all three have to
    // agree for the test to mean anything.
    Sdk::Rpc question(7, teacher->userId(), QStringLiteral("student-3"));
    question.append(QStringLiteral("question"), QStringLiteral("2+2"));
    QVERIFY(teacher->send(signal, Vocab::Type::Rpc, Vocab::Action::SendUser,
                          {{QStringLiteral("roomid"), Room},
                           {QStringLiteral("binary"), false},
                           {QStringLiteral("self"), false},
                           {QStringLiteral("savetype"), 2},
                           {QStringLiteral("msgid"), QString()},
                           {QStringLiteral("rpc"), QString::fromUtf8(question.toJson())}}));
    QVERIFY(teacher->waitFor(signal, Vocab::Type::Rpc, Vocab::Action::ReceiveUser));
    const QJsonObject data = teacher->last(signal, Vocab::Type::Rpc, Vocab::Action::ReceiveUser).data;
    QVERIFY(data.value(QLatin1String("rpc")).isString());
    const Sdk::Rpc answer = Sdk::Rpc::fromJson(data.value(QLatin1String("rpc")).toString());
    // The student sends the same type and values back with sender and receiver exchanged, so the
    // answer can be checked against the question member by member.
    QCOMPARE(answer.type(), 7);
    QCOMPARE(answer.sender(), QStringLiteral("student-3"));
    QCOMPARE(answer.receiver(), teacher->userId());
    QCOMPARE(answer.value(QStringLiteral("question")).toString(), QStringLiteral("2+2"));
    // The test gives its question no id, whereas the answer must arrive with one.
    QVERIFY(!answer.id().isEmpty());

    // The same query is sent before and after the deletion, so a different result can come from
    // nothing but the deletion.
    const QJsonObject query{{QStringLiteral("roomid"), Room},
                            {QStringLiteral("uuid"), teacher->userId()},
                            {QStringLiteral("type"), 7},
                            {QStringLiteral("maxnum"), 10}};
    QVERIFY(teacher->send(signal, Vocab::Type::Rpc, Vocab::Action::AskUserHistory, query));
    QVERIFY(teacher->waitFor(signal, Vocab::Type::Rpc, Vocab::Action::AckUserHistory));
    const QJsonArray stored = teacher->last(signal, Vocab::Type::Rpc, Vocab::Action::AckUserHistory)
                                  .data.value(QLatin1String("rpc"))
                                  .toArray();
    // The question and the student's answer are both kept. The limit of 10 is well above that and
    // cuts nothing.
    QCOMPARE(stored.size(), 2);
    QVERIFY(stored.at(0).isString());
    // The older entry comes first, which makes the teacher's question the one at index 0.
    QCOMPARE(Sdk::Rpc::fromJson(stored.at(0).toString()).sender(), teacher->userId());

    // Deleting the type empties the history.
    QVERIFY(teacher->send(signal, Vocab::Type::Rpc, Vocab::Action::DelUser,
                          {{QStringLiteral("roomid"), Room},
                           {QStringLiteral("type"), 7},
                           {QStringLiteral("deleteway"), 1},
                           {QStringLiteral("deletetype"), 2},
                           {QStringLiteral("starttime"), 0},
                           {QStringLiteral("endtime"), 0}}));
    // No answer to the deletion is awaited. The query follows on the same topic from the same
    // client, so the device receives it after the deletion.
    QVERIFY(teacher->send(signal, Vocab::Type::Rpc, Vocab::Action::AskUserHistory, query));
    // The answer to the first query is still stored, so waiting for one would return at once and
    // the old list of two would be read again.
    QVERIFY(teacher->waitFor(signal, Vocab::Type::Rpc, Vocab::Action::AckUserHistory, 2));
    QCOMPARE(teacher->last(signal, Vocab::Type::Rpc, Vocab::Action::AckUserHistory)
                 .data.value(QLatin1String("rpc"))
                 .toArray()
                 .size(),
             0);
}

void TestE2eSimulator::turnsBoardDataIntoPaint()
{
    startSimulator();
    auto teacher = joinedConsole(QStringLiteral("t-board"));
    auto assistant = joinedConsole(QStringLiteral("a-board"));
    QVERIFY(teacher && assistant);
    BoardRecord board;
    board.roomId = Room;
    board.type = 3;
    // The length is given because the text has a zero byte inside: 4 bytes for "line", 1 for the
    // zero and 9 for "with zero" make 14. Without it QByteArray would stop after "line".
    board.data = QByteArray("line\0with zero", 14);
    board.binary = true;
    board.self = false;
    QVERIFY(teacher->sendRaw(teacher->topic(UserTopic::BoardOut), board.toBytes()));

    QVERIFY(assistant->peer().waitForMessage(assistant->topic(UserTopic::BoardIn), 10000));
    // The paint record differs from the board record: it names the author, whom the device must
    // add, and carries a time.
    const PaintRecord paint = PaintRecord::fromBytes(assistant->peer().payloads(assistant->topic(UserTopic::BoardIn)).first());
    QCOMPARE(paint.sender, teacher->userId());
    QCOMPARE(paint.type, 3);
    // Compares all 14 bytes, so data cut off at the zero byte would be caught.
    QCOMPARE(paint.data, board.data);
    QVERIFY(paint.timestamp > 0);

    // Without the self flag the author is not sent its own stroke; with it,
    // it is. A stroke of its own from the first round would have come
    // before the second one, so the first the author gets is the second.
    board.self = true;
    board.data = "second stroke";
    QVERIFY(teacher->sendRaw(teacher->topic(UserTopic::BoardOut), board.toBytes()));
    QVERIFY(teacher->peer().waitForMessage(teacher->topic(UserTopic::BoardIn), 10000));
    // Reads the first stroke the author ever got. Were it the one with the zero byte, the device
    // would have ignored the cleared self flag.
    QCOMPARE(PaintRecord::fromBytes(teacher->peer().payloads(teacher->topic(UserTopic::BoardIn)).first()).data,
             board.data);
    // The self flag concerns the author alone; the assistant gets both strokes, hence the total of
    // 2.
    QVERIFY(assistant->peer().waitForMessage(assistant->topic(UserTopic::BoardIn), 10000, 2));
}

void TestE2eSimulator::updatesTheRoster()
{
    startSimulator();
    auto teacher = joinedConsole(QStringLiteral("t-update"));
    QVERIFY(teacher);
    // Keeps the id of an existing student and changes the name, as the device finds the entry to
    // update by its id.
    Sdk::User student(QStringLiteral("student-2"), 0, QStringLiteral("Chloe R."), true, true, false, false, false,
                      true, false);
    const QString status = teacher->topic(UserTopic::Status);
    QVERIFY(teacher->send(status, Vocab::Type::User, Vocab::Action::AskUpdate,
                          {{QStringLiteral("roomid"), Room}, {QStringLiteral("user"), student.toJson()}}));
    QVERIFY(teacher->waitFor(status, Vocab::Type::User, Vocab::Action::AckUpdate));
    const QJsonObject data = teacher->last(status, Vocab::Type::User, Vocab::Action::AckUpdate).data;
    QCOMPARE(data.value(QLatin1String("roomid")).toString(), Room);
    const Sdk::User updated = Sdk::User::fromJson(data.value(QLatin1String("user")).toString());
    QCOMPARE(updated.userName(), QStringLiteral("Chloe R."));
    QVERIFY(updated.hand());
    // Looks into the device itself, since the answer alone could be a mere echo of the request.
    QCOMPARE(m_simulator->roster().student(QStringLiteral("student-2")).userName(), QStringLiteral("Chloe R."));
}

void TestE2eSimulator::followsParticipantsComingAndGoing()
{
    DeviceSimulatorOptions options;
    // A single student keeps the counts easy to follow: 2 with the teacher, 3 with the assistant,
    // 2 again after it leaves, and 3 once Zoe arrives.
    options.students = 1;
    startSimulator(options);
    auto teacher = joinedConsole(QStringLiteral("t-come"));
    QVERIFY(teacher);
    const QString status = teacher->topic(UserTopic::Status);

    auto assistant = joinedConsole(QStringLiteral("a-come"));
    QVERIFY(assistant);
    // The newcomer's list holds everyone else; the others hear of it.
    QCOMPARE(names(assistant->last(assistant->topic(UserTopic::Status), Vocab::Type::User, Vocab::Action::List)
                       .data.value(QLatin1String("user"))
                       .toArray()),
             (QStringList{teacher->userId(), QStringLiteral("student-1")}));
    // The teacher's own join from entering the class is stored as the first, so the assistant's is
    // the second. Waiting for one would return at once.
    QVERIFY(teacher->waitFor(status, Vocab::Type::User, Vocab::Action::Join, 2));
    QCOMPARE(Sdk::User::fromJson(teacher->last(status, Vocab::Type::User, Vocab::Action::Join)
                                     .data.value(QLatin1String("user"))
                                     .toString())
                 .userId(),
             assistant->userId());

    // A console leaving with "class"/"end" leaves the others' roster.
    QSignalSpy ended(m_simulator.get(), &DeviceSimulator::classEnded);
    // Goes out on the shared class topic, where the uuid tells the device who is leaving.
    QVERIFY(assistant->send(LumoMqtt::Topics::classTopic(), Vocab::Type::Class, Vocab::Action::End,
                            {{QStringLiteral("result"), 0},
                             {QStringLiteral("uuid"), assistant->userId()},
                             {QStringLiteral("roomid"), Room},
                             {QStringLiteral("error"), QString()}}));
    QVERIFY(teacher->waitFor(status, Vocab::Type::User, Vocab::Action::Quit));
    QCOMPARE(Sdk::User::fromJson(teacher->last(status, Vocab::Type::User, Vocab::Action::Quit)
                                     .data.value(QLatin1String("user"))
                                     .toString())
                 .userId(),
             assistant->userId());
    QVERIFY(!m_simulator->roster().isParticipant(assistant->userId()));
    // The teacher is still there, so one console leaving must not end the class for the rest.
    QCOMPARE(ended.count(), 0);
    // The smaller count follows the "quit"; only once it is in are all
    // messages after clearing new ones.
    QTRY_COMPARE_WITH_TIMEOUT(teacher->roomSize(), 2, 10000);

    // A student coming in late is announced with the new count.
    teacher->peer().clearMessages();
    // Called directly on the simulator, which is possible because it runs in the test's own
    // process and thread.
    m_simulator->studentArrives(QStringLiteral("Zoe"));
    QVERIFY(teacher->waitFor(status, Vocab::Type::User, Vocab::Action::Number));
    // The teacher, student-1 and Zoe. The join was sent ahead of this number and can be read below
    // without waiting.
    QCOMPARE(teacher->roomSize(), 3);
    QCOMPARE(Sdk::User::fromJson(teacher->last(status, Vocab::Type::User, Vocab::Action::Join)
                                     .data.value(QLatin1String("user"))
                                     .toString())
                 .userName(),
             QStringLiteral("Zoe"));
}

void TestE2eSimulator::endsTheClass_data()
{
    QTest::addColumn<bool>("byTimer");
    QTest::newRow("after the class time") << true;
    QTest::newRow("on command") << false;
}

void TestE2eSimulator::endsTheClass()
{
    QFETCH(bool, byTimer);
    DeviceSimulatorOptions options;
    options.students = 2;
    // The class ends by itself after 200 ms in the first row. With 0 it goes on until the test
    // calls endClass().
    options.endAfterMs = byTimer ? 200 : 0;
    startSimulator(options);
    // Attached before the console joins, because the 200 ms may run out while the join is still
    // being waited for.
    QSignalSpy ended(m_simulator.get(), &DeviceSimulator::classEnded);
    auto teacher = joinedConsole(QStringLiteral("t-end"));
    QVERIFY(teacher);
    if (!byTimer)
        m_simulator->endClass(QStringLiteral("fire drill"));

    // Works even if the class has ended already: the peer keeps its messages, and this looks
    // through the stored ones too.
    QVERIFY(teacher->waitFor(LumoMqtt::Topics::classTopic(), Vocab::Type::Class, Vocab::Action::End));
    const QJsonObject end = teacher->last(LumoMqtt::Topics::classTopic(), Vocab::Type::Class, Vocab::Action::End).data;
    QCOMPARE(end.value(QLatin1String("uuid")).toString(), teacher->userId());
    QCOMPARE(end.value(QLatin1String("roomid")).toString(), Room);
    QCOMPARE(end.value(QLatin1String("result")).toInt(-1), 0);
    QCOMPARE(end.value(QLatin1String("error")).toString(),
             byTimer ? QStringLiteral("the class time is over") : QStringLiteral("fire drill"));
    // The students left the console's roster first.
    QCOMPARE(teacher->received(teacher->topic(UserTopic::Status), Vocab::Type::User, Vocab::Action::Quit).size(), 2);
    // The signal and the message reach the test by different ways, so the message being here does
    // not mean that the signal has been emitted.
    QVERIFY(waitForEmissions(ended));
    QVERIFY(!m_simulator->roster().inSession());
}

void TestE2eSimulator::studentSendsAnRpcToTheRoom()
{
    startSimulator();
    auto teacher = joinedConsole(QStringLiteral("t-hand"));
    QVERIFY(teacher);
    const QString signal = teacher->topic(UserTopic::Signal);

    // The caller does not choose the student, which is why the sender is checked below by its
    // "student-" prefix alone.
    m_simulator->studentSendsRpc(9, {{QStringLiteral("hand"), true}});

    QVERIFY(teacher->waitFor(signal, Vocab::Type::Rpc, Vocab::Action::ReceiveGroup));
    const QJsonObject data = teacher->last(signal, Vocab::Type::Rpc, Vocab::Action::ReceiveGroup).data;
    QCOMPARE(data.value(QLatin1String("roomid")).toString(), Room);
    const Sdk::Rpc rpc = Sdk::Rpc::fromJson(data.value(QLatin1String("rpc")).toString());
    QCOMPARE(rpc.type(), 9);
    QVERIFY(rpc.sender().startsWith(QStringLiteral("student-")));
    // For a message to everyone the room stands in the receiver's place, where a private one has a
    // user id.
    QCOMPARE(rpc.receiver(), Room);
    QCOMPARE(rpc.value(QStringLiteral("hand")).toBool(), true);
    // Just the room is set and the other members keep their defaults, so the query is not narrowed
    // further by the test.
    HistoryQuery stored;
    stored.roomId = Room;
    // What a student sends is kept in the room's history as well as sent out, and exactly once.
    QCOMPARE(m_simulator->store().groupRpcs(stored).size(), 1);
}

void TestE2eSimulator::carriesCommandsBothWays()
{
    startSimulator();
    auto teacher = joinedConsole(QStringLiteral("t-cmd"));
    QVERIFY(teacher);
    // The signal's arguments are read by position below: the user id, the type and the action.
    QSignalSpy commands(m_simulator.get(), &DeviceSimulator::commandReceived);
    // Types and actions of commands are plain strings here, not taken from the shared vocabulary,
    // and the device passes them on as they are.
    QVERIFY(teacher->send(teacher->topic(UserTopic::Command), QStringLiteral("record"), QStringLiteral("start"),
                          {{QStringLiteral("roomid"), Room}}));
    QVERIFY(waitForEmissions(commands));
    QCOMPARE(commands.first().at(0).toString(), teacher->userId());
    QCOMPARE(commands.first().at(1).toString(), QStringLiteral("record"));
    QCOMPARE(commands.first().at(2).toString(), QStringLiteral("start"));

    m_simulator->sendCommand(QStringLiteral("layout"), QStringLiteral("start"),
                             {{QStringLiteral("grid"), 4}});
    // The console hears its own "record" command back on this topic as the first message, so the
    // device's command is the second.
    QVERIFY(teacher->peer().waitForMessage(teacher->topic(UserTopic::Command), 10000, 2));
    // received() looks for the device as the source, so the console's own command cannot be picked
    // up here.
    const Envelope command = teacher->last(teacher->topic(UserTopic::Command), QLatin1String("layout"),
                                           QLatin1String("start"));
    // The test passed in just the grid; the device adds the room itself.
    QCOMPARE(command.data.value(QLatin1String("roomid")).toString(), Room);
    QCOMPARE(command.data.value(QLatin1String("grid")).toInt(), 4);
    // The device's own command, heard back on the topic, is not taken as
    // one from the console: the console's next command is the second.
    QVERIFY(teacher->send(teacher->topic(UserTopic::Command), QStringLiteral("record"), QStringLiteral("stop"),
                          {{QStringLiteral("roomid"), Room}}));
    QVERIFY(waitForEmissions(commands, 2));
    // The wait above is met by two or more. Had the device taken its own "layout" as a console's
    // command, the count would be 3.
    QCOMPARE(commands.count(), 2);
    QCOMPARE(commands.last().at(2).toString(), QStringLiteral("stop"));
}

#else

class TestE2eSimulator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Takes the place of the real class when the simulator is not built, so that the test still
    // compiles and reports a skip instead of vanishing from the run.
    void initTestCase() { QSKIP("the tools are not built (LUMO_BUILD_TOOLS is off)"); }
};

#endif

// Both variants of the class share one name, so this line serves either. It sets up a
// QCoreApplication, whose event loop the simulator and the MQTT clients need, and works without a
// display.
QTEST_GUILESS_MAIN(TestE2eSimulator)
#include "tst_e2e_simulator.moc"
