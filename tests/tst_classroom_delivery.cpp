// How lumo-classroomd delivers a stored message: the receivers get it as soon
// as its insert holds, the sender's acknowledgement follows the commit, and
// a message id used twice is refused and reaches nobody a second time.

#include "mqttpeer.h"
#include "tst_engine_classroom.h"

#include <wirerecords.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// One receiver goes through the engine and one sender writes raw requests to the broker, so the
// test sees both the engine's callbacks and the exact answers on the wire.
class TestClassroomDelivery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void storedMessageReachesItsReceiversOnce();

private:
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(m_broker.port()); }

    // Declared before m_service, so it is destroyed after it: members go in reverse order, and the
    // service does not outlive its broker.
    MosquittoBroker m_broker{QStringList{QStringLiteral("set_tcp_nodelay true")}};
    ClassroomdProcess m_service;
};

void TestClassroomDelivery::initTestCase()
{
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
    QVERIFY2(m_service.start(m_broker.host(), m_broker.port()), qPrintable(m_service.errorString()));
}

void TestClassroomDelivery::cleanupTestCase()
{
    QVERIFY(m_service.terminate());
}

void TestClassroomDelivery::storedMessageReachesItsReceiversOnce()
{
    // The reader is in the room before anything is sent, so the message can reach it as a live
    // delivery and not just through the stored history.
    NetConsole reader(url());
    QVERIFY(!reader.logIn("reader").loginId.empty());
    QVERIFY(reader.join("delivery-room"));

    // The sender speaks the wire itself, so that it can repeat a message id.
    MqttPeer sender;
    // Both topics are derived from this one id: requests go out on its service topic and answers
    // come back on its client topic.
    const QString clientId = QStringLiteral("delivery-sender");
    const QString answers = rtc::net::clientTopic(clientId);
    QVERIFY(sender.connectToBroker(m_broker.host(), m_broker.port()));
    // Subscribing comes before the first publish, otherwise the answer to "hello" could pass
    // before anyone listens.
    QVERIFY(sender.subscribe(answers));
    // Each "id" is the number an answer is matched by. Requests 4 and 5 share the msgId "once" but
    // differ in content, so the text that arrives later tells which of the two was kept.
    const QList<QByteArray> requests{
        R"({"v":1,"id":1,"op":"hello"})",
        R"({"v":1,"id":2,"op":"login","user":{"userId":"sender"}})",
        R"({"v":1,"id":3,"op":"join","room":{"roomId":"delivery-room"}})",
        R"({"v":1,"id":4,"op":"send","kind":"groupChat","target":"delivery-room","msgId":"once","type":0,)"
        R"("content":"first","save":1})",
        R"({"v":1,"id":5,"op":"send","kind":"groupChat","target":"delivery-room","msgId":"once","type":0,)"
        R"("content":"again","save":1})",
    };
    // The next request goes out only when i + 1 payloads have come in, for example four after
    // request 4. The repeated message id is therefore sent after the first use was answered, not
    // in a race with it.
    for (int i = 0; i < requests.size(); ++i) {
        QVERIFY(sender.publish(rtc::net::serviceTopic(clientId), requests.at(i), 1));
        QVERIFY(sender.waitForMessage(answers, 5000, i + 1));
    }
    // Finds an answer by the request number in its "re" field instead of by its position. With no
    // match it gives an empty object, whose fields then read as their defaults.
    const auto answerTo = [&](int id) {
        for (const QByteArray &payload : sender.payloads(answers)) {
            const QJsonObject answer = QJsonDocument::fromJson(payload).object();
            if (answer.value("re").toInt() == id)
                return answer;
        }
        return QJsonObject();
    };
    // The default of -1 makes a missing answer fail here, where a plain toInt() would read it as
    // 0, the success code.
    QCOMPARE(answerTo(4).value("code").toInt(-1), 0);
    QCOMPARE(answerTo(5).value("code").toInt(), -1);
    QCOMPARE(answerTo(5).value("error").toString(), QStringLiteral("duplicate message id"));

    QVERIFY(reader.recorder.waitFor("onGroupChatMsg"));
    // A ping is answered after everything the service sent before it.
    QVERIFY(sender.publish(rtc::net::serviceTopic(clientId), R"({"v":1,"id":6,"op":"ping"})", 1));
    // One payload more than the five requests had, so the sixth is awaited here.
    QVERIFY(sender.waitForMessage(answers, 5000, requests.size() + 1));
    std::string cursor;
    reader.engine->getSaveGroupChatMsg("delivery-room", rtc::CHAT_TYPE_TEXT, 0, 0, 10, 0, cursor);
    QVERIFY(reader.recorder.waitFor("onGroupChatSaveCallback"));
    const std::vector<Event> received = reader.recorder.events("onGroupChatMsg");
    // Counted only after the ping and the history query were answered, so a second delivery has
    // had time to show up. The check also keeps front() below from running on an empty list.
    QCOMPARE(received.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(received.front().arg<rtc::MsgInfo>(1).content), QStringLiteral("first"));
    // What was acknowledged is stored, once.
    const auto page = reader.recorder.events("onGroupChatSaveCallback").front().arg<rtc::SaveMsgRespond>(0);
    // The query allowed up to ten messages, so a count of 1 is not the page size cutting off a
    // second copy.
    QCOMPARE(page.count, 1);
    QCOMPARE(QString::fromStdString(page.msgs.front().msgId), QStringLiteral("once"));
}

QTEST_GUILESS_MAIN(TestClassroomDelivery)
#include "tst_classroom_delivery.moc"
