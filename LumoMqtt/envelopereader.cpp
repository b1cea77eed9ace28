#include "envelopereader.h"

#include "escapedtextstream.h"
#include "jsonnumber.h"
#include "mqttvocabulary.h"
#include "utf8text.h"

#include <QByteArray>
#include <QString>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstring>

namespace {

enum Member { Id, Platform, Source, Type, Action, Sender, Data, Other };

Member memberOf(const char *key, rapidjson::SizeType length)
{
    namespace Key = LumoMqtt::Key;
    static const struct
    {
        QLatin1String name;
        Member member;
    } members[] = { { Key::Id, Id },         { Key::Platform, Platform }, { Key::Source, Source },
                    { Key::Type, Type },     { Key::Action, Action },     { Key::Sender, Sender },
                    { Key::Data, Data } };
    for (const auto &candidate : members) {
        if (rapidjson::SizeType(candidate.name.size()) == length
            && std::memcmp(candidate.name.data(), key, length) == 0)
            return candidate.member;
    }
    return Other;
}

// Deeper nesting is left to QJsonDocument, which has a depth limit of its
// own.
const int MaxDepth = 64;

// Collects the envelope's string members at the top level of the object.
// A member of another type reads as empty, as QJsonValue::toString() gives
// it. Returning false ends the reading, and the text goes to QJsonDocument:
// for a root that is not an object, for an envelope member given twice, of
// which QJsonDocument keeps one, and for a member or a member name that
// QJsonDocument reads otherwise than its decoded bytes (readsAsDocument).
class EnvelopeHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, EnvelopeHandler>
{
public:
    // With keepData false, the data member's place is noted instead.
    EnvelopeHandler(const rapidjson::MemoryStream &stream, bool keepData)
        : m_stream(stream)
        , m_keepData(keepData)
    {
    }

    bool Default() { return m_depth > 0; }
    // A number that QJsonDocument refuses fails the whole text there.
    bool RawNumber(const char *text, rapidjson::SizeType length, bool)
    {
        return m_depth > 0 && LumoMqtt::jsonNumber(text, int(length)).has_value();
    }
    bool String(const char *text, rapidjson::SizeType length, bool)
    {
        if (m_depth != 1 || m_member == Other)
            return m_depth > 0;
        if (!LumoMqtt::readsAsDocument(text, length))
            return false;
        if (m_member == Data && m_keepData)
            m_data = QByteArray(text, int(length));
        else if (m_member == Data)
            m_dataIsText = true;
        else
            m_strings[m_member] = QString::fromUtf8(text, int(length));
        return true;
    }
    bool Key(const char *text, rapidjson::SizeType length, bool)
    {
        if (m_depth != 1)
            return true;
        if (!LumoMqtt::readsAsDocument(text, length))
            return false;
        m_member = memberOf(text, length);
        const unsigned bit = 1u << m_member;
        if (m_member != Other && (m_seen & bit))
            return false;
        m_seen |= bit;
        if (m_member == Data)
            m_afterDataKey = m_stream.Tell();
        return true;
    }
    bool StartObject() { return open(); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return m_depth > 0 && open(); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    MqttProtocol envelope() const
    {
        MqttProtocol envelope(m_strings[Type], m_strings[Action], m_strings[Sender], m_data);
        envelope.setId(m_strings[Id]);
        envelope.setPlatform(m_strings[Platform]);
        envelope.setSource(m_strings[Source]);
        return envelope;
    }
    // Where the data member's text begins, -1 when it is not a string.
    int dataAt(const char *text) const
    {
        if (!m_dataIsText)
            return -1;
        std::size_t at = m_afterDataKey;
        while (text[at] != '"')
            ++at; // white space and the colon, which the reader has checked
        return int(at + 1);
    }

private:
    bool open()
    {
        m_member = Other;
        return ++m_depth <= MaxDepth;
    }
    bool close()
    {
        --m_depth;
        return true;
    }

    const rapidjson::MemoryStream &m_stream;
    const bool m_keepData;
    bool m_dataIsText = false;
    std::size_t m_afterDataKey = 0;
    int m_depth = 0;
    Member m_member = Other;
    unsigned m_seen = 0;
    QString m_strings[Data];
    QByteArray m_data;
};

} // namespace

namespace LumoMqtt {

std::optional<MqttProtocol> readEnvelope(const char *text, int length, int *dataAt)
{
    rapidjson::MemoryStream stream(text, size_t(length));
    EnvelopeHandler handler(stream, dataAt == nullptr);
    rapidjson::Reader reader;
    constexpr unsigned Flags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag
        | rapidjson::kParseNumbersAsStringsFlag;
    // The stream reads a zero byte as its end: the whole text must be read.
    if (reader.Parse<Flags>(stream, handler).IsError() || stream.Tell() != size_t(length))
        return std::nullopt;
    if (dataAt)
        *dataAt = handler.dataAt(text);
    return handler.envelope();
}

int textLength(const QByteArray &wire)
{
    const void *zero = std::memchr(wire.constData(), 0, std::size_t(wire.size()));
    return zero ? int(static_cast<const char *>(zero) - wire.constData()) : wire.size();
}

std::optional<MqttProtocol> withData(const MqttProtocol &header, const char *text, int length, int dataAt)
{
    QByteArray data;
    if (dataAt >= 0) {
        rapidjson::MemoryStream wire(text + dataAt, std::size_t(length - dataAt));
        EscapedTextStream<rapidjson::MemoryStream> stream(wire);
        data.reserve(length - dataAt);
        while (stream.Peek() != '\0')
            data.append(stream.Take());
        if (!stream.atEnd())
            return std::nullopt;
        data.squeeze();
    }
    MqttProtocol envelope(header.type(), header.action(), header.sender(), data);
    envelope.setId(header.id());
    envelope.setPlatform(header.platform());
    envelope.setSource(header.source());
    return envelope;
}

} // namespace LumoMqtt
