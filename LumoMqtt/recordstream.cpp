/*
 * Walks a byte buffer field by field with a position, an end and a failure flag. Every read goes
 * through take(), which checks the bytes left and moves on; strings and byte arrays first pass
 * takeLength(). The flag is never cleared, so a caller may read a whole record and ask ok() once
 * at the end.
 */
#include "recordstream.h"

#include <QtEndian>

namespace LumoMqtt {

namespace {

// QDataStream writes a null QString or QByteArray as this length.
constexpr quint32 kNullLength = 0xFFFFFFFFu;

} // namespace

RecordReader::RecordReader(const QByteArray &bytes)
    : m_pos(bytes.constData())
    , m_end(bytes.constData() + bytes.size())
{
}

bool RecordReader::take(quint32 size, const char *&field)
{
    // Compares the bytes left instead of adding size to m_pos, which a huge size could carry past
    // the buffer.
    if (m_failed || quint64(m_end - m_pos) < size) {
        m_failed = true;
        return false;
    }
    field = m_pos;
    m_pos += size;
    return true;
}

bool RecordReader::takeLength(quint32 &length, bool &isNull)
{
    const char *field = nullptr;
    if (!take(sizeof(quint32), field))
        return false;
    length = qFromBigEndian<quint32>(field);
    isNull = length == kNullLength;
    // Checked before the caller allocates: a prefix of 1000 with 10 bytes left fails here.
    if (!isNull && quint64(m_end - m_pos) < length) {
        m_failed = true;
        return false;
    }
    return true;
}

QString RecordReader::readString()
{
    quint32 length = 0;
    bool isNull = false;
    if (!takeLength(length, isNull))
        return QString();
    if (isNull)
        return QString();
    // UTF-16 code units: an odd byte length cannot be a string.
    if (length % 2 != 0) {
        m_failed = true;
        return QString();
    }
    const char *units = nullptr;
    // Cannot fail, as takeLength found this many bytes left.
    take(length, units);
    QString text(int(length / 2), Qt::Uninitialized);
    // Converts each code unit to the host's byte order; a length of 6 gives 3 units.
    qFromBigEndian<quint16>(units, text.size(), text.data());
    return text;
}

QByteArray RecordReader::readBytes()
{
    quint32 length = 0;
    bool isNull = false;
    if (!takeLength(length, isNull))
        return QByteArray();
    if (isNull)
        return QByteArray();
    const char *bytes = nullptr;
    take(length, bytes);
    return QByteArray(bytes, int(length));
}

qint32 RecordReader::readInt32()
{
    const char *field = nullptr;
    return take(sizeof(qint32), field) ? qFromBigEndian<qint32>(field) : 0;
}

qint64 RecordReader::readInt64()
{
    const char *field = nullptr;
    return take(sizeof(qint64), field) ? qFromBigEndian<qint64>(field) : 0;
}

bool RecordReader::readBool()
{
    const char *field = nullptr;
    return take(1, field) && *field != 0;
}

} // namespace LumoMqtt
