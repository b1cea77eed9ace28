// The video wall's grid: its shape for each number of participants, how it
// follows streams coming and going, and that an empty wall gives its height
// away.
#include "videotile.h"
#include "videowall.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

class TestVideoWall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gridShape_data();
    void gridShape();
    void followsStreams();
    void emptyWallLeavesTheHeight();
};

namespace {

// A new QImage of a given size holds undefined pixels, so it is filled before use.
QImage frame()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

} // namespace

void TestVideoWall::gridShape_data()
{
    QTest::addColumn<int>("tiles");
    QTest::addColumn<QSize>("grid");
    // The QSize holds columns by rows, not pixels.
    QTest::newRow("none") << 0 << QSize(0, 0);
    QTest::newRow("one") << 1 << QSize(1, 1);
    QTest::newRow("two side by side") << 2 << QSize(2, 1);
    QTest::newRow("three") << 3 << QSize(2, 2);
    QTest::newRow("four") << 4 << QSize(2, 2);
    // The root of 5 rounds up to 3 columns, and 5 tiles in rows of 3 need 2 rows.
    QTest::newRow("five") << 5 << QSize(3, 2);
    QTest::newRow("seven") << 7 << QSize(3, 3);
    QTest::newRow("thirteen") << 13 << QSize(4, 4);
}

void TestVideoWall::gridShape()
{
    QFETCH(int, tiles);
    QFETCH(QSize, grid);
    QCOMPARE(VideoWall::gridFor(tiles), grid);
}

void TestVideoWall::followsStreams()
{
    VideoWall wall;
    QSignalSpy rows(&wall, &VideoWall::rowsChanged);
    for (const char *stream : {"a", "b", "c"})
        wall.showImage(QString::fromLatin1(stream), frame());
    QCOMPARE(wall.columns(), 2);
    QCOMPARE(wall.rows(), 2);
    // Stream a takes the rows from 0 to 1, b only adds a column, and c opens the second row: three
    // images, two signals.
    QCOMPARE(rows.count(), 2); // one row, then two
    wall.removeStream(QStringLiteral("b"));
    QCOMPARE(wall.tiles().size(), 2);
    QCOMPARE(wall.rows(), 1);
    // Two tiles are left, which fit side by side, so the last signal carries 1.
    QCOMPARE(rows.last().first().toInt(), 1);
    wall.removeStream(QStringLiteral("a"));
    wall.removeStream(QStringLiteral("c"));
    QCOMPARE(wall.rows(), 0);
    QVERIFY(wall.tiles().isEmpty());
}

void TestVideoWall::emptyWallLeavesTheHeight()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *wall = new VideoWall(&window);
    auto *rest = new QLabel(QStringLiteral("board"), &window);
    // The label takes whatever height it is offered, so the wall stays low only if its own size
    // policy gives the space up.
    rest->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(wall);
    layout->addWidget(rest, 1);
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // At a window height of 600 the empty wall must stay below 60 pixels.
    QVERIFY2(wall->height() < window.height() / 10, qPrintable(QString::number(wall->height())));
    wall->showImage(QStringLiteral("a"), frame());
    // The layout is redone in the event loop, hence the retrying check. At 600 the wall must pass
    // 150 pixels, more than a tile's minimum height of 120.
    QTRY_VERIFY(wall->height() > window.height() / 4);
}

QTEST_MAIN(TestVideoWall)
#include "tst_videowall.moc"
