// The video path of the window, short of painting: I420 frames to RGB
// images, and the converter's rule of dropping frames, never queueing them,
// while the GUI has not shown the last image.
#include "frameconverter.h"
#include "i420image.h"

#include <QSignalSpy>
#include <QTest>

namespace {

QByteArray solidFrame(int width, int height, uchar y, uchar u, uchar v)
{
    const int luma = width * height;
    const int chroma = ((width + 1) / 2) * ((height + 1) / 2);
    QByteArray frame(luma, char(y));
    frame.append(QByteArray(chroma, char(u)));
    frame.append(QByteArray(chroma, char(v)));
    return frame;
}

int lumaOf(const QImage &image)
{
    return qGray(image.pixel(0, 0));
}

} // namespace

// The GUI's side of the converter: images reach it queued, on the test's
// thread, as they reach the window.
class GuiSide : public QObject
{
    Q_OBJECT

public:
    explicit GuiSide(FrameConverter &converter)
    {
        connect(&converter, &FrameConverter::frameReady, this, &GuiSide::shown, Qt::QueuedConnection);
    }

Q_SIGNALS:
    void shown(const QString &stream, const QImage &image);
};

class TestFrameConverter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convertsColours_data();
    void convertsColours();
    void chromaPlanesOfOddSizes();
    void rejectsUnusableFrames_data();
    void rejectsUnusableFrames();
    void dropsFramesWhileTheGuiIsBusy();
    void streamsWaitIndependently();
    void unusableFrameFreesTheStream();
};

void TestFrameConverter::convertsColours_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("u");
    QTest::addColumn<int>("v");
    QTest::addColumn<QColor>("expected");
    // Studio-range BT.601 values of the primaries.
    QTest::newRow("black") << 16 << 128 << 128 << QColor(0, 0, 0);
    QTest::newRow("white") << 235 << 128 << 128 << QColor(255, 255, 255);
    QTest::newRow("red") << 81 << 90 << 240 << QColor(255, 0, 0);
    QTest::newRow("green") << 145 << 54 << 34 << QColor(0, 255, 0);
    QTest::newRow("blue") << 41 << 240 << 110 << QColor(0, 0, 255);
}

void TestFrameConverter::convertsColours()
{
    QFETCH(int, y);
    QFETCH(int, u);
    QFETCH(int, v);
    QFETCH(QColor, expected);
    const QImage image = i420ToImage(solidFrame(4, 4, uchar(y), uchar(u), uchar(v)), 4, 4);
    QCOMPARE(image.size(), QSize(4, 4));
    const QColor got = image.pixelColor(3, 3);
    QVERIFY2(qAbs(got.red() - expected.red()) <= 6 && qAbs(got.green() - expected.green()) <= 6
                 && qAbs(got.blue() - expected.blue()) <= 6,
             qPrintable(got.name()));
}

void TestFrameConverter::chromaPlanesOfOddSizes()
{
    // 5x3: chroma planes of 3x2. The last chroma column carries red, the
    // others grey; a wrong chroma stride or plane offset moves or smears it.
    const int width = 5;
    const int height = 3;
    QByteArray frame = solidFrame(width, height, 81, 128, 128);
    const int chromaWidth = 3;
    const int uOffset = width * height;
    const int vOffset = uOffset + chromaWidth * 2;
    for (int row = 0; row < 2; ++row) {
        frame[uOffset + row * chromaWidth + 2] = char(90);
        frame[vOffset + row * chromaWidth + 2] = char(240);
    }
    QCOMPARE(frame.size(), i420FrameSize(width, height));
    const QImage image = i420ToImage(frame, width, height);
    QCOMPARE(image.size(), QSize(width, height));
    for (int y = 0; y < height; ++y) {
        QVERIFY2(image.pixelColor(4, y).red() > 200, qPrintable(QStringLiteral("row %1").arg(y)));
        const QColor grey = image.pixelColor(0, y);
        QVERIFY(qAbs(grey.red() - grey.blue()) < 8);
    }
}

void TestFrameConverter::rejectsUnusableFrames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("one byte short") << solidFrame(5, 3, 16, 128, 128).left(i420FrameSize(5, 3) - 1) << 5 << 3;
    QTest::newRow("empty") << QByteArray() << 320 << 240;
    QTest::newRow("zero width") << solidFrame(4, 4, 16, 128, 128) << 0 << 4;
    QTest::newRow("negative height") << solidFrame(4, 4, 16, 128, 128) << 4 << -4;
}

void TestFrameConverter::rejectsUnusableFrames()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, width);
    QFETCH(int, height);
    QVERIFY(i420ToImage(frame, width, height).isNull());
}

void TestFrameConverter::dropsFramesWhileTheGuiIsBusy()
{
    FrameConverter converter;
    GuiSide gui(converter);
    QSignalSpy ready(&gui, &GuiSide::shown);
    converter.submit(QStringLiteral("ben"), solidFrame(8, 8, 20, 128, 128), 8, 8);
    QVERIFY(ready.wait());
    QCOMPARE(ready.at(0).at(0).toString(), QStringLiteral("ben"));

    // The first image is not shown yet: nine newer frames, of which only
    // the newest survives.
    for (int i = 1; i <= 9; ++i)
        converter.submit(QStringLiteral("ben"), solidFrame(8, 8, uchar(20 + 20 * i), 128, 128), 8, 8);
    QTest::qWait(100);
    QCOMPARE(ready.count(), 1);
    QCOMPARE(converter.droppedFrames(), quint64(8));

    converter.frameShown(QStringLiteral("ben"));
    QVERIFY(ready.wait());
    QCOMPARE(ready.count(), 2);
    const QImage newest = ready.at(1).at(1).value<QImage>();
    QCOMPARE(lumaOf(newest), lumaOf(i420ToImage(solidFrame(8, 8, 200, 128, 128), 8, 8)));

    // Nothing more is waiting.
    converter.frameShown(QStringLiteral("ben"));
    QTest::qWait(100);
    QCOMPARE(ready.count(), 2);
}

void TestFrameConverter::streamsWaitIndependently()
{
    FrameConverter converter;
    GuiSide gui(converter);
    QSignalSpy ready(&gui, &GuiSide::shown);
    converter.submit(QStringLiteral("ben"), solidFrame(8, 8, 50, 128, 128), 8, 8);
    QVERIFY(ready.wait());
    // Ben's image is still on its way; Chloe's stream is not held up by it.
    converter.submit(QStringLiteral("chloe"), solidFrame(8, 8, 90, 128, 128), 8, 8);
    QVERIFY(ready.wait());
    QCOMPARE(ready.at(1).at(0).toString(), QStringLiteral("chloe"));
    QCOMPARE(converter.droppedFrames(), quint64(0));
}

void TestFrameConverter::unusableFrameFreesTheStream()
{
    FrameConverter converter;
    GuiSide gui(converter);
    QSignalSpy ready(&gui, &GuiSide::shown);
    converter.submit(QStringLiteral("ben"), QByteArray(10, 'x'), 320, 240);
    QTest::qWait(100);
    QCOMPARE(ready.count(), 0);
    converter.submit(QStringLiteral("ben"), solidFrame(8, 8, 50, 128, 128), 8, 8);
    QVERIFY(ready.wait());
}

QTEST_MAIN(TestFrameConverter)
#include "tst_frameconverter.moc"
