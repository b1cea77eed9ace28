// The whiteboard's own rules for the room's edits: a stroke is taken back
// only for its author, undo picks the author's newest stroke that has an
// id, and a clear empties the board.
#include "boardstroke.h"
#include "whiteboard.h"

#include <QSignalSpy>
#include <QTest>

class TestWhiteboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void takesBackOnlyForTheAuthor_data();
    void takesBackOnlyForTheAuthor();
    void undoPicksTheNewestOwnStroke();
    void clearEmptiesTheBoard();
    void drawsAStrokeOnce();
};

namespace {

// The tests rely on each call giving a stroke with an id of its own; a copy of the result keeps
// that id.
BoardStroke strokeBy(const QString &author)
{
    BoardStroke stroke(Qt::red, 3, {{0.1, 0.2}, {0.3, 0.4}});
    stroke.setAuthor(author);
    return stroke;
}

} // namespace

void TestWhiteboard::takesBackOnlyForTheAuthor_data()
{
    QTest::addColumn<QString>("asking");
    QTest::addColumn<bool>("knownId");
    QTest::addColumn<bool>("taken");
    QTest::newRow("the author") << "ada" << true << true;
    QTest::newRow("someone else") << "ben" << true << false;
    // The author is right here, so only the id can be the reason for the refusal.
    QTest::newRow("an unknown stroke") << "ada" << false << false;
}

void TestWhiteboard::takesBackOnlyForTheAuthor()
{
    QFETCH(QString, asking);
    QFETCH(bool, knownId);
    QFETCH(bool, taken);
    Whiteboard board;
    const BoardStroke stroke = strokeBy(QStringLiteral("ada"));
    board.addStroke(stroke);
    // The second stroke must survive in each row, so the count falls to 1 at the lowest, not to 0.
    board.addStroke(strokeBy(QStringLiteral("ben")));
    // The spy starts after the strokes are added, because each addStroke() that adds one emits
    // changed() too.
    QSignalSpy changed(&board, &Whiteboard::changed);
    QCOMPARE(board.takeBack(knownId ? stroke.id() : QStringLiteral("no-such-stroke"), asking), taken);
    QCOMPARE(board.strokeCount(), taken ? 1 : 2);
    QCOMPARE(changed.count(), taken ? 1 : 0);
}

void TestWhiteboard::undoPicksTheNewestOwnStroke()
{
    Whiteboard board;
    const BoardStroke older = strokeBy(QStringLiteral("ada"));
    const BoardStroke newer = strokeBy(QStringLiteral("ada"));
    board.addStroke(older);
    board.addStroke(newer);
    board.addStroke(strokeBy(QStringLiteral("ben")));
    // Another application's stroke without an id cannot be taken back.
    BoardStroke foreign = BoardStroke::fromBytes(
        QByteArray(R"({"kind":"stroke","color":"#102030","width":2,"points":[0.5,0.5]})"));
    // With the author set to ada, the missing id is the only thing that keeps this newest stroke
    // from being picked.
    foreign.setAuthor(QStringLiteral("ada"));
    board.addStroke(foreign);
    // Searching back from the end passes the stroke without an id, then ben's, and stops at newer.
    QCOMPARE(board.lastStrokeOf(QStringLiteral("ada")), newer.id());
    QVERIFY(board.takeBack(newer.id(), QStringLiteral("ada")));
    // Once newer is gone the same search reaches older, so repeated undo walks back through the
    // author's strokes.
    QCOMPARE(board.lastStrokeOf(QStringLiteral("ada")), older.id());
    // An author with no strokes gets an empty id, which takeBack() refuses.
    QVERIFY(board.lastStrokeOf(QStringLiteral("chloe")).isEmpty());
}

void TestWhiteboard::clearEmptiesTheBoard()
{
    Whiteboard board;
    board.addStroke(strokeBy(QStringLiteral("ada")));
    board.addStroke(strokeBy(QStringLiteral("ben")));
    QSignalSpy changed(&board, &Whiteboard::changed);
    board.clear();
    QCOMPARE(board.strokeCount(), 0);
    // One signal for the whole clear, not one per stroke removed.
    QCOMPARE(changed.count(), 1);
    QVERIFY(board.lastStrokeOf(QStringLiteral("ada")).isEmpty());
}

void TestWhiteboard::drawsAStrokeOnce()
{
    Whiteboard board;
    const BoardStroke stroke = strokeBy(QStringLiteral("ada"));
    board.addStroke(stroke);
    // The same object again, so the id matches and the second call changes nothing.
    board.addStroke(stroke);
    QCOMPARE(board.strokeCount(), 1);
    // Strokes without an id cannot be told apart: each is drawn.
    const BoardStroke foreign = BoardStroke::fromBytes(
        QByteArray(R"({"kind":"stroke","color":"#102030","width":2,"points":[0.5,0.5]})"));
    board.addStroke(foreign);
    board.addStroke(foreign);
    // One stroke with an id, counted once, plus the two without: 1 + 2 = 3.
    QCOMPARE(board.strokeCount(), 3);
}

QTEST_MAIN(TestWhiteboard)
#include "tst_whiteboard.moc"
