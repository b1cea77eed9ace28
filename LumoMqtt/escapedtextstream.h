#ifndef LUMOMQTT_ESCAPEDTEXTSTREAM_H
#define LUMOMQTT_ESCAPEDTEXTSTREAM_H

#include <rapidjson/encodings.h>
#include <rapidjson/rapidjson.h>

#include <cstddef>

namespace LumoMqtt {

// A JSON text nested as a string inside another JSON text, read through the
// escapes of that string as it goes: an input stream for rapidjson's reader
// over the inner stream, which has just read the string's opening quote.
// It ends (Peek() gives '\0') at the closing quote. Streams nest, one per
// level of nesting, so that a text nested twice is read without a copy of
// either level.
//
// It reads only strings that the outer level's reading has found valid. An
// escaped zero, which the reader would take for the end, and anything
// invalid end the text early and mark it failed.
template <typename Inner>
class EscapedTextStream
{
public:
    using Ch = char;

    explicit EscapedTextStream(Inner &inner)
        : m_inner(inner)
    {
    }

    Ch Peek() const
    {
        if (m_at == m_size)
            decodeNext();
        return m_at < m_size ? m_unit[m_at] : '\0';
    }
    Ch Take()
    {
        const Ch c = Peek();
        if (m_at < m_size) {
            ++m_at;
            ++m_taken;
        }
        return c;
    }
    std::size_t Tell() const { return m_taken; }

    // Whether the text ended at the string's closing quote.
    bool atEnd() const { return m_ended && !m_failed; }
    bool failed() const { return m_failed; }
    const Inner &inner() const { return m_inner; }

    // Not an output stream.
    Ch *PutBegin()
    {
        RAPIDJSON_ASSERT(false);
        return nullptr;
    }
    void Put(Ch) { RAPIDJSON_ASSERT(false); }
    void Flush() { RAPIDJSON_ASSERT(false); }
    std::size_t PutEnd(Ch *)
    {
        RAPIDJSON_ASSERT(false);
        return 0;
    }

private:
    // Reads the next character of the text, as one to four UTF-8 bytes.
    RAPIDJSON_FORCEINLINE void decodeNext() const
    {
        m_at = m_size = 0;
        if (m_ended || m_failed)
            return;
        const Ch c = m_inner.Peek();
        if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) {
            m_inner.Take();
            m_unit[m_size++] = c;
            return;
        }
        decodeSpecial(c);
    }
    // The end of the text, an escape, or a character that fails it.
    void decodeSpecial(Ch c) const
    {
        if (c == '"') {
            m_inner.Take();
            m_ended = true;
            return;
        }
        if (c != '\\') {
            m_failed = true;
            return;
        }
        m_inner.Take();
        switch (m_inner.Take()) {
        case '"': m_unit[m_size++] = '"'; break;
        case '\\': m_unit[m_size++] = '\\'; break;
        case '/': m_unit[m_size++] = '/'; break;
        case 'b': m_unit[m_size++] = '\b'; break;
        case 'f': m_unit[m_size++] = '\f'; break;
        case 'n': m_unit[m_size++] = '\n'; break;
        case 'r': m_unit[m_size++] = '\r'; break;
        case 't': m_unit[m_size++] = '\t'; break;
        case 'u': encode(codePoint()); break;
        default: m_failed = true;
        }
    }
    unsigned hex4() const
    {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const Ch c = m_inner.Take();
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= unsigned(c - 'A' + 10);
            else
                m_failed = true;
        }
        return value;
    }
    // After "\u": the code point, joining a surrogate pair; 0 (failed) for
    // a lone surrogate.
    unsigned codePoint() const
    {
        const unsigned first = hex4();
        if (first < 0xD800 || first > 0xDFFF)
            return first;
        if (first > 0xDBFF || m_inner.Take() != '\\' || m_inner.Take() != 'u')
            return 0;
        const unsigned second = hex4();
        if (second < 0xDC00 || second > 0xDFFF)
            return 0;
        return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
    }
    // Takes the bytes that rapidjson's encoder writes into the unit.
    struct UnitWriter {
        const EscapedTextStream &stream;
        void Put(Ch c) const { stream.m_unit[stream.m_size++] = c; }
    };
    void encode(unsigned codePoint) const
    {
        if (codePoint == 0 || m_failed) {
            m_failed = true;
            return;
        }
        UnitWriter writer{*this};
        rapidjson::UTF8<Ch>::Encode(writer, codePoint);
    }

    Inner &m_inner;
    mutable Ch m_unit[4] = {};
    mutable int m_size = 0;
    mutable int m_at = 0;
    mutable bool m_ended = false;
    mutable bool m_failed = false;
    std::size_t m_taken = 0;
};

} // namespace LumoMqtt

#endif
