// What the console prints of peers and keeps of their arrivals: control
// characters written out, arrivals taken in order and bounded, and broker
// failures named by their cause.

#include "arrivalbox.h"
#include "brokerfailure.h"
#include "printable.h"

#include <QtTest>

class TestConsoleOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void controlCharactersAreWrittenOut_data();
    void controlCharactersAreWrittenOut();
    void arrivalsAreTakenOldestFirst();
    void arrivalsAreBounded();
    void brokerFailureNamesTheCause_data();
    void brokerFailureNamesTheCause();
};

void TestConsoleOutput::controlCharactersAreWrittenOut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("printed");
    QTest::newRow("plain text") << QStringLiteral("hello, class") << QStringLiteral("hello, class");
    QTest::newRow("letters beyond ASCII")
        << QStringLiteral("caf\u00e9 \u4e2d\u6587") << QStringLiteral("caf\u00e9 \u4e2d\u6587");
    QTest::newRow("clear screen") << QStringLiteral("\x1b[2J\x1b[H") << QStringLiteral("\\x1b[2J\\x1b[H");
    QTest::newRow("terminal title") << QStringLiteral("\x1b]0;owned\x07") << QStringLiteral("\\x1b]0;owned\\x07");
    QTest::newRow("forged timeline line")
        << QStringLiteral("hi\n  12.345  login   logged out") << QStringLiteral("hi\\n  12.345  login   logged out");
    QTest::newRow("carriage return over the line") << QStringLiteral("ok\rFAILED") << QStringLiteral("ok\\rFAILED");
    QTest::newRow("eight-bit escape") << QStringLiteral("\u009b2J") << QStringLiteral("\\x9b2J");
    QTest::newRow("delete and tab") << QStringLiteral("a\x7f\tb") << QStringLiteral("a\\x7f\\tb");
    QTest::newRow("right-to-left override") << QStringLiteral("abc\u202edef") << QStringLiteral("abc\\u202edef");
    QTest::newRow("line separator") << QStringLiteral("a\u2028b") << QStringLiteral("a\\u2028b");
}

void TestConsoleOutput::controlCharactersAreWrittenOut()
{
    QFETCH(QString, text);
    QFETCH(QString, printed);
    QCOMPARE(printable(text), printed);
}

void TestConsoleOutput::arrivalsAreTakenOldestFirst()
{
    ArrivalBox box;
    box.add(QStringLiteral("chat"), QStringLiteral("ben"));
    box.add(QStringLiteral("chat"), QStringLiteral("chloe"));
    box.add(QStringLiteral("rpc"), QStringLiteral("ben"));
    box.add(QStringLiteral("chat"), QStringLiteral("ben"));

    // From anyone: the oldest chat (Ben's), which a sender's await then
    // no longer finds.
    QVERIFY(box.take(QStringLiteral("chat"), QString()));
    QVERIFY(box.take(QStringLiteral("chat"), QStringLiteral("chloe")));
    QVERIFY(!box.take(QStringLiteral("chat"), QStringLiteral("chloe")));
    QVERIFY(box.take(QStringLiteral("chat"), QStringLiteral("ben")));
    // Ben's second chat was taken through his own queue: none is left.
    QVERIFY(!box.take(QStringLiteral("chat"), QString()));
    QVERIFY(!box.take(QStringLiteral("paint"), QString()));
    QCOMPARE(box.size(), 1);
    QVERIFY(box.take(QStringLiteral("rpc"), QString()));
    QCOMPARE(box.size(), 0);
}

void TestConsoleOutput::arrivalsAreBounded()
{
    ArrivalBox box(3);
    for (int i = 0; i < 5; ++i)
        box.add(QStringLiteral("chat"), QStringLiteral("s%1").arg(i));
    QCOMPARE(box.size(), 3);
    QVERIFY(!box.take(QStringLiteral("chat"), QStringLiteral("s1")));
    QVERIFY(box.take(QStringLiteral("chat"), QStringLiteral("s2")));

    // Taken arrivals behind an old one nobody awaits count against the
    // bound too: the old one is forgotten rather than the box growing.
    ArrivalBox lesson(100);
    lesson.add(QStringLiteral("paint"), QStringLiteral("ben"));
    for (int i = 0; i < 1000; ++i) {
        lesson.add(QStringLiteral("chat"), QStringLiteral("ben"));
        QVERIFY(lesson.take(QStringLiteral("chat"), QStringLiteral("ben")));
    }
    QCOMPARE(lesson.size(), 0);
    QVERIFY(!lesson.take(QStringLiteral("paint"), QString()));
}

void TestConsoleOutput::brokerFailureNamesTheCause_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    const QString at = QStringLiteral("broker.school:1883");
    QTest::newRow("nothing listens") << 256 << QStringLiteral("no MQTT broker at broker.school:1883");
    QTest::newRow("bad password") << 4
                                  << QStringLiteral("the broker at broker.school:1883 refused the credentials (bad "
                                                    "user name or password)");
    QTest::newRow("not authorised") << 5
                                    << QStringLiteral("the broker at broker.school:1883 refused the credentials (not "
                                                      "authorised)");
    QTest::newRow("protocol violation")
        << 257 << QStringLiteral("protocol violation: broker.school:1883 does not speak MQTT as a broker should");
    QTest::newRow("broker unavailable") << 3
                                        << QStringLiteral("the broker at broker.school:1883 refused the connection "
                                                          "(code 3)");
}

void TestConsoleOutput::brokerFailureNamesTheCause()
{
    QFETCH(int, error);
    QFETCH(QString, text);
    QCOMPARE(BrokerFailure::describe(error, QStringLiteral("broker.school:1883")), text);
}

QTEST_GUILESS_MAIN(TestConsoleOutput)
#include "tst_console_output.moc"
