#include "printable.h"

#include <QChar>

namespace {

// C0 and C1 controls and DEL, line and paragraph separators, and every
// format character: the marks that reorder the characters after them
// (Bidi_Control: embeddings, overrides, isolates, the directional marks),
// invisible joiners and spaces, the byte order mark, interlinear annotation
// marks and tag characters, which hide text or change what a line shows.
bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || (c >= 0xe0000 && c <= 0xe007f)
        || QChar::category(uint(c)) == QChar::Other_Format;
}

QString escaped(char32_t c)
{
    switch (c) {
    case '\n':
        return QStringLiteral("\\n");
    case '\r':
        return QStringLiteral("\\r");
    case '\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    if (c <= 0xff)
        return QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    if (c <= 0xffff)
        return QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    return QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
}

// The code point at i and how many UTF-16 units it takes; a lone
// surrogate stands for itself.
char32_t codePointAt(const QString &text, int i, int *units)
{
    const QChar first = text.at(i);
    if (first.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(first, text.at(i + 1));
    }
    *units = 1;
    return first.unicode();
}

} // namespace

QString printable(const QString &text)
{
    QString result;
    for (int i = 0; i < text.size();) {
        int units = 1;
        const char32_t c = codePointAt(text, i, &units);
        if (!isControl(c)) {
            if (!result.isNull())
                result.append(text.constData() + i, units);
            i += units;
            continue;
        }
        if (result.isNull())
            result = text.left(i); // copied only when something must change
        result.append(escaped(c));
        i += units;
    }
    return result.isNull() ? text : result;
}
