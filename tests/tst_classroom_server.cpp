// lumo-server: one command starts a private broker and the classroom
// service with generated configurations; engines hold a lesson through it,
// its ACL keeps a bare client from other engines' topics, SIGTERM stops both
// children, and what was stored is there after a new start.

#include "mqttpeer.h"
#include "tst_engine_classroom.h"

#include "../tools/common/mosquittolaunch.h"

#include <wirerecords.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestClassroomServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void lessonThroughOneCommand();
    void storedMessagesOutliveARestart();

private:
    bool startServer();
    bool stopServer();
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(m_port); }

    QTemporaryDir m_data;
    QProcess m_server;
    int m_port = 0;
    std::string m_storedId;
};

void TestClassroomServer::initTestCase()
{
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    m_port = MosquittoLaunch::freeLoopbackPort();
    QVERIFY(m_port > 0);
}

bool TestClassroomServer::startServer()
{
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start(QStringLiteral(LUMO_SERVER_PATH),
                   {QStringLiteral("--data"), m_data.path(), QStringLiteral("--port"), QString::number(m_port)});
    QByteArray output;
    const QDeadlineTimer deadline(15000);
    while (!output.contains("lumo-server ready")) {
        if (deadline.hasExpired() || !m_server.waitForReadyRead(int(deadline.remainingTime()))) {
            qWarning() << output + m_server.readAll();
            return false;
        }
        output += m_server.readAll();
    }
    return output.contains(QByteArray("mqtt://127.0.0.1:") + QByteArray::number(m_port));
}

bool TestClassroomServer::stopServer()
{
    m_server.terminate();
    return m_server.waitForFinished(15000) && m_server.exitStatus() == QProcess::NormalExit
        && m_server.exitCode() == 0;
}

void TestClassroomServer::lessonThroughOneCommand()
{
    QVERIFY(startServer());
    NetConsole teacher(url());
    NetConsole student(url());
    QVERIFY(!teacher.logIn("mira").loginId.empty());
    QVERIFY(!student.logIn("noah").loginId.empty());
    QVERIFY(teacher.join("room-m"));
    QVERIFY(student.join("room-m"));
    teacher.engine->sendGroupChatMsg("room-m", rtc::CHAT_TYPE_TEXT, "welcome", rtc::MSG_GROUP_SAVE_ALWAYS,
                                     m_storedId, false);
    QVERIFY(student.recorder.waitFor("onGroupChatMsg"));
    QCOMPARE(student.recorder.events("onGroupChatMsg").at(0).arg<rtc::MsgInfo>(1).content, std::string("welcome"));

    // A bare client reads nothing of the engines' traffic and cannot
    // speak for the service.
    MqttPeer spy;
    QVERIFY(spy.connectToBroker(QStringLiteral("127.0.0.1"), m_port));
    QVERIFY(spy.subscribe(QStringLiteral("lumo/v1/client/#")));
    QVERIFY(spy.subscribe(QStringLiteral("lumo/v1/service/#")));
    QVERIFY(spy.publish(QStringLiteral("lumo/v1/client/anyone"), "forged", 1));
    teacher.engine->sendGroupChatMsg("room-m", rtc::CHAT_TYPE_TEXT, "again", rtc::MSG_GROUP_SAVE_NONE, m_storedId,
                                     false);
    QVERIFY(student.recorder.waitFor("onGroupChatMsg", 2));
    rtc::net::flush(student.engine.get(), 5000);
    QCOMPARE(spy.messages().size(), 0);

    teacher.drop();
    student.drop();
    QVERIFY(stopServer());
    // Both children are gone: nothing listens on the port any more.
    QVERIFY(!MosquittoLaunch::acceptsConnections(m_port));
}

void TestClassroomServer::storedMessagesOutliveARestart()
{
    QVERIFY(startServer());
    NetConsole teacher(url());
    QVERIFY(!teacher.logIn("mira").loginId.empty());
    QVERIFY(teacher.join("room-m"));
    std::string cursor;
    teacher.engine->getSaveGroupChatMsg("room-m", rtc::CHAT_TYPE_TEXT, 0, 0, 10, 0, cursor);
    QVERIFY(teacher.recorder.waitFor("onGroupChatSaveCallback"));
    const auto page = teacher.recorder.events("onGroupChatSaveCallback").at(0).arg<rtc::SaveMsgRespond>(0);
    QCOMPARE(page.count, 1);
    QCOMPARE(page.msgs.front().content, std::string("welcome"));
    teacher.drop();
    QVERIFY(stopServer());
}

QTEST_GUILESS_MAIN(TestClassroomServer)
#include "tst_classroom_server.moc"
