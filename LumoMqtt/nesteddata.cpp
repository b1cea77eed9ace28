#include "nesteddata.h"

#include "escapedtextstream.h"
#include "jsonnumber.h"
#include "utf8text.h"

#include <QByteArray>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <string>

namespace {

using Level1 = LumoMqtt::EscapedTextStream<rapidjson::MemoryStream>;
using Level2 = LumoMqtt::EscapedTextStream<Level1>;
using LumoMqtt::JsonMembers;

// Deeper nesting is left to QJsonDocument, which has a depth limit of its
// own.
const int MaxDepth = 64;
// Numbers come as their text, which jsonNumber reads as QJsonDocument does:
// RapidJSON 1.1's own conversion of some long numbers is undefined (a
// significand that rounds up past 64 bits). The UTF-8 needs no second
// check: readEnvelope has checked every byte of the data's text, and the
// escapes decode to valid UTF-8 or fail.
constexpr unsigned Flags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

// The nesting and the member names of a handler's object: false for a root
// that is not an object, a member given twice or nesting too deep.
class ObjectShape
{
public:
    bool open(bool isArray)
    {
        if (m_depth == 0 && isArray)
            return false;
        return ++m_depth <= MaxDepth;
    }
    void close() { --m_depth; }
    int depth() const { return m_depth; }
    bool isMember() const { return m_depth == 1; }
    bool addKey(const QString &key)
    {
        if (std::find(m_keys.begin(), m_keys.end(), key) != m_keys.end())
            return false;
        m_keys.push_back(key);
        m_key = key;
        return true;
    }
    const QString &key() const { return m_key; }

private:
    int m_depth = 0;
    std::vector<QString> m_keys;
    QString m_key;
};

// The members of a handler's object, of every type but strings: each as
// QJsonDocument reads it, objects and arrays as empty ones. `Handler`
// reads the strings and the member names, into shape() and members().
template <typename Handler>
class MemberValues : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler>
{
public:
    bool Null() { return member(QJsonValue(QJsonValue::Null)); }
    bool Bool(bool b) { return member(QJsonValue(b)); }
    // The number's text, which `Handler` finds (numberText).
    // Every number is read, as one that QJsonDocument refuses fails the
    // whole text.
    bool RawNumber(const char *text, rapidjson::SizeType length, bool)
    {
        const std::optional<QByteArray> number = static_cast<Handler *>(this)->numberText(text, length);
        const std::optional<QJsonValue> value =
            number ? LumoMqtt::jsonNumber(number->constData(), number->size()) : std::nullopt;
        return value && member(*value);
    }
    // Where the reader keeps the text it hands out.
    std::optional<QByteArray> numberText(const char *text, rapidjson::SizeType length) const
    {
        return QByteArray::fromRawData(text, int(length));
    }
    bool StartObject() { return container(QJsonValue::Object, false); }
    bool EndObject(rapidjson::SizeType) { return m_shape.close(), true; }
    bool StartArray() { return container(QJsonValue::Array, true); }
    bool EndArray(rapidjson::SizeType) { return m_shape.close(), true; }

    const JsonMembers &members() const { return m_members; }

    // Which members `Handler` keeps.
    bool isKept() const { return true; }

protected:
    bool member(const QJsonValue &value)
    {
        if (m_shape.isMember() && static_cast<const Handler *>(this)->isKept())
            m_members.others.emplace_back(m_shape.key(), value);
        return m_shape.depth() > 0;
    }
    bool container(QJsonValue::Type type, bool isArray)
    {
        if (m_shape.isMember() && static_cast<const Handler *>(this)->isKept())
            m_members.others.emplace_back(m_shape.key(), QJsonValue(type));
        return m_shape.open(isArray);
    }

    ObjectShape m_shape;
    JsonMembers m_members;
};

// A string or member name decoded by the reader, or nothing where
// QJsonDocument would read it otherwise.
std::optional<QString> exactText(const char *text, rapidjson::SizeType length)
{
    if (!LumoMqtt::readsAsDocument(text, length))
        return std::nullopt;
    return QString::fromUtf8(text, int(length));
}

// Where each nested text is: its bytes when the data is read from them,
// or where it ends in the wire form and where the token before it ends
// (the member's name or the list's previous element), from which the text
// is found again.
struct NestedText
{
    QByteArray bytes;
    std::size_t afterPrevious = 0;
    std::size_t end = 0;
};

// The data object: its members, and the nested member's texts (one, or
// each string of its list), or where they are in the wire form when the
// data is read from there. A list of more than `maxTexts` texts is only
// counted.
class DataHandler : public MemberValues<DataHandler>
{
public:
    DataHandler(const LumoMqtt::NestedReading &reading, const Level1 *wire)
        : m_member(reading.nesting == LumoMqtt::Nesting::None ? QString() : reading.member)
        , m_nesting(reading.nesting)
        , m_maxTexts(reading.maxTexts)
        , m_kept(reading.dataMembers)
        , m_wire(wire)
    {
    }

    bool String(const char *text, rapidjson::SizeType length, bool)
    {
        const bool listed = inList();
        if (!m_shape.isMember() && !listed)
            return m_shape.depth() > 0;
        if (!LumoMqtt::readsAsDocument(text, length))
            return false;
        if (listed || (!m_member.isNull() && m_shape.key() == m_member && m_nesting == LumoMqtt::Nesting::Text))
            return addText(text, length);
        if (m_shape.key() == m_member)
            return false; // a list was expected
        if (isKept())
            m_members.strings.emplace_back(m_shape.key(), QString::fromUtf8(text, int(length)));
        return true;
    }
    bool Key(const char *text, rapidjson::SizeType length, bool)
    {
        if (!m_shape.isMember())
            return true;
        std::optional<QString> key = exactText(text, length);
        if (!key || !m_shape.addKey(*key))
            return false;
        if (m_shape.key() == m_member)
            m_afterPrevious = position();
        return true;
    }
    bool isKept() const { return m_kept.contains(m_shape.key()); }
    // Only strings in the list of texts.
    bool Null() { return !inList() && MemberValues::Null(); }
    bool Bool(bool b) { return !inList() && MemberValues::Bool(b); }
    bool RawNumber(const char *text, rapidjson::SizeType length, bool copy)
    {
        return !inList() && MemberValues::RawNumber(text, length, copy);
    }
    bool StartObject() { return !inList() && MemberValues::StartObject(); }
    bool StartArray()
    {
        if (inList())
            return false;
        const bool opensList = m_shape.isMember() && !m_member.isNull() && m_shape.key() == m_member
            && m_nesting == LumoMqtt::Nesting::List;
        if (!MemberValues::StartArray())
            return false;
        if (opensList) {
            m_listOpen = m_nestedFound = true;
            m_afterPrevious = position();
        }
        return true;
    }
    bool EndArray(rapidjson::SizeType count)
    {
        m_listOpen = m_listOpen && !inList();
        return MemberValues::EndArray(count);
    }

    bool nestedFound() const { return m_nestedFound; }
    std::size_t textCount() const { return m_textCount; }
    const std::vector<NestedText> &texts() const { return m_texts; }

private:
    bool inList() const { return m_listOpen && m_shape.depth() == 2; }
    std::size_t position() const { return m_wire ? m_wire->inner().Tell() : 0; }
    bool addText(const char *text, rapidjson::SizeType length)
    {
        m_nestedFound = true;
        if (++m_textCount > m_maxTexts) {
            m_texts.clear(); // a list too long is only counted
        } else {
            NestedText nested;
            if (m_wire) {
                nested.afterPrevious = m_afterPrevious;
                nested.end = position();
            } else {
                nested.bytes = QByteArray(text, int(length));
            }
            m_texts.push_back(std::move(nested));
        }
        m_afterPrevious = position();
        return true;
    }

    const QString m_member;
    const LumoMqtt::Nesting m_nesting;
    const std::size_t m_maxTexts;
    const QStringList m_kept;
    const Level1 *const m_wire;
    std::vector<NestedText> m_texts;
    std::size_t m_textCount = 0;
    std::size_t m_afterPrevious = 0;
    bool m_listOpen = false;
    bool m_nestedFound = false;
};

// The innermost text, with rapidjson's in-place reading: the reader writes
// each string it reads back into the stream, which decodes it into a
// QString a chunk at a time, so that no string is held twice.
class DecodingStream
{
public:
    using Ch = char;

    // A text's characters are at most as many as its bytes: `bound`.
    DecodingStream(Level2 &source, int bound)
        : m_source(source)
        , m_bound(bound)
    {
    }

    Ch Peek() const { return m_source.Peek(); }
    Ch Take()
    {
        const Ch c = m_source.Take();
        m_recent[m_taken++ % Recent] = c;
        return c;
    }
    std::size_t Tell() const { return m_source.Tell(); }

    // The last characters taken, which for a number the reader has just
    // read are its text (an in-place reading hands out no text of it).
    // Nothing for a text too long to be kept.
    std::optional<QByteArray> lastTaken(std::size_t length) const
    {
        if (length > Recent || length > m_taken)
            return std::nullopt;
        QByteArray text(int(length), Qt::Uninitialized);
        for (std::size_t i = 0; i < length; ++i)
            text[int(i)] = m_recent[(m_taken - length + i) % Recent];
        return text;
    }

    Ch *PutBegin()
    {
        m_text = QString();
        m_bytes.clear();
        m_put = 0;
        m_exact = true;
        m_previous = 0;
        m_count = 0;
        m_start = 0;
        return nullptr;
    }
    // The reader ends each string with a zero of its own; it is held back
    // until the next byte shows it was part of the text.
    void Put(Ch c)
    {
        if (m_put++ > 0)
            append(m_held);
        m_held = c;
    }
    void Flush() {}
    std::size_t PutEnd(Ch *)
    {
        if (!m_text.isNull())
            flush();
        return m_put;
    }

    // Whether the last string reads as QJsonDocument reads it (see
    // readsAsDocument), checked a byte at a time as it is decoded.
    bool exact() const { return m_exact; }
    // The last string read.
    QString takeText()
    {
        if (m_text.isNull())
            return QString::fromUtf8(m_bytes.data(), int(m_bytes.size()));
        m_text.squeeze();
        return std::move(m_text);
    }

private:
    static constexpr std::size_t Chunk = 4096;
    // Longer numbers than this are left to QJsonDocument.
    static constexpr std::size_t Recent = 64;

    void append(Ch c)
    {
        check(static_cast<unsigned char>(c));
        // A chunk ends before a character, never inside one.
        if (m_bytes.size() >= Chunk && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            if (m_text.isNull())
                m_text.reserve(m_bound);
            flush();
        }
        m_bytes.push_back(c);
    }
    // A lone surrogate from a \u escape, or a byte-order mark that starts
    // the string.
    void check(unsigned char byte)
    {
        if (m_previous == 0xED && byte >= 0xA0)
            m_exact = false;
        if (m_count < 3) {
            m_start = m_start << 8 | byte;
            if (++m_count == 3 && m_start == 0xEFBBBF)
                m_exact = false;
        }
        m_previous = byte;
    }
    void flush()
    {
        LumoMqtt::appendUtf8(&m_text, m_bytes.data(), int(m_bytes.size()));
        m_bytes.clear();
    }

    Level2 &m_source;
    const int m_bound;
    QString m_text;
    std::string m_bytes;
    std::size_t m_put = 0;
    Ch m_held = 0;
    bool m_exact = true;
    unsigned char m_previous = 0;
    int m_count = 0;
    unsigned m_start = 0;
    Ch m_recent[Recent] = {};
    std::size_t m_taken = 0;
};

// The nested object's members; their strings come from the decoding stream
// where there is one.
class MembersHandler : public MemberValues<MembersHandler>
{
public:
    explicit MembersHandler(DecodingStream *stream)
        : m_stream(stream)
    {
    }

    bool String(const char *text, rapidjson::SizeType length, bool)
    {
        if (!m_shape.isMember())
            return m_shape.depth() > 0;
        std::optional<QString> string = textOf(text, length);
        if (!string)
            return false;
        m_members.strings.emplace_back(m_shape.key(), std::move(*string));
        return true;
    }
    bool Key(const char *text, rapidjson::SizeType length, bool)
    {
        if (!m_shape.isMember())
            return true;
        const std::optional<QString> key = textOf(text, length);
        return key && m_shape.addKey(*key);
    }
    std::optional<QByteArray> numberText(const char *text, rapidjson::SizeType length) const
    {
        return m_stream ? m_stream->lastTaken(length) : QByteArray::fromRawData(text, int(length));
    }

private:
    std::optional<QString> textOf(const char *text, rapidjson::SizeType length)
    {
        if (!m_stream)
            return exactText(text, length);
        QString string = m_stream->takeText();
        if (!m_stream->exact())
            return std::nullopt;
        return string;
    }

    DecodingStream *const m_stream;
};

// Takes white space and the separator before a value, the colon after a
// name or the bracket or comma in a list; true when that value is a
// string, whose opening quote it takes too.
template <typename Stream>
bool enterStringValue(Stream &stream)
{
    for (;;) {
        switch (stream.Peek()) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case ':':
        case '[':
        case ',':
            stream.Take();
            break;
        default:
            return stream.Take() == '"';
        }
    }
}

// The object of one nested text in the wire form, read through both levels
// of escapes into its members.
std::optional<JsonMembers> readNestedText(const char *data, std::size_t dataLength, const NestedText &at)
{
    rapidjson::MemoryStream wire(data + at.afterPrevious, dataLength - at.afterPrevious);
    Level1 dataText(wire);
    if (!enterStringValue(dataText))
        return std::nullopt;
    Level2 nestedText(dataText);
    DecodingStream stream(nestedText, int(at.end - at.afterPrevious));
    MembersHandler handler(&stream);
    rapidjson::Reader reader;
    if (reader.Parse<Flags | rapidjson::kParseInsituFlag>(stream, handler).IsError() || !nestedText.atEnd())
        return std::nullopt;
    return handler.members();
}

// One nested text in the wire form decoded through both levels of escapes
// to its UTF-8; nothing where it would not read as QJsonDocument reads it.
std::optional<QByteArray> decodeNestedText(const char *data, std::size_t dataLength, const NestedText &at)
{
    rapidjson::MemoryStream wire(data + at.afterPrevious, dataLength - at.afterPrevious);
    Level1 dataText(wire);
    if (!enterStringValue(dataText))
        return std::nullopt;
    Level2 nestedText(dataText);
    QByteArray text;
    text.reserve(int(at.end - at.afterPrevious));
    while (nestedText.Peek() != '\0')
        text.append(nestedText.Take());
    if (!nestedText.atEnd() || !LumoMqtt::readsAsDocument(text.constData(), std::size_t(text.size())))
        return std::nullopt;
    return text;
}

// The object of one nested text from its bytes.
std::optional<JsonMembers> readNestedText(const QByteArray &text)
{
    rapidjson::MemoryStream stream(text.constData(), std::size_t(text.size()));
    MembersHandler handler(nullptr);
    rapidjson::Reader reader;
    if (reader.Parse<Flags>(stream, handler).IsError() || stream.Tell() != std::size_t(text.size()))
        return std::nullopt;
    return handler.members();
}

// The data's members and the texts found by the first reading, each text
// read with `read`.
template <typename Read>
std::optional<LumoMqtt::NestedData> nestedDataOf(const DataHandler &handler, LumoMqtt::Nesting nesting, Read read)
{
    if (nesting != LumoMqtt::Nesting::None && !handler.nestedFound())
        return std::nullopt;
    LumoMqtt::NestedData result;
    result.data = handler.members();
    result.textCount = handler.textCount();
    result.nested.reserve(handler.texts().size());
    for (const NestedText &text : handler.texts()) {
        std::optional<JsonMembers> members = read(text);
        if (!members)
            return std::nullopt;
        result.nested.push_back(std::move(*members));
    }
    return result;
}

// The data's members and the count of its list, each text of the list
// handed to `take` as its UTF-8 with `decode`.
template <typename Decode>
std::optional<LumoMqtt::NestedData> nestedTextsOf(const DataHandler &handler, Decode decode,
                                                   const LumoMqtt::TextTaker &take)
{
    if (!handler.nestedFound())
        return std::nullopt;
    LumoMqtt::NestedData result;
    result.data = handler.members();
    result.textCount = handler.textCount();
    for (const NestedText &text : handler.texts()) {
        const std::optional<QByteArray> bytes = decode(text);
        if (!bytes)
            return std::nullopt;
        take(*bytes);
    }
    return result;
}

// The first reading of the data in its wire form, which finds its members
// and where its nested texts are; `finish(handler, data, dataLength)` then
// reads the texts, once the reader's buffers are gone.
template <typename Finish>
std::optional<LumoMqtt::NestedData> readInPlace(const char *text, int length, int dataAt,
                                                const LumoMqtt::NestedReading &reading, Finish finish)
{
    if (dataAt < 0 || dataAt > length)
        return std::nullopt;
    const char *data = text + dataAt;
    const std::size_t dataLength = std::size_t(length - dataAt);
    rapidjson::MemoryStream wire(data, dataLength);
    Level1 stream(wire);
    DataHandler handler(reading, &stream);
    {
        rapidjson::Reader reader;
        if (reader.Parse<Flags>(stream, handler).IsError() || !stream.atEnd())
            return std::nullopt;
    }
    return finish(handler, data, dataLength);
}

// The same from the data's bytes, whose nested texts it copies.
template <typename Finish>
std::optional<LumoMqtt::NestedData> readFromBytes(const QByteArray &data, const LumoMqtt::NestedReading &reading,
                                                  Finish finish)
{
    rapidjson::MemoryStream text(data.constData(), std::size_t(data.size()));
    DataHandler handler(reading, nullptr);
    {
        rapidjson::Reader reader;
        if (reader.Parse<Flags | rapidjson::kParseValidateEncodingFlag>(text, handler).IsError()
            || text.Tell() != std::size_t(data.size()))
            return std::nullopt;
    }
    return finish(handler);
}

} // namespace

namespace LumoMqtt {

std::optional<NestedData> readNestedData(const char *text, int length, int dataAt, const NestedReading &reading)
{
    return readInPlace(text, length, dataAt, reading,
                       [&](const DataHandler &handler, const char *data, std::size_t dataLength) {
                           return nestedDataOf(handler, reading.nesting, [&](const NestedText &at) {
                               return readNestedText(data, dataLength, at);
                           });
                       });
}

std::optional<NestedData> readNestedData(const QByteArray &data, const NestedReading &reading)
{
    return readFromBytes(data, reading, [&](const DataHandler &handler) {
        return nestedDataOf(handler, reading.nesting, [](const NestedText &at) { return readNestedText(at.bytes); });
    });
}

std::optional<NestedData> readNestedTexts(const char *text, int length, int dataAt, const NestedReading &reading,
                                          const TextTaker &take)
{
    return readInPlace(text, length, dataAt, reading,
                       [&](const DataHandler &handler, const char *data, std::size_t dataLength) {
                           return nestedTextsOf(
                               handler, [&](const NestedText &at) { return decodeNestedText(data, dataLength, at); },
                               take);
                       });
}

std::optional<NestedData> readNestedTexts(const QByteArray &data, const NestedReading &reading,
                                          const TextTaker &take)
{
    return readFromBytes(data, reading, [&](const DataHandler &handler) {
        return nestedTextsOf(
            handler, [](const NestedText &at) { return std::optional<QByteArray>(at.bytes); }, take);
    });
}

} // namespace LumoMqtt
