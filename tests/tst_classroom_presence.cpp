// The classroom service's presence, in its two forms: in memory (one
// instance alone) and in the database (instances over one PostgreSQL; here
// also on SQLite). Both keep the limits on clients, rooms and members, the
// order of joining and of logging in; in PostgreSQL, instances admitting at
// the same time stay within the limits together.

#include "classroomstore.h"
#include "memorypresence.h"
#include "postgrescluster.h"
#include "sqlpresence.h"

#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>

using LumoClassroom::ClassroomStore;
using LumoClassroom::MemoryPresence;
using LumoClassroom::PresenceStore;
using LumoClassroom::SqlPresence;
using Admission = PresenceStore::Admission;

namespace {

// The login id is derived from the user id, so "a" becomes "login-a".
rtc::GroupUserInfo memberOf(const std::string &userId, const std::string &extInfo = std::string())
{
    rtc::GroupUserInfo info;
    info.userId = userId;
    info.loginId = "login-" + userId;
    info.extInfo = extInfo;
    return info;
}

// The client type is part of the login id, so one user can be logged in from two clients: "user"
// gives "login-user-1" and "login-user-2".
rtc::LoginUserInfo loginOf(const std::string &userId, int clientType = 1)
{
    rtc::LoginUserInfo info;
    info.userId = userId;
    info.loginId = "login-" + userId + "-" + std::to_string(clientType);
    info.clientType = clientType;
    return info;
}

// One presence with what it needs.
struct Presence {
    // Declared before the presence built on it, so that it is destroyed after it. The memory form
    // leaves it unopened.
    ClassroomStore store;
    std::unique_ptr<PresenceStore> presence;
};

} // namespace

// The data-driven tests run the same expectations against each form, so a difference between the
// forms shows up as one failing row. The last test compares nothing across forms and needs
// PostgreSQL itself.
class TestClassroomPresence : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void limitsAreKept_data();
    void limitsAreKept();
    void membersKeepTheirOrder_data();
    void membersKeepTheirOrder();
    void sessionsKnowTheirConnectionAndSilence_data();
    void sessionsKnowTheirConnectionAndSilence();
    void instancesStayWithinLimitsTogether();

private:
    void addForms();
    // The presence named by the test's data row, emptied.
    std::unique_ptr<Presence> open();
    bool postgresReady() const { return !m_postgresUrl.isEmpty(); }

    // One cluster serves the whole run, so rows outlive a single test and have to be cleared by
    // reset() before the next one.
    PostgresCluster m_postgres;
    QString m_postgresUrl;
};

void TestClassroomPresence::initTestCase()
{
    // Without the server's programs, or when it does not start, the URL stays empty. The
    // PostgreSQL cases are then skipped while the memory and SQLite ones still run.
    if (!PostgresCluster::binDirectory().isEmpty() && m_postgres.start())
        m_postgresUrl = m_postgres.url();
}

void TestClassroomPresence::addForms()
{
    // The values are used differently by open(): ":memory:" is handed to the store as it is,
    // "postgres" is replaced by the cluster's URL, and "memory" opens no store.
    QTest::addColumn<QString>("form");
    QTest::newRow("memory") << QStringLiteral("memory");
    QTest::newRow("sqlite") << QStringLiteral(":memory:");
    QTest::newRow("postgresql") << QStringLiteral("postgres");
}

// Returns null when the form cannot be set up, which the calling tests turn into a skip.
std::unique_ptr<Presence> TestClassroomPresence::open()
{
    // Reads the current data row, so this can only be called from a test whose _data function went
    // through addForms().
    QFETCH(QString, form);
    auto opened = std::make_unique<Presence>();
    if (form == QLatin1String("memory")) {
        opened->presence = std::make_unique<MemoryPresence>();
        return opened;
    }
    if (form == QLatin1String("postgres") && !postgresReady())
        return nullptr;
    QString error;
    if (!opened->store.open(form == QLatin1String("postgres") ? m_postgresUrl : form, &error)) {
        qWarning().noquote() << error;
        return nullptr;
    }
    auto sql = std::make_unique<SqlPresence>(opened->store);
    // The schema comes first because reset() needs its tables. The reset matters for PostgreSQL,
    // where the previous test's sessions would otherwise count towards this one's limits.
    if (!sql->createSchema() || !sql->reset())
        return nullptr;
    opened->presence = std::move(sql);
    return opened;
}

void TestClassroomPresence::limitsAreKept_data()
{
    addForms();
}

// Works through one continuous state: each step relies on the places taken or freed by the steps
// before it.
void TestClassroomPresence::limitsAreKept()
{
    std::unique_ptr<Presence> opened = open();
    if (!opened)
        QSKIP("no PostgreSQL to test on");
    PresenceStore &presence = *opened->presence;

    const int maxClients = 3;
    QCOMPARE(presence.openSession(QStringLiteral("a"), maxClients, 1), Admission::Admitted);
    QCOMPARE(presence.openSession(QStringLiteral("b"), maxClients, 1), Admission::Admitted);
    QCOMPARE(presence.openSession(QStringLiteral("c"), maxClients, 1), Admission::Admitted);
    // With three of three places taken the fourth client is refused, and the two checks below show
    // that the refusal leaves no session behind.
    QCOMPARE(presence.openSession(QStringLiteral("d"), maxClients, 1), Admission::TooManyClients);
    QVERIFY(!presence.hasSession(QStringLiteral("d")));
    QCOMPARE(presence.sessionCount(), 3);

    const int maxRooms = 1;
    const int maxMembers = 2;
    // The client id doubles as the user id. The false marks the room as not a group, which has no
    // bearing on the limits.
    const auto put = [&](const char *client, const std::string &room, const std::string &extInfo = std::string()) {
        return presence.putMember(room, QLatin1String(client), false, memberOf(client, extInfo), maxRooms, maxMembers);
    };
    QCOMPARE(put("a", "r1"), Admission::Admitted);
    // r1 already holds the single room place, so a second room is refused while joining r1 itself
    // still works. That join makes r1 full at two, and "c" is turned away for the members, not the
    // rooms.
    QCOMPARE(put("b", "r2"), Admission::TooManyRooms);
    QCOMPARE(put("b", "r1"), Admission::Admitted);
    QCOMPARE(put("c", "r1"), Admission::RoomFull);
    // A member already in a full room is updated in its place.
    QCOMPARE(put("a", "r1", "again"), Admission::Admitted);
    QCOMPARE(int(presence.members("r1").size()), 2);
    // "a" joined first and is still at the front with its new extInfo, so the update neither moved
    // it nor added a third entry.
    QCOMPARE(presence.members("r1").front().info.extInfo, std::string("again"));

    // A session that ends leaves its rooms, and a room left empty frees its
    // place among the rooms.
    presence.closeSession(QStringLiteral("a"));
    // Both members have to go before r1 is empty. Only then are there no rooms left, and "c" can
    // open r2 under the limit of one.
    presence.closeSession(QStringLiteral("b"));
    QVERIFY(presence.members("r1").empty());
    QVERIFY(presence.roomsOf(QStringLiteral("b")).empty());
    QCOMPARE(put("c", "r2"), Admission::Admitted);
    QCOMPARE(presence.openSession(QStringLiteral("d"), maxClients, 1), Admission::Admitted);

    // A known session opened again starts afresh, without its rooms.
    QCOMPARE(presence.openSession(QStringLiteral("c"), maxClients, 1), Admission::Admitted);
    QVERIFY(presence.members("r2").empty());
    QCOMPARE(presence.sessionCount(), 2);
}

void TestClassroomPresence::membersKeepTheirOrder_data()
{
    addForms();
}

void TestClassroomPresence::membersKeepTheirOrder()
{
    std::unique_ptr<Presence> opened = open();
    if (!opened)
        QSKIP("no PostgreSQL to test on");
    PresenceStore &presence = *opened->presence;
    // Far above what the test uses, so no limit interferes with the ordering.
    const int many = 100;
    for (const char *client : {"x", "y", "z"})
        QCOMPARE(presence.openSession(QLatin1String(client), many, 1), Admission::Admitted);

    // Logins in the order of their numbers, whatever the order of setting.
    QVERIFY(presence.setLogin(QStringLiteral("z"), loginOf("user", 2), 7));
    QVERIFY(presence.setLogin(QStringLiteral("x"), loginOf("user", 1), 9));
    QVERIFY(presence.setLogin(QStringLiteral("y"), loginOf("other"), 8));
    const std::vector<PresenceStore::Login> logins = presence.loginsOfUser("user");
    QCOMPARE(int(logins.size()), 2);
    QCOMPARE(logins.at(0).clientId, QStringLiteral("z"));
    QCOMPARE(logins.at(1).clientId, QStringLiteral("x"));
    QCOMPARE(presence.clientOfLogin("login-other-1"), QStringLiteral("y"));
    // Ends the login without touching the other client of the same user, whose number is still 7
    // below.
    presence.clearLogin(QStringLiteral("x"));
    QVERIFY(!presence.loginOf(QStringLiteral("x")));
    QCOMPARE(presence.loginOf(QStringLiteral("z"))->number, qint64(7));

    // Passing true makes "class" a group, while "pair" below is put in with false. groupsOfUser()
    // tells the two apart by this.
    for (const char *client : {"x", "y", "z"})
        QCOMPARE(presence.putMember("class", QLatin1String(client), true, memberOf(client), many, many), Admission::Admitted);
    QCOMPARE(presence.putMember("pair", QStringLiteral("y"), false, memberOf("y"), many, many), Admission::Admitted);
    // The member in the middle is changed, so an update that removed and re-added it would show as
    // x, z, y below.
    QVERIFY(presence.updateMember("class", QStringLiteral("y"), memberOf("y", "moved on")));
    // An update does not add anyone: for a client that is not in the room it returns false.
    QVERIFY(!presence.updateMember("class", QStringLiteral("nobody"), memberOf("nobody")));

    QStringList order;
    for (const PresenceStore::Member &member : presence.members("class"))
        order << member.clientId;
    QCOMPARE(order, (QStringList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}));
    QCOMPARE(presence.member("class", QStringLiteral("y"))->extInfo, std::string("moved on"));
    QCOMPARE(presence.roomsOf(QStringLiteral("y")), (std::vector<std::string>{"class", "pair"}));

    // Only groups are listed, with their member count.
    const std::vector<PresenceStore::Group> groups = presence.groupsOfUser("y");
    // "y" is in two rooms but only "class" is a group. Its count of 3 covers everyone in the room,
    // not just the entries of "y".
    QCOMPARE(int(groups.size()), 1);
    QCOMPARE(groups.front().roomId, std::string("class"));
    QCOMPARE(groups.front().count, 3);

    QVERIFY(presence.removeMember("class", QStringLiteral("x")));
    // The result tells whether there was something to remove, so a repeated removal returns false
    // and leaves the other two members alone.
    QVERIFY(!presence.removeMember("class", QStringLiteral("x")));
    QVERIFY(!presence.member("class", QStringLiteral("x")));
    QCOMPARE(int(presence.members("class").size()), 2);
}

void TestClassroomPresence::sessionsKnowTheirConnectionAndSilence_data()
{
    addForms();
}

void TestClassroomPresence::sessionsKnowTheirConnectionAndSilence()
{
    std::unique_ptr<Presence> opened = open();
    if (!opened)
        QSKIP("no PostgreSQL to test on");
    PresenceStore &presence = *opened->presence;
    const int many = 100;
    // The last argument is the connection number that connectionOf() later returns.
    QCOMPARE(presence.openSession(QStringLiteral("old"), many, 4), Admission::Admitted);
    QCOMPARE(presence.openSession(QStringLiteral("quiet"), many, 1), Admission::Admitted);
    QCOMPARE(presence.openSession(QStringLiteral("never"), many, 0), Admission::Admitted);
    QCOMPARE(presence.connectionOf(QStringLiteral("old")), qint64(4));
    QCOMPARE(presence.connectionOf(QStringLiteral("never")), qint64(0));
    // An unknown client gives -1, which keeps it apart from a known session whose connection
    // number is 0.
    QCOMPARE(presence.connectionOf(QStringLiteral("nobody")), qint64(-1));
    // A session opened again belongs to its new connection.
    QCOMPARE(presence.openSession(QStringLiteral("old"), many, 5), Admission::Admitted);
    // The new connection number replaces the old one, so 4 no longer belongs to this session.
    QCOMPARE(presence.connectionOf(QStringLiteral("old")), qint64(5));

    presence.touch(QStringLiteral("old"), 5000);
    presence.touch(QStringLiteral("quiet"), 1000);
    // At a threshold of 2000, "quiet" with its 1000 is silent and "old" with its 5000 is not.
    // "never" was not touched at all and counts as silent too.
    std::vector<QString> silent = presence.sessionsSilentSince(2000);
    // Sorted because the test expects no particular order from the query.
    std::sort(silent.begin(), silent.end());
    QCOMPARE(silent, (std::vector<QString>{QStringLiteral("never"), QStringLiteral("quiet")}));
    // The threshold itself is not silent: "quiet" was last heard at exactly 1000 and drops out,
    // leaving the untouched session.
    QVERIFY(presence.sessionsSilentSince(1000) == std::vector<QString>{QStringLiteral("never")});
}

// Two instances, each on its own connection and thread, open sessions and
// join one room as fast as they can: together they stay within the limits.
void TestClassroomPresence::instancesStayWithinLimitsTogether()
{
    if (!postgresReady())
        QSKIP("no PostgreSQL to test on");
    // Two instances make 120 attempts for 40 sessions, and the 40 admitted compete for 25 places
    // in the room. Each instance alone already has enough attempts to overrun both limits.
    const int maxClients = 40;
    const int maxMembers = 25;
    const int attemptsEach = 60;
    {
        // Schema and reset are done once, before the threads start, because an instance resetting
        // later would wipe the other's sessions. The block closes this store again before the race
        // begins.
        ClassroomStore store;
        QString error;
        QVERIFY2(store.open(m_postgresUrl, &error), qPrintable(error));
        SqlPresence presence(store);
        QVERIFY(presence.createSchema() && presence.reset());
    }
    // Failures in the threads are counted and checked at the end, since QVERIFY inside the lambda
    // would merely return from it.
    std::atomic<int> failures{0};
    std::atomic<int> ready{0};
    const auto instance = [&](int index) {
        // Each instance opens a store of its own, so the two share nothing but the database, and
        // the limits have to be kept there.
        ClassroomStore store;
        QString error;
        if (!store.open(m_postgresUrl, &error)) {
            ++failures;
            return;
        }
        SqlPresence presence(store);
        ++ready;
        while (ready < 2)
            QThread::yieldCurrentThread();
        for (int i = 0; i < attemptsEach; ++i) {
            // The index keeps the names apart, as in "c0-5" and "c1-5", so each attempt asks for a
            // new session and none reopens an existing one.
            const QString client = QStringLiteral("c%1-%2").arg(index).arg(i);
            const Admission opened = presence.openSession(client, maxClients, 1);
            if (opened == Admission::Failed)
                ++failures;
            // Being refused for too many clients is expected here and is not a failure. Such a
            // client has no session and so does not try the room.
            if (opened != Admission::Admitted)
                continue;
            const std::string userId = client.toStdString();
            // A full room is expected as well, so only Failed is counted. With one room in use,
            // the limit of 10 rooms plays no part.
            if (presence.putMember("hall", client, true, memberOf(userId), 10, maxMembers) == Admission::Failed)
                ++failures;
        }
    };
    std::unique_ptr<QThread> threads[2] = {std::unique_ptr<QThread>(QThread::create(instance, 0)),
                                           std::unique_ptr<QThread>(QThread::create(instance, 1))};
    for (auto &thread : threads)
        thread->start();
    for (auto &thread : threads)
        QVERIFY(thread->wait(60000));
    QCOMPARE(failures.load(), 0);

    ClassroomStore store;
    QString error;
    QVERIFY2(store.open(m_postgresUrl, &error), qPrintable(error));
    SqlPresence presence(store);
    // Equality checks both directions: more would mean that the instances overran the limit
    // together, fewer that a client was refused while places were free. No session is closed
    // during the race, so the totals are final.
    QCOMPARE(presence.sessionCount(), maxClients);
    QCOMPARE(int(presence.members("hall").size()), maxMembers);
}

QTEST_GUILESS_MAIN(TestClassroomPresence)
#include "tst_classroom_presence.moc"
