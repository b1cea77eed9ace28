// The stroke payload of the whiteboard: what one window draws, another
// must draw the same; anything else on the board is ignored, not misdrawn.
#include "boardedit.h"
#include "boardstroke.h"

#include <QTest>

// Qt Test runs a slot that has a _data partner once for each row of that table, and the others
// once. No state is shared between the slots.
class TestBoardStroke : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void ignoresOtherBoardData_data();
    void ignoresOtherBoardData();
    void clampsPointsToTheBoard();
    void keepsItsId();
    void boardEdits_data();
    void boardEdits();
};

void TestBoardStroke::roundTrip_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<QVector<QPointF>>("points");
    // A single point is a complete stroke; two points are not required.
    QTest::newRow("one dot") << QColor(Qt::black) << qreal(3) << QVector<QPointF>{{0.5, 0.5}};
    QTest::newRow("corners") << QColor(200, 40, 40) << qreal(4)
                             << QVector<QPointF>{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Guards against rounding in the payload: written with three decimals, 0.123456789 would come
    // back as 0.123 and fail the comparison. The width of 1.5 likewise fails if it is stored as a
    // whole number.
    QTest::newRow("fine fractions") << QColor(20, 60, 170) << qreal(1.5)
                                    << QVector<QPointF>{{0.123456789, 0.987654321}, {0.333333333, 0.666666667}};
}

void TestBoardStroke::roundTrip()
{
    QFETCH(QColor, color);
    QFETCH(qreal, width);
    QFETCH(QVector<QPointF>, points);
    const BoardStroke back = BoardStroke::fromBytes(BoardStroke(color, width, points).toBytes());
    // Checked first, so a payload that was refused is reported as such and not as a wrong colour.
    QVERIFY(back.isValid());
    QCOMPARE(back.color(), color);
    QCOMPARE(back.width(), width);
    QCOMPARE(back.points(), points);
}

void TestBoardStroke::keepsItsId()
{
    const BoardStroke stroke(Qt::red, 3, {{0.1, 0.2}});
    QVERIFY(!stroke.id().isEmpty());
    // Equal colour, width and points still give a different id. The id stands for one stroke, not
    // for its content, which lets an undo name exactly one of two identical strokes.
    QVERIFY(BoardStroke(Qt::red, 3, {{0.1, 0.2}}).id() != stroke.id());
    QCOMPARE(BoardStroke::fromBytes(stroke.toBytes()).id(), stroke.id());
    // Parsing these bytes yields no author, so a reader of the board cannot learn it from the
    // stroke itself.
    QVERIFY(BoardStroke::fromBytes(stroke.toBytes()).author().isEmpty());
    // Another application's stroke without an id is still drawn.
    const BoardStroke foreign = BoardStroke::fromBytes(
        QByteArray(R"({"kind":"stroke","color":"#102030","width":2,"points":[0.5,0.5]})"));
    QVERIFY(foreign.isValid());
    QVERIFY(foreign.id().isEmpty());
}

void TestBoardStroke::boardEdits_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Held as an int, which the table can store without the enum being declared as a meta type.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("strokeId");
    QTest::newRow("undo") << BoardEdit::undo(QStringLiteral("s-1")).toBytes() << int(BoardEdit::Undo) << "s-1";
    QTest::newRow("clear") << BoardEdit::clear().toBytes() << int(BoardEdit::Clear) << "";
    // An undo that names no stroke becomes None, not an Undo with an empty id.
    QTest::newRow("undo without a stroke") << QByteArray(R"({"kind":"undo"})") << int(BoardEdit::None) << "";
    // Strokes use the same kind key, so the edit parser has to pass over them and must not hand
    // out their id as strokeId.
    QTest::newRow("a stroke") << BoardStroke(Qt::red, 3, {{0.1, 0.2}}).toBytes() << int(BoardEdit::None) << "";
    // The bare word is not a JSON object, even though it matches the name of an edit.
    QTest::newRow("garbage") << QByteArray("clear") << int(BoardEdit::None) << "";
}

void TestBoardStroke::boardEdits()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    QFETCH(QString, strokeId);
    const BoardEdit edit = BoardEdit::fromBytes(bytes);
    QCOMPARE(int(edit.kind()), kind);
    QCOMPARE(edit.strokeId(), strokeId);
}

void TestBoardStroke::ignoresOtherBoardData_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("another application's text") << QByteArray("line 10,10 200,120 width 3");
    QTest::newRow("empty") << QByteArray();
    // Complete apart from its kind, so the kind alone must be enough to refuse it.
    QTest::newRow("another kind")
        << QByteArray(R"({"kind":"eraser","color":"#000000","width":3,"points":[0.1,0.1]})");
    QTest::newRow("no points") << QByteArray(R"({"kind":"stroke","color":"#000000","width":3,"points":[]})");
    // Points are a flat list of x and y in turn; three numbers leave the second point without its
    // y.
    QTest::newRow("odd coordinate count")
        << QByteArray(R"({"kind":"stroke","color":"#000000","width":3,"points":[0.1,0.2,0.3]})");
    QTest::newRow("text coordinate")
        << QByteArray(R"({"kind":"stroke","color":"#000000","width":3,"points":[0.1,"x"]})");
    QTest::newRow("no width") << QByteArray(R"({"kind":"stroke","color":"#000000","points":[0.1,0.2]})");
    // A valid number, yet refused: the width has an upper limit as well as being required.
    QTest::newRow("huge width")
        << QByteArray(R"({"kind":"stroke","color":"#000000","width":1e9,"points":[0.1,0.2]})");
    QTest::newRow("bad colour") << QByteArray(R"({"kind":"stroke","color":"teal-ish","width":3,"points":[0.1,0.2]})");
    // Losing the last five bytes takes the closing brace with it, so the text no longer parses as
    // JSON.
    QTest::newRow("cut short") << BoardStroke(Qt::red, 3, {{0.1, 0.2}, {0.3, 0.4}}).toBytes().chopped(5);
}

void TestBoardStroke::ignoresOtherBoardData()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!BoardStroke::fromBytes(bytes).isValid());
}

void TestBoardStroke::clampsPointsToTheBoard()
{
    // Coordinates outside 0 to 1 are moved to the nearest edge and do not invalidate the stroke:
    // (-0.5, 0.5) becomes (0, 0.5) and (1.5, 2) becomes (1, 1).
    const BoardStroke back = BoardStroke::fromBytes(
        QByteArray(R"({"kind":"stroke","color":"#102030","width":2,"points":[-0.5,0.5,1.5,2]})"));
    QCOMPARE(back.points(), (QVector<QPointF>{{0, 0.5}, {1, 1}}));
}

// These tests need no event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestBoardStroke)
#include "tst_boardstroke.moc"
