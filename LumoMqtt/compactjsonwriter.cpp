/*
 * Builds the text of a flat JSON object by appending to one buffer. The add methods write a
 * member's name and then its value; text goes through writeText when it is UTF-16 and through
 * writeUtf8 when it is valid UTF-8 bytes, and both leave escapes to writeEscape. The constructor
 * opens the object, and finish closes it and moves the buffer out, so finish must be the last
 * call.
 */
#include "compactjsonwriter.h"

#include "utf8text.h"

#include <rapidjson/encodings.h>
#include <rapidjson/memorystream.h>

#include <cstring>

namespace {

// What JSON text needs escaped: the quote, the backslash and the controls.
inline bool needsEscape(uchar c)
{
    return c < 0x20 || c == '"' || c == '\\';
}

// Whether the bytes are valid UTF-8.
bool isValidUtf8(const char *bytes, int size)
{
    rapidjson::MemoryStream in(bytes, std::size_t(size));
    struct Discard {
        void Put(char) {}
    } out;
    // ASCII is skipped without decoding. A sequence cut off at the end fails, as the stream gives
    // '\0' past its last byte and that is no continuation byte.
    while (in.Tell() < std::size_t(size)) {
        if (static_cast<uchar>(in.Peek()) < 0x80)
            in.Take();
        else if (!rapidjson::UTF8<char>::Validate(in, out))
            return false;
    }
    return true;
}

} // namespace

namespace LumoMqtt {

CompactJsonWriter::CompactJsonWriter(int reserve)
{
    m_json.reserve(reserve);
    m_json += '{';
}

void CompactJsonWriter::addString(QLatin1String name, const QString &value)
{
    addName(name);
    m_json += '"';
    writeText(value.constData(), value.size());
    m_json += '"';
}

void CompactJsonWriter::addUtf8(QLatin1String name, const QByteArray &bytes)
{
    const int size = int(qstrnlen(bytes.constData(), uint(bytes.size())));
    // Checked before the name is written, because addString writes the name itself.
    if (!isValidUtf8(bytes.constData(), size)) {
        // Malformed sequences as their replacement characters.
        QString text;
        appendUtf8(&text, bytes.constData(), size);
        addString(name, text);
        return;
    }
    addName(name);
    m_json += '"';
    int at = 0;
    if (size >= 3 && std::memcmp(bytes.constData(), "\xef\xbb\xbf", 3) == 0) {
        writeEscape(0xFEFF); // see writeText
        at = 3;
    }
    writeUtf8(bytes.constData() + at, size - at);
    m_json += '"';
}

void CompactJsonWriter::addNull(QLatin1String name)
{
    addName(name);
    m_json += "null";
}

QByteArray CompactJsonWriter::finish()
{
    m_json += '}';
    return std::move(m_json);
}

void CompactJsonWriter::addName(QLatin1String name)
{
    // Before the first member the buffer holds only the '{', so a greater size means that a comma
    // is due.
    if (m_json.size() > 1)
        m_json += ',';
    m_json += '"';
    // Copied unescaped: a name must be ASCII without quotes, backslashes or controls.
    m_json.append(name.data(), name.size());
    m_json += "\":";
}

// UTF-16 into UTF-8; a lone surrogate, which has no UTF-8, as its escape,
// and so a mark that starts the text (see compactJson).
void CompactJsonWriter::writeText(const QChar *text, int size)
{
    for (int i = 0; i < size; ++i) {
        const ushort unit = text[i].unicode();
        if (i == 0 && unit == 0xFEFF) {
            writeEscape(unit);
        } else if (unit < 0x80) {
            if (needsEscape(uchar(unit)))
                writeEscape(unit);
            else
                m_json += char(unit);
        } else if (unit < 0x800) {
            // U+00E9 becomes C3 A9: the upper five bits, then the lower six.
            m_json += char(0xC0 | (unit >> 6));
            m_json += char(0x80 | (unit & 0x3F));
        } else if (!QChar::isSurrogate(unit)) {
            m_json += char(0xE0 | (unit >> 12));
            m_json += char(0x80 | ((unit >> 6) & 0x3F));
            m_json += char(0x80 | (unit & 0x3F));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && text[i + 1].isLowSurrogate()) {
            // The pair D83D DE00 joins into U+1F600, written as F0 9F 98 80; ++i steps over the
            // low half.
            const uint code = QChar::surrogateToUcs4(unit, text[++i].unicode());
            m_json += char(0xF0 | (code >> 18));
            m_json += char(0x80 | ((code >> 12) & 0x3F));
            m_json += char(0x80 | ((code >> 6) & 0x3F));
            m_json += char(0x80 | (code & 0x3F));
        } else {
            writeEscape(unit);
        }
    }
}

// Valid UTF-8 as it is, but for what needs escaping; runs without any are
// copied whole.
void CompactJsonWriter::writeUtf8(const char *bytes, int size)
{
    int runStart = 0;
    for (int i = 0; i < size; ++i) {
        // Bytes from 0x80 on never match, so a run cannot end inside a multi-byte character.
        if (!needsEscape(static_cast<uchar>(bytes[i])))
            continue;
        m_json.append(bytes + runStart, i - runStart);
        writeEscape(static_cast<uchar>(bytes[i]));
        runStart = i + 1;
    }
    m_json.append(bytes + runStart, size - runStart);
}

void CompactJsonWriter::writeEscape(ushort unit)
{
    static const char hex[] = "0123456789abcdef";
    m_json += '\\';
    switch (unit) {
    case '"': m_json += '"'; return;
    case '\\': m_json += '\\'; return;
    case '\b': m_json += 'b'; return;
    case '\f': m_json += 'f'; return;
    case '\n': m_json += 'n'; return;
    case '\r': m_json += 'r'; return;
    case '\t': m_json += 't'; return;
    default:
        m_json += 'u';
        // Four digits, highest first: 0x1F gives 001f.
        for (int shift = 12; shift >= 0; shift -= 4)
            m_json += hex[(unit >> shift) & 0xF];
    }
}

} // namespace LumoMqtt
