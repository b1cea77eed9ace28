// What the console prints of peers and keeps of their arrivals: control
// characters written out, arrivals taken in order and bounded, and broker
// failures named by their cause.

#include "arrivalbox.h"
#include "brokerfailure.h"
#include "printable.h"

#include <QtTest>

// Checks three independent helpers by plain calls, with no console process: printable() on text
// from peers, ArrivalBox on what is kept of arrivals, and BrokerFailure::describe() on connection
// errors. The first and last are tables of input and exact expected text. The ArrivalBox tests
// build their own boxes and mix add() and take(), so the order of calls within a test matters,
// since a successful take() uses up the arrival it finds.
class TestConsoleOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void controlCharactersAreWrittenOut_data();
    void controlCharactersAreWrittenOut();
    void arrivalsAreTakenOldestFirst();
    void arrivalsAreBounded();
    void longSendersAreBoundedInBytes();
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
    // Printed raw, the line feed would let a peer's text pass for a timeline line of its own. The
    // spaces after it stay as they are.
    QTest::newRow("forged timeline line")
        << QStringLiteral("hi\n  12.345  login   logged out") << QStringLiteral("hi\\n  12.345  login   logged out");
    // A raw carriage return would send the cursor back to the line's start, so FAILED would cover
    // the "ok".
    QTest::newRow("carriage return over the line") << QStringLiteral("ok\rFAILED") << QStringLiteral("ok\\rFAILED");
    QTest::newRow("eight-bit escape") << QStringLiteral("\u009b2J") << QStringLiteral("\\x9b2J");
    QTest::newRow("delete and tab") << QStringLiteral("a\x7f\tb") << QStringLiteral("a\\x7f\\tb");
    // Left raw, this character would make a terminal that honours it show the following text in
    // reverse order.
    QTest::newRow("right-to-left override") << QStringLiteral("abc\u202edef") << QStringLiteral("abc\\u202edef");
    QTest::newRow("line separator") << QStringLiteral("a\u2028b") << QStringLiteral("a\\u2028b");
    QTest::newRow("directional marks")
        << QStringLiteral("a\u200eb\u200fc\u061cd") << QStringLiteral("a\\u200eb\\u200fc\\u061cd");
    QTest::newRow("zero-width space and joiners")
        << QStringLiteral("a\u200bb\u200cc\u200dd") << QStringLiteral("a\\u200bb\\u200cc\\u200dd");
    QTest::newRow("word joiner and byte order mark")
        << QStringLiteral("a\u2060b\ufeffc") << QStringLiteral("a\\u2060b\\ufeffc");
    QTest::newRow("interlinear annotation")
        << QStringLiteral("\ufff9a\ufffab\ufffb") << QStringLiteral("\\ufff9a\\ufffab\\ufffb");
    QTest::newRow("tag characters")
        << QString::fromUcs4(U"hi\U000e0000\U000e0041\U000e007f!")
        << QStringLiteral("hi\\U000e0000\\U000e0041\\U000e007f!");
    // Surrogate pairs as such are not escaped: an emoji and a rare ideograph come through
    // unchanged.
    QTest::newRow("letters beyond the first plane")
        << QString::fromUcs4(U"\U0001f600 \U00020000") << QString::fromUcs4(U"\U0001f600 \U00020000");
    QTest::newRow("soft hyphen") << QStringLiteral("a\u00adb") << QStringLiteral("a\\xadb");
}

void TestConsoleOutput::controlCharactersAreWrittenOut()
{
    QFETCH(QString, text);
    QFETCH(QString, printed);
    QCOMPARE(printable(text), printed);
}

// An empty sender means anyone. Of four arrivals three are taken, Ben's two chats and Chloe's one,
// which leaves the rpc.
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
    // Asking for a kind that never arrived fails and leaves the size alone.
    QVERIFY(!box.take(QStringLiteral("paint"), QString()));
    QCOMPARE(box.size(), 1);
    QVERIFY(box.take(QStringLiteral("rpc"), QString()));
    QCOMPARE(box.size(), 0);
}

void TestConsoleOutput::arrivalsAreBounded()
{
    ArrivalBox box(3);
    // Of s0 to s4 the box of three keeps s2, s3 and s4. The checks take the newest one dropped and
    // the oldest one kept.
    for (int i = 0; i < 5; ++i)
        box.add(QStringLiteral("chat"), QStringLiteral("s%1").arg(i));
    QCOMPARE(box.size(), 3);
    QVERIFY(!box.take(QStringLiteral("chat"), QStringLiteral("s1")));
    QVERIFY(box.take(QStringLiteral("chat"), QStringLiteral("s2")));

    // Taken arrivals behind an old one nobody awaits count against the
    // bound too: the old one is forgotten rather than the box growing.
    ArrivalBox lesson(100);
    lesson.add(QStringLiteral("paint"), QStringLiteral("ben"));
    // At most two arrivals are waiting at a time, the paint and one chat, so it is the taken ones
    // that push the box past 100.
    for (int i = 0; i < 1000; ++i) {
        lesson.add(QStringLiteral("chat"), QStringLiteral("ben"));
        QVERIFY(lesson.take(QStringLiteral("chat"), QStringLiteral("ben")));
    }
    QCOMPARE(lesson.size(), 0);
    QVERIFY(!lesson.take(QStringLiteral("paint"), QString()));
}

// Peers choose the sender ids: 30 of 1 MiB each would be kept three times
// over, as they are.
void TestConsoleOutput::longSendersAreBoundedInBytes()
{
    ArrivalBox box;
    QStringList senders;
    for (int i = 0; i < 30; ++i) {
        // The letters repeat after 26, so senders 3 and 29 both start with 1 MiB of "d" and differ
        // in the digits at the end. An id shortened by cutting its tail would confuse the two.
        senders.append(QString(1024 * 1024, QLatin1Char('a' + i % 26)) + QString::number(i));
        box.add(QStringLiteral("chat"), senders.last());
    }
    QCOMPARE(box.size(), 30);
    // Allows three copies of each id, each with 16 characters over the limit. Kept whole, the ids
    // would come to more than 94 million characters.
    QVERIFY2(box.keptCharacters() <= 30 * 3 * (ArrivalBox::MaxSenderLength + 16),
             qPrintable(QString::number(box.keptCharacters())));
    // Each is still taken by its own id, and by no other.
    QVERIFY(!box.take(QStringLiteral("chat"), senders.at(3) + QLatin1Char('x')));
    QVERIFY(box.take(QStringLiteral("chat"), senders.at(3)));
    QVERIFY(!box.take(QStringLiteral("chat"), senders.at(3)));
    QVERIFY(box.take(QStringLiteral("chat"), senders.at(29)));
    QCOMPARE(box.size(), 28);

    // An id of exactly the longest length must still be found by itself.
    const QString longest(ArrivalBox::MaxSenderLength, QLatin1Char('z'));
    box.add(QStringLiteral("rpc"), longest);
    QVERIFY(box.take(QStringLiteral("rpc"), longest));
}

// Codes 3, 4 and 5 are return codes of an MQTT connection reply, which fit in one byte; 256 and
// 257 cannot come from there and are errors found on the client's side.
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
    // A refusal without a wording of its own falls back to the general sentence with the number in
    // it.
    QTest::newRow("broker unavailable") << 3
                                        << QStringLiteral("the broker at broker.school:1883 refused the connection "
                                                          "(code 3)");
}

void TestConsoleOutput::brokerFailureNamesTheCause()
{
    QFETCH(int, error);
    QFETCH(QString, text);
    // The address must be the one written into the expected texts above.
    QCOMPARE(BrokerFailure::describe(error, QStringLiteral("broker.school:1883")), text);
}

QTEST_GUILESS_MAIN(TestConsoleOutput)
#include "tst_console_output.moc"
