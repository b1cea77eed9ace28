// The service's store pages its history as engines ask for it: every paging
// form (time range, page size, direction, cursor) of a room and of a
// conversation gives the right messages in stamp order, and on SQLite each
// reads an index range rather than the whole table. With
// LUMO_TEST_DATABASE=postgres the same on a private PostgreSQL.

#include "classroomstore.h"
#include "postgrescluster.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using LumoClassroom::ClassroomStore;
using LumoClassroom::WireKind;

// Fills one store with a fixed set of messages, then reads it back a page at a time and compares
// the message ids. QtTest runs initTestCase() once, so the rows share the open store and only read
// from it; a row that wrote would change the pages of those after it. Each row becomes one
// HistoryQuery, which goes first to history() for the messages and then to historyPlan() for the
// way they are found. Stamps are spaced so that a message wrongly let in shows up inside an
// expected page.
class TestClassroomStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void historyPagesEveryForm_data();
    void historyPagesEveryForm();

private:
    void store(WireKind kind, const char *id, const char *sender, const char *receiver, int type, qint64 createTime);

    QTemporaryDir m_dir;
    PostgresCluster m_postgres;
    // Declared last, so destroyed first: the store goes before the server and the directory that
    // hold its database.
    std::unique_ptr<ClassroomStore> m_store;
};

// QCOMPARE returns from this helper alone, so after a failure initTestCase() carries on with the
// next message. QtTest then runs none of the rows.
void TestClassroomStore::store(WireKind kind, const char *id, const char *sender, const char *receiver, int type,
                               qint64 createTime)
{
    rtc::MsgInfo msg;
    msg.msgId = id;
    msg.sender = sender;
    msg.senderName = sender;
    msg.receiver = receiver;
    msg.type = type;
    msg.content = std::string("text of ") + id;
    msg.createTime = uint64_t(createTime);
    QCOMPARE(m_store->store(kind, msg), ClassroomStore::StoreResult::Stored);
}

void TestClassroomStore::initTestCase()
{
    QString database = m_dir.filePath(QStringLiteral("store.db"));
    // Unset or with another value, the variable leaves the SQLite file in the temporary directory.
    if (qEnvironmentVariable("LUMO_TEST_DATABASE") == QLatin1String("postgres")) {
        QVERIFY2(m_postgres.start(), qPrintable(m_postgres.errorString()));
        database = m_postgres.url();
    }
    m_store = std::make_unique<ClassroomStore>();
    QString error;
    QVERIFY2(m_store->open(database, &error), qPrintable(error));

    // Room r: g0 to g9 ten apart, g7 of another type, and g10 stored last
    // with an earlier stamp (the service's clock stepped back); beside them
    // another room's chat and another kind in the same room.
    for (int i = 0; i < 10; ++i) {
        const QByteArray id = "g" + QByteArray::number(i);
        // Stamps run from 1000 to 1090. g7, at 1070, has type 1 and so drops out of the pages
        // asked for type 0.
        store(WireKind::GroupChat, id.constData(), "teacher", "r", i == 7 ? 1 : 0, 1000 + 10 * i);
    }
    // Stamps 1001 and 1002 lie between g0 (1000) and g10 (1005), so a query that forgot the room
    // or the kind would return these two in the page that runs until 1020.
    store(WireKind::GroupChat, "other-room", "teacher", "q", 0, 1001);
    store(WireKind::GroupRpc, "other-kind", "teacher", "r", 0, 1002);
    store(WireKind::GroupChat, "g10", "teacher", "r", 0, 1005);

    // ann and bob in turn, u0 from ann; ann's chats with cat and with
    // herself, and cat's with bob.
    for (int i = 0; i < 6; ++i) {
        const QByteArray id = "u" + QByteArray::number(i);
        // Even numbers go from ann to bob and odd ones back, from u0 at 2000 to u5 at 2050, so a
        // conversation has to join both directions.
        store(WireKind::UserChat, id.constData(), i % 2 ? "bob" : "ann", i % 2 ? "ann" : "bob", 0, 2000 + 10 * i);
    }
    store(WireKind::UserChat, "ann-cat", "ann", "cat", 0, 2015);
    store(WireKind::UserChat, "cat-bob", "cat", "bob", 0, 2025);
    store(WireKind::UserChat, "s0", "ann", "ann", 0, 2035);
    store(WireKind::UserChat, "s1", "ann", "ann", 0, 2045);
}

void TestClassroomStore::historyPagesEveryForm_data()
{
    QTest::addColumn<bool>("conversation");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("type");
    // Rows write qint64(0) because QtTest wants the column's exact type, and a plain 0 is an int.
    // Zero leaves that end of the range open.
    QTest::addColumn<qint64>("startTime");
    QTest::addColumn<qint64>("endTime");
    QTest::addColumn<int>("maxNum");
    // Chooses the end the page is cut from: false keeps the newest maxNum matches, true the
    // oldest. The page reads oldest first either way.
    QTest::addColumn<bool>("newer");
    QTest::addColumn<QString>("cursor");
    QTest::addColumn<QStringList>("page"); // oldest first

    const auto ids = [](const char *text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
    // The room's order of type 0: g0 g10 g1 g2 g3 g4 g5 g6 g8 g9.
    QTest::newRow("room, newest") << false << "r" << 0 << qint64(0) << qint64(0) << 3 << false << ""
                                  << ids("g6 g8 g9");
    QTest::newRow("room, older than a cursor") << false << "r" << 0 << qint64(0) << qint64(0) << 3 << false << "g4"
                                               << ids("g1 g2 g3");
    // Two messages precede g1, so the page is shorter than maxNum.
    QTest::newRow("room, older than the stamp stepped back")
        << false << "r" << 0 << qint64(0) << qint64(0) << 3 << false << "g1" << ids("g0 g10");
    // g10 was stored last, yet g1 and g2 follow it: a cursor marks a place in stamp order, not in
    // the order of storing.
    QTest::newRow("room, newer than a cursor") << false << "r" << 0 << qint64(0) << qint64(0) << 2 << true << "g10"
                                               << ids("g1 g2");
    // Both ends are included: g1 is stamped 1010 and g4 1040.
    QTest::newRow("room, newest of a time range") << false << "r" << 0 << qint64(1010) << qint64(1040) << 100 << false
                                                  << "" << ids("g1 g2 g3 g4");
    QTest::newRow("room, oldest since a time") << false << "r" << 0 << qint64(1003) << qint64(0) << 2 << true << ""
                                               << ids("g10 g1");
    QTest::newRow("room, newest until a time") << false << "r" << 0 << qint64(0) << qint64(1020) << 100 << false << ""
                                               << ids("g0 g10 g1 g2");
    QTest::newRow("room, every type") << false << "r" << -1 << qint64(1060) << qint64(1080) << 100 << false << ""
                                      << ids("g6 g7 g8");
    // g5, at 1050, is inside the range and still left out, as a page excludes the cursor's own
    // message.
    QTest::newRow("room, older than a cursor in a time range")
        << false << "r" << 0 << qint64(1000) << qint64(1050) << 2 << false << "g5" << ids("g3 g4");
    // A cursor that matches no message gives the newest page, not an empty one.
    QTest::newRow("room, unknown cursor") << false << "r" << 0 << qint64(0) << qint64(0) << 2 << false << "none"
                                          << ids("g8 g9");
    QTest::newRow("conversation, newest") << true << "bob" << 0 << qint64(0) << qint64(0) << 4 << false << ""
                                          << ids("u2 u3 u4 u5");
    QTest::newRow("conversation, older than a cursor") << true << "bob" << 0 << qint64(0) << qint64(0) << 100 << false
                                                       << "u3" << ids("u0 u1 u2");
    QTest::newRow("conversation, newer than a cursor") << true << "bob" << 0 << qint64(0) << qint64(0) << 2 << true
                                                       << "u1" << ids("u2 u3");
    // ann-cat (2015) and cat-bob (2025) fall inside this range and must stay out.
    QTest::newRow("conversation, time range") << true << "bob" << 0 << qint64(2010) << qint64(2030) << 100 << false
                                              << "" << ids("u1 u2 u3");
    // Sender and receiver must both be ann; matching either one would bring in her chats with bob
    // and cat.
    QTest::newRow("conversation with oneself") << true << "ann" << 0 << qint64(0) << qint64(0) << 100 << false << ""
                                               << ids("s0 s1");
}

void TestClassroomStore::historyPagesEveryForm()
{
    QFETCH(bool, conversation);
    QFETCH(QString, target);
    QFETCH(int, type);
    QFETCH(qint64, startTime);
    QFETCH(qint64, endTime);
    QFETCH(int, maxNum);
    QFETCH(bool, newer);
    QFETCH(QString, cursor);
    QFETCH(QStringList, page);

    ClassroomStore::HistoryQuery query;
    query.kind = conversation ? WireKind::UserChat : WireKind::GroupChat;
    query.me = "ann";
    query.target = target.toStdString();
    query.type = type;
    query.startTime = startTime;
    query.endTime = endTime;
    query.maxNum = maxNum;
    query.newer = newer;
    query.cursor = cursor.toStdString();

    QStringList got;
    for (const rtc::MsgInfo &msg : m_store->history(query, 1000))
        got << QString::fromStdString(msg.msgId);
    QCOMPARE(got, page);

    const QStringList plan = m_store->historyPlan(query, 1000);
    // With an empty plan the loop below would check nothing and pass.
    QVERIFY2(!plan.isEmpty(), qPrintable(m_store->lastError()));
    // PostgreSQL scans a table this small whole, as it should.
    if (m_store->isPostgres())
        return;
    const QString index = conversation ? QStringLiteral("USING INDEX messages_pair_pages")
                                       : QStringLiteral("USING INDEX messages_room_pages");
    // SQLite's plan says SEARCH for an index range and SCAN for a walk over the whole table. Steps
    // that do not name messages are passed over. The wording must match exactly, so "USING
    // COVERING INDEX" would fail as well.
    for (const QString &step : plan) {
        if (step.contains(QLatin1String("messages")))
            QVERIFY2(step.startsWith(QLatin1String("SEARCH messages ")) && step.contains(index), qPrintable(step));
    }
}

QTEST_GUILESS_MAIN(TestClassroomStore)
#include "tst_classroom_store.moc"
