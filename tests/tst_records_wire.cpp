/*
 * Checks the binary layout of BoardRecord and PaintRecord and the conversion of a paint record to
 * an Rpc. Hand-written byte tables are the fixed point: records are written and read against them,
 * and damaged inputs are made by cutting them or forging their length prefixes. The rule for such
 * damage is that reading stops at the first field that does not fit: the fields before it keep
 * their values, while it and the later ones stay at their defaults. A last test feeds random
 * damage to both readers.
 */
#include "boardrecord.h"
#include "paintrecord.h"
#include "recordconvert.h"

#include <QDataStream>
#include <QRandomGenerator>
#include <QtTest>

using LumoMqtt::BoardRecord;
using LumoMqtt::PaintRecord;

namespace {

// Takes int values because bytes above 0x7F in a list of signed char would be a narrowing error;
// the cast keeps the low eight bits.
QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes.append(char(value));
    return bytes;
}

// Board record with room "r1", type 7, five data bytes, binary on, self
// off, save type 2, transmit on, as QDataStream lays it out.
const QByteArray kBoardData = bytesOf({0x01, 0x00, 0x02, 0xFF, 0x7F});
// Integers are big-endian, and a string's length counts bytes, not characters. The sizes add up to
// the field ends below: 4+4 = 8, 8+4 = 12, 12+4+5 = 21, then 22, 23, 27 and 28.
const QByteArray kBoardBytes = bytesOf({
    0x00, 0x00, 0x00, 0x04, 0x00, 0x72, 0x00, 0x31, // room id: byte length 4, UTF-16BE "r1"
    0x00, 0x00, 0x00, 0x07,                         // type
    0x00, 0x00, 0x00, 0x05, 0x01, 0x00, 0x02, 0xFF, 0x7F, // data: length 5, bytes
    0x01,                                           // binary
    0x00,                                           // self
    0x00, 0x00, 0x00, 0x02,                         // save type
    0x01,                                           // transmit
});
// Offset just past each field of kBoardBytes.
const int kBoardFieldEnds[] = {8, 12, 21, 22, 23, 27, 28};

// Must stay equal, field by field, to what kBoardBytes spells out; the layout and the truncation
// tests rely on it.
BoardRecord boardRecord()
{
    BoardRecord record;
    record.roomId = QStringLiteral("r1");
    record.type = 7;
    record.data = kBoardData;
    record.binary = true;
    record.self = false;
    record.saveType = 2;
    record.transmit = true;
    return record;
}

// Paint record with leading text "x", sender "s", type -1, data "hi\0" and
// time stamp 1.
const QByteArray kPaintBytes = bytesOf({
    0x00, 0x00, 0x00, 0x02, 0x00, 0x78,             // leading text "x"
    0x00, 0x00, 0x00, 0x02, 0x00, 0x73,             // sender "s"
    0xFF, 0xFF, 0xFF, 0xFF,                         // type -1
    0x00, 0x00, 0x00, 0x03, 0x68, 0x69, 0x00,       // data "hi\0"
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, // time stamp 1
});
const int kPaintFieldEnds[] = {6, 12, 16, 23, 31};

// As a signed int this is 2147483632, which is even and positive and so passes tests for odd or
// negative lengths. Added to a read position of 16 or more it exceeds the int maximum, so an end
// position computed in int would overflow.
QByteArray hugeLength()
{
    return bytesOf({0x7F, 0xFF, 0xFF, 0xF0});
}

} // namespace

class TestRecordWire : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boardLayoutIsByteExact();
    void boardReadsItsLayout();
    void boardReadsWhatQDataStreamWrites();
    void boardTruncatedAtEveryLength();
    void boardHugeLengthPrefix_data();
    void boardHugeLengthPrefix();
    void boardOddStringLengthIsCorrupt();
    void boardNullFields();
    void paintReadsItsLayout();
    void paintRoundTrip();
    void paintTruncatedAtEveryLength();
    void paintHugeDataLength();
    void paintToRpc();
    void garbageNeverReadsPastTheBytes();
};

void TestRecordWire::boardLayoutIsByteExact()
{
    QCOMPARE(boardRecord().toBytes(), kBoardBytes);
}

void TestRecordWire::boardReadsItsLayout()
{
    const BoardRecord record = BoardRecord::fromBytes(kBoardBytes);
    QCOMPARE(record.roomId, QStringLiteral("r1"));
    QCOMPARE(record.type, 7);
    QCOMPARE(record.data, kBoardData);
    QCOMPARE(record.binary, true);
    QCOMPARE(record.self, false);
    QCOMPARE(record.saveType, 2);
    QCOMPARE(record.transmit, true);
}

void TestRecordWire::boardReadsWhatQDataStreamWrites()
{
    const QString room = QStringLiteral(u"Raum ü 教室 😀");
    QByteArray data(100000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 31);

    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The casts fix the integers at four bytes, and a default QDataStream writes big-endian like
    // the table above.
    out << room << qint32(-123456) << data << true << true << qint32(INT_MIN) << false;

    const BoardRecord record = BoardRecord::fromBytes(bytes);
    QCOMPARE(record.roomId, room);
    QCOMPARE(record.type, -123456);
    QCOMPARE(record.data, data);
    QCOMPARE(record.binary, true);
    QCOMPARE(record.self, true);
    QCOMPARE(record.saveType, INT_MIN);
    QCOMPARE(record.transmit, false);
    QCOMPARE(record.toBytes(), bytes);
}

void TestRecordWire::boardTruncatedAtEveryLength()
{
    const BoardRecord full = boardRecord();
    // For a cut of 20 the room id and the type are whole, but the data would end at 21, so it must
    // be empty and not hold the bytes that did arrive. The loop stops short of the full 28 bytes,
    // so transmit is false throughout.
    for (int cut = 0; cut < kBoardBytes.size(); ++cut) {
        const BoardRecord record = BoardRecord::fromBytes(kBoardBytes.left(cut));
        const auto whole = [cut](int field) { return cut >= kBoardFieldEnds[field]; };
        QCOMPARE(record.roomId, whole(0) ? full.roomId : QString());
        QCOMPARE(record.type, whole(1) ? full.type : 0);
        QCOMPARE(record.data, whole(2) ? full.data : QByteArray());
        QCOMPARE(record.binary, whole(3) && full.binary);
        QCOMPARE(record.self, whole(4) && full.self);
        QCOMPARE(record.saveType, whole(5) ? full.saveType : 0);
        QCOMPARE(record.transmit, whole(6) && full.transmit);
    }
}

void TestRecordWire::boardHugeLengthPrefix_data()
{
    QTest::addColumn<QByteArray>("length");
    QTest::newRow("0x7FFFFFF0") << hugeLength();
    QTest::newRow("0xFFFFFFFE") << bytesOf({0xFF, 0xFF, 0xFF, 0xFE});
    // 0x1A is 26, while 24 bytes follow the prefix in the room id case: one UTF-16 unit too many.
    QTest::newRow("one past the bytes") << bytesOf({0x00, 0x00, 0x00, 0x1A});
}

void TestRecordWire::boardHugeLengthPrefix()
{
    QFETCH(QByteArray, length);
    // The rest of a valid record follows the lying prefix.
    const BoardRecord record = BoardRecord::fromBytes(length + kBoardBytes.mid(4));
    // Reading must not skip the bad field and go on: type is 0 although a valid 7 follows in the
    // bytes.
    QVERIFY(record.roomId.isEmpty());
    QCOMPARE(record.type, 0);
    QVERIFY(record.data.isEmpty());
    QCOMPARE(record.transmit, false);

    // The first 12 bytes are room id and type, so the forged length now sits in front of the data
    // and those two fields survive.
    const BoardRecord dataTooLong = BoardRecord::fromBytes(kBoardBytes.left(12) + length + kBoardData);
    QCOMPARE(dataTooLong.roomId, QStringLiteral("r1"));
    QCOMPARE(dataTooLong.type, 7);
    QVERIFY(dataTooLong.data.isEmpty());
    QCOMPARE(dataTooLong.binary, false);
}

void TestRecordWire::boardOddStringLengthIsCorrupt()
{
    QByteArray bytes = kBoardBytes;
    // Three bytes are present, so the length is wrong only because UTF-16 text needs an even
    // number of bytes.
    bytes[3] = 0x03;
    const BoardRecord record = BoardRecord::fromBytes(bytes);
    QVERIFY(record.roomId.isEmpty());
    QCOMPARE(record.type, 0);
    QVERIFY(record.data.isEmpty());
    QCOMPARE(record.saveType, 0);
}

void TestRecordWire::boardNullFields()
{
    BoardRecord record = boardRecord();
    record.roomId = QString();
    record.data = QByteArray();
    const QByteArray bytes = record.toBytes();
    QCOMPARE(bytes.left(4), bytesOf({0xFF, 0xFF, 0xFF, 0xFF}));

    // A null field is a length of 0xFFFFFFFF with no bytes after it. It does not count as damage,
    // so the fields after it are still read.
    const BoardRecord back = BoardRecord::fromBytes(bytes);
    QVERIFY(back.roomId.isNull());
    QVERIFY(back.data.isNull());
    QCOMPARE(back.type, 7);
    QCOMPARE(back.saveType, 2);
    QCOMPARE(back.transmit, true);

    record.roomId = QLatin1String("");
    record.data = QByteArray("");
    const BoardRecord empty = BoardRecord::fromBytes(record.toBytes());
    // Null and empty are different on the wire, and each has to come back as what it was.
    QVERIFY(!empty.roomId.isNull() && empty.roomId.isEmpty());
    QVERIFY(!empty.data.isNull() && empty.data.isEmpty());
}

void TestRecordWire::paintReadsItsLayout()
{
    const PaintRecord record = PaintRecord::fromBytes(kPaintBytes);
    QCOMPARE(record.leading, QStringLiteral("x"));
    QCOMPARE(record.sender, QStringLiteral("s"));
    QCOMPARE(record.type, -1);
    QCOMPARE(record.data, QByteArray("hi\0", 3));
    QCOMPARE(record.timestamp, qint64(1));
    QCOMPARE(record.toBytes(), kPaintBytes);
}

void TestRecordWire::paintRoundTrip()
{
    PaintRecord record;
    record.leading = QStringLiteral("board");
    record.sender = QStringLiteral(u"老师-ü");
    record.type = 1234;
    record.data = QByteArray("\0{\"x\":1}\0", 9);
    record.timestamp = -1700000000123;

    const PaintRecord back = PaintRecord::fromBytes(record.toBytes());
    QCOMPARE(back.leading, record.leading);
    QCOMPARE(back.sender, record.sender);
    QCOMPARE(back.type, record.type);
    QCOMPARE(back.data, record.data);
    QCOMPARE(back.timestamp, record.timestamp);
}

void TestRecordWire::paintTruncatedAtEveryLength()
{
    const PaintRecord full = PaintRecord::fromBytes(kPaintBytes);
    for (int cut = 0; cut < kPaintBytes.size(); ++cut) {
        const PaintRecord record = PaintRecord::fromBytes(kPaintBytes.left(cut));
        const auto whole = [cut](int field) { return cut >= kPaintFieldEnds[field]; };
        QCOMPARE(record.leading, whole(0) ? full.leading : QString());
        QCOMPARE(record.sender, whole(1) ? full.sender : QString());
        QCOMPARE(record.type, whole(2) ? full.type : 0);
        QCOMPARE(record.data, whole(3) ? full.data : QByteArray());
        QCOMPARE(record.timestamp, whole(4) ? full.timestamp : 0);
    }
}

void TestRecordWire::paintHugeDataLength()
{
    // The eight bytes at the end would make a nonzero time stamp if the reader went on after the
    // bad length, so 0 proves that it stops.
    const QByteArray bytes = kPaintBytes.left(16) + hugeLength() + QByteArray(8, '\x01');
    const PaintRecord record = PaintRecord::fromBytes(bytes);
    QCOMPARE(record.sender, QStringLiteral("s"));
    QCOMPARE(record.type, -1);
    QVERIFY(record.data.isEmpty());
    QCOMPARE(record.timestamp, qint64(0));

    const PaintRecord leadingTooLong = PaintRecord::fromBytes(hugeLength() + kPaintBytes.mid(4));
    QVERIFY(leadingTooLong.leading.isEmpty());
    QVERIFY(leadingTooLong.sender.isEmpty());
    QCOMPARE(leadingTooLong.timestamp, qint64(0));
}

void TestRecordWire::paintToRpc()
{
    PaintRecord record = PaintRecord::fromBytes(kPaintBytes);
    // Four bytes, since é takes two in UTF-8. They must arrive unchanged in binary and decoded in
    // data, where they make three characters with the zero kept.
    record.data = QByteArray(u8"é\0z", 4);
    const Sdk::Rpc rpc = LumoSdk::rpcFromPaint(record);
    QVERIFY(rpc.receiver().isEmpty());
    QVERIFY(rpc.id().isEmpty());
    QCOMPARE(rpc.sender(), QStringLiteral("s"));
    QCOMPARE(rpc.type(), -1);
    QCOMPARE(rpc.timestamp(), quint64(1));
    QCOMPARE(rpc.binary(), QByteArray(u8"é\0z", 4));
    QCOMPARE(rpc.data(), QStringLiteral(u"é\0z"));
    QCOMPARE(rpc.data().size(), 3);
}

void TestRecordWire::garbageNeverReadsPastTheBytes()
{
    // The fixed seed draws the same cuts and changes in every run.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = (round % 2) ? kBoardBytes : kPaintBytes;
        // The new size runs from 0 to seven bytes more than the table, so records are lengthened
        // as well as cut.
        bytes.resize(int(random.bounded(bytes.size() + 8)));
        for (int flips = int(random.bounded(4)); flips > 0 && !bytes.isEmpty(); --flips)
            bytes[int(random.bounded(bytes.size()))] = char(random.bounded(256));

        // Both readers get each input, so each also meets the other's layout.
        const BoardRecord board = BoardRecord::fromBytes(bytes);
        QVERIFY(board.data.size() <= bytes.size());
        // A string unit takes two bytes on the wire, so a longer text would have to come from
        // beyond the input.
        QVERIFY(board.roomId.size() * 2 <= bytes.size());
        const PaintRecord paint = PaintRecord::fromBytes(bytes);
        QVERIFY(paint.data.size() <= bytes.size());
        QVERIFY((paint.leading.size() + paint.sender.size()) * 2 <= bytes.size());
    }
}

QTEST_GUILESS_MAIN(TestRecordWire)
#include "tst_records_wire.moc"
