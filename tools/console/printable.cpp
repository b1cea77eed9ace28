#include "printable.h"

namespace {

// C0 and C1 controls and DEL, and the marks that reorder the characters
// after them (bidirectional embeddings, overrides and isolates).
bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069)
        || c == 0x2028 || c == 0x2029;
}

QString escaped(char16_t c)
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
    return QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
}

} // namespace

QString printable(const QString &text)
{
    QString result;
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (!isControl(c)) {
            if (!result.isNull())
                result.append(QChar(c));
            continue;
        }
        if (result.isNull())
            result = text.left(i); // copied only when something must change
        result.append(escaped(c));
    }
    return result.isNull() ? text : result;
}
