// The example access control of the device broker (examples/broker/lumo.acl,
// with the settings of examples/broker/lumo.conf) on a broker with accounts
// for the device, a teacher and a student. On the same broker without it,
// the student's account ends the class, adds to the roster, answers as the
// device and takes over the teacher's connection by its client id; with it,
// none of that reaches anyone, while the teacher's lesson runs as before.

#include "allsignals.h"
#include "devicelesson.h"
#include "devicescript.h"
#include "mosquittobroker.h"
#include "mqttpeer.h"

#include <loginsession.h>
#include <mqttsecurity.h>
#include <mqttsession.h>
#include <mqtttopics.h>
#include <mqttvocabulary.h>
#include <msgsession.h>
#include <sdkmsg.h>
#include <sdksession.h>
#include <usersession.h>

#include <loopback/loopbackcontrol.h>

#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using DeviceLesson::armEnvelope;
using DeviceLesson::person;
using LumoMqtt::Topics::UserTopic;
using LumoMqtt::Topics::userTopic;

namespace {

const QString Device = QStringLiteral("lumo-device");
const QString Teacher = QStringLiteral("teacher"); // also the SDK user id
const QString Student = QStringLiteral("s1");
const QString Room = QStringLiteral("acl");
const QString CurrentRoom = QStringLiteral("acl_video");

MqttSecurity loginOf(const QString &account)
{
    MqttSecurity security;
    security.setUserName(account);
    security.setPassword(account + QStringLiteral("-secret"));
    return security;
}

QByteArray classEnd()
{
    return armEnvelope(LumoMqtt::Type::Class, LumoMqtt::Action::End,
                       {{"result", 0}, {"roomid", CurrentRoom}, {"error", ""}, {"uuid", Teacher}});
}

QByteArray userJoin(const QString &id)
{
    return armEnvelope(LumoMqtt::Type::User, LumoMqtt::Action::Join,
                       {{"roomid", CurrentRoom}, {"user", person(id).toJson()}});
}

QByteArray chat(const QString &text)
{
    return armEnvelope(LumoMqtt::Type::Chat, LumoMqtt::Action::ReceiveGroup,
                       {{"roomid", CurrentRoom}, {"msg", QString::fromUtf8(Sdk::Msg(Device, "", 1, text).toJson())}});
}

// The settings of the example configuration, with the test's files for the
// example's paths; the listener is the test broker's own.
QStringList exampleSettings(const QString &passwords, const QString &acl)
{
    QFile file(QFINDTESTDATA("../examples/broker/lumo.conf"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList settings;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1String("listener ")))
            continue;
        if (line.startsWith(QLatin1String("password_file ")))
            settings << QStringLiteral("password_file ") + passwords;
        else if (line.startsWith(QLatin1String("acl_file ")))
            settings << QStringLiteral("acl_file ") + acl;
        else
            settings << line;
    }
    return settings;
}

} // namespace

class TestFaultAcl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void studentReachesOthersOnlyWithoutAcl_data();
    void studentReachesOthersOnlyWithoutAcl();
    void lessonRunsUnderAcl();
    void studentTakesNoOtherConnection();

private:
    // Whether what the student publishes on topic reaches reader on broker.
    bool studentReaches(MosquittoBroker &broker, const QString &topic, const QByteArray &payload,
                        const QString &reader, bool *reached);

    QTemporaryDir m_dir;
    MosquittoBroker *m_open = nullptr;
    MosquittoBroker *m_guarded = nullptr;
};

void TestFaultAcl::initTestCase()
{
    if (MosquittoBroker::executable().isEmpty() || MosquittoBroker::passwordToolExecutable().isEmpty())
        QSKIP("mosquitto is not installed");
    // The broker may run as another user: it reads its files from here.
    QVERIFY(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                    | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                    | QFile::ExeOther));
    const QString passwords = m_dir.filePath(QStringLiteral("lumo.passwd"));
    QString error;
    QList<QPair<QString, QString>> accounts;
    for (const QString &account : { Device, Teacher, Student })
        accounts.append({ account, loginOf(account).password() });
    QVERIFY2(MosquittoBroker::writePasswordFile(passwords, accounts, &error), qPrintable(error));
    const QString acl = m_dir.filePath(QStringLiteral("lumo.acl"));
    QVERIFY(QFile::copy(QFINDTESTDATA("../examples/broker/lumo.acl"), acl));
    QVERIFY(QFile::setPermissions(acl, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    const QStringList locked { QStringLiteral("allow_anonymous false"), QStringLiteral("password_file ") + passwords };
    m_open = new MosquittoBroker(locked);
    const QStringList example = exampleSettings(passwords, acl);
    QVERIFY(example.contains(QStringLiteral("acl_file ") + acl));
    m_guarded = new MosquittoBroker(example);
    QVERIFY2(m_open->start(), qPrintable(m_open->errorString()));
    QVERIFY2(m_guarded->start(), qPrintable(m_guarded->errorString()));
}

void TestFaultAcl::cleanupTestCase()
{
    MqttSession::getInstance()->disconnectMqtt();
    delete m_open;
    delete m_guarded;
}

bool TestFaultAcl::studentReaches(MosquittoBroker &broker, const QString &topic, const QByteArray &payload,
                                  const QString &reader, bool *reached)
{
    MqttPeer listener;
    MqttPeer student;
    MqttPeer device;
    listener.setSecurity(loginOf(reader));
    student.setSecurity(loginOf(Student));
    device.setSecurity(loginOf(Device));
    // One connection per account: a second one of the device's would drop
    // the listener's under the account-named client ids.
    MqttPeer &fencer = reader == Device ? listener : device;
    if (!listener.connectToBroker(broker.host(), broker.port()) || !listener.subscribe(topic)
        || !student.connectToBroker(broker.host(), broker.port())
        || (&fencer == &device && !device.connectToBroker(broker.host(), broker.port())))
        return false;
    // The broker acknowledges a publication it refuses as one it takes.
    if (!student.publish(topic, payload, 1))
        return false;
    // The broker handles publications in order: once the device's fence is
    // in, the student's message would be too.
    const QByteArray fence = "fence";
    if (!fencer.publish(topic, fence, 1)
        || !QTest::qWaitFor([&] { return listener.payloads(topic).contains(fence); }, 10000))
        return false;
    *reached = listener.payloads(topic).contains(payload);
    return true;
}

void TestFaultAcl::studentReachesOthersOnlyWithoutAcl_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("reader");
    QTest::addColumn<bool>("reachesUnderAcl");

    QTest::newRow("ends the class") << LumoMqtt::Topics::classTopic() << classEnd() << Teacher << false;
    QTest::newRow("answers a detection")
        << LumoMqtt::Topics::detection()
        << armEnvelope(LumoMqtt::Type::Detect, LumoMqtt::Action::Ack, {{"status", 1}, {"uuid", Student}})
        << Teacher << false;
    QTest::newRow("spoofs a join") << userTopic(UserTopic::Status, Teacher) << userJoin(QStringLiteral("ghost"))
                                   << Teacher << false;
    QTest::newRow("chats as the device") << userTopic(UserTopic::Signal, Teacher) << chat(QStringLiteral("forged"))
                                         << Teacher << false;
    QTest::newRow("commands the teacher") << userTopic(UserTopic::Command, Teacher)
                                          << armEnvelope(QStringLiteral("page"), QStringLiteral("turn"),
                                                         {{"roomid", CurrentRoom}})
                                          << Teacher << false;
    QTest::newRow("draws on the teacher's board") << userTopic(UserTopic::BoardIn, Teacher) << QByteArray("stroke")
                                                  << Teacher << false;
    // Its own traffic still goes to the device.
    QTest::newRow("chats on its own topic") << userTopic(UserTopic::Signal, Student) << QByteArray("own chat")
                                            << Device << true;
}

void TestFaultAcl::studentReachesOthersOnlyWithoutAcl()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QString, reader);
    QFETCH(bool, reachesUnderAcl);
    bool reached = false;
    QVERIFY(studentReaches(*m_open, topic, payload, reader, &reached));
    QVERIFY(reached);
    QVERIFY(studentReaches(*m_guarded, topic, payload, reader, &reached));
    QCOMPARE(reached, reachesUnderAcl);
}

void TestFaultAcl::lessonRunsUnderAcl()
{
    DeviceScript device;
    device.peer().setSecurity(loginOf(Device));
    QVERIFY(device.start(m_guarded->host(), m_guarded->port()));
    QVERIFY(device.peer().subscribe(userTopic(UserTopic::Signal, Teacher)));
    MqttPeer student;
    student.setSecurity(loginOf(Student));
    QVERIFY(student.connectToBroker(m_guarded->host(), m_guarded->port()));

    SdkSession::initSdk(QString(), 0);
    rtc::loopback::setMode(rtc::loopback::Mode::Test);
    SdkSession *settings = SdkSession::getInstance();
    settings->setUseArm(true);
    settings->setMqttPort(m_guarded->port());
    settings->setMqttSecurity(loginOf(Teacher));
    QVERIFY(DeviceLesson::joinAsTeacher(Teacher, Room, m_guarded->host()));

    AllSignals login(LoginSession::getInstance());
    AllSignals users(UserSession::getInstance());
    QSignalSpy chats(MsgSession::getInstance(), &MsgSession::roomChatMsg);
    QVERIFY(student.publish(LumoMqtt::Topics::classTopic(), classEnd(), 1));
    QVERIFY(student.publish(userTopic(UserTopic::Status, Teacher), userJoin(QStringLiteral("ghost")), 1));
    QVERIFY(student.publish(userTopic(UserTopic::Signal, Teacher), chat(QStringLiteral("forged")), 1));
    QVERIFY(device.peer().publish(userTopic(UserTopic::Signal, Teacher), chat(QStringLiteral("genuine")), 1));
    QTRY_COMPARE_WITH_TIMEOUT(chats.count(), 1, 10000);
    QCOMPARE(chats.first().at(1).value<Sdk::Msg>().content(), QStringLiteral("genuine"));
    QCOMPARE(login.total() + users.total(), 0);
    QCOMPARE(LoginSession::getInstance()->roomId(), CurrentRoom);

    // The teacher's own sends reach the device.
    Sdk::Msg msg(Teacher, QString(), 1, QStringLiteral("to the class"));
    QCOMPARE(MsgSession::getInstance()->sendGroupChatMsg(CurrentRoom, msg, false, 0), 0);
    const QString teacherSignal = userTopic(UserTopic::Signal, Teacher);
    QTRY_VERIFY_WITH_TIMEOUT(!device.peer().payloads(teacherSignal).isEmpty()
                                 && device.peer().payloads(teacherSignal).last().contains("to the class"),
                             10000);
    // Ending the class is still the teacher's.
    QCOMPARE(LoginSession::getInstance()->leaveRoom(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(device.count(LumoMqtt::Topics::classTopic(), LumoMqtt::Type::Class,
                                           LumoMqtt::Action::End),
                              1, 10000);
}

// A student who knows the client id of the teacher's console connects with
// it: without the example's settings the broker drops the teacher's
// connection for the student's, with them the id is the student's account
// name and the teacher stays.
void TestFaultAcl::studentTakesNoOtherConnection()
{
    const QString consoleId = QStringLiteral("teacher-console");
    for (MosquittoBroker *broker : { m_open, m_guarded }) {
        MqttPeer teacher;
        teacher.setSecurity(loginOf(Teacher));
        teacher.setClientId(consoleId);
        QVERIFY(teacher.connectToBroker(broker->host(), broker->port()));
        MqttPeer student;
        student.setSecurity(loginOf(Student));
        student.setClientId(consoleId);
        QVERIFY(student.connectToBroker(broker->host(), broker->port()));
        if (broker == m_open) {
            QTRY_VERIFY_WITH_TIMEOUT(!teacher.isConnected(), 10000);
            continue;
        }
        // Still connected once the broker has handled a round trip of the
        // teacher's after the student's connection.
        QVERIFY(teacher.subscribe(userTopic(UserTopic::Signal, Teacher)));
        QVERIFY(teacher.publish(userTopic(UserTopic::Signal, Teacher), "still here", 1));
        QVERIFY(teacher.waitForMessage(userTopic(UserTopic::Signal, Teacher)));
        QVERIFY(teacher.isConnected());
        QVERIFY(student.isConnected());
    }
}

QTEST_GUILESS_MAIN(TestFaultAcl)
#include "tst_fault_acl.moc"
