#ifndef LUMOMQTT_RECORDSTREAM_H
#define LUMOMQTT_RECORDSTREAM_H

#include <QByteArray>
#include <QDataStream>
#include <QString>

namespace LumoMqtt {

// The board and paint records are written in Qt 5.15's data stream format
// whichever Qt the SDK is built with, so that builds against Qt 5 and Qt 6
// exchange the same bytes.
constexpr QDataStream::Version kRecordStreamVersion = QDataStream::Qt_5_15;

// Reads the fields of a record written by QDataStream in its default
// settings (big-endian) from bytes that come from outside and are not
// trusted. It never reads past the bytes and allocates no more than the
// bytes left, whatever a length prefix claims. Once a field is cut short or
// corrupt, that field and every later one read as empty or 0, as they would
// past the end of a data stream.
class RecordReader
{
public:
    explicit RecordReader(const QByteArray &bytes);

    QString readString();
    QByteArray readBytes();
    qint32 readInt32();
    qint64 readInt64();
    bool readBool();

    // False once a field could not be read whole.
    bool ok() const { return !m_failed; }

private:
    // Points `field` at the next `size` bytes and moves past them; fails,
    // for good, when fewer are left.
    bool take(quint32 size, const char *&field);
    // A length prefix: the null marker, or a length that the bytes left
    // can hold.
    bool takeLength(quint32 &length, bool &isNull);

    const char *m_pos;
    const char *m_end;
    bool m_failed = false;
};

} // namespace LumoMqtt

#endif
