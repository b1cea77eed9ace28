#ifndef LUMOMQTT_NESTEDDATA_H
#define LUMOMQTT_NESTEDDATA_H

#include "envelopedata.h"
#include "jsonvariant.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace LumoMqtt {

// The members of one JSON object: strings as QStrings, every other value as
// QJsonDocument reads it (whole numbers exactly, objects and arrays as
// empty ones). Missing members read as null text or an undefined value.
// Kept as lists: an object of the device path has a handful of members.
struct JsonMembers
{
    std::vector<std::pair<QString, QString>> strings;
    std::vector<std::pair<QString, QJsonValue>> others;

    QString string(const QString &key) const
    {
        const auto text = find(strings, key);
        return text != strings.end() ? text->second : QString();
    }
    // The member as EnvelopeData reads it: a string as it is, any other
    // value as its variant gives it ("5" for the number 5).
    QString toString(const QString &key) const
    {
        const auto text = find(strings, key);
        return text != strings.end() ? text->second : variantOfJson(value(key)).toString();
    }
    int toInt(const QString &key) const { return variantOfJson(value(key)).toInt(); }
    bool readCount(const QString &key, int *count) const { return readCountOf(value(key), count); }
    // The member as QJsonValue; string() takes a long text without a copy.
    QJsonValue value(const QString &key) const
    {
        const auto text = find(strings, key);
        if (text != strings.end())
            return QJsonValue(text->second);
        const auto other = find(others, key);
        return other != others.end() ? other->second : QJsonValue(QJsonValue::Undefined);
    }

private:
    template <typename List>
    static typename List::const_iterator find(const List &list, const QString &key)
    {
        return std::find_if(list.begin(), list.end(), [&](const auto &member) { return member.first == key; });
    }
};

// A QJsonObject read through the calls of JsonMembers, so that one reading
// of a record serves both.
struct JsonObjectMembers
{
    QJsonObject object;
    QString string(const QString &key) const { return object.value(key).toString(); }
    QJsonValue value(const QString &key) const { return object.value(key); }
};

// How the data's member holds the objects nested in it: as one JSON text,
// as a chat's "msg" does, or as a list of such texts, as a history answer's
// "msg" and a roster's "user" do; or no member is read so.
enum class Nesting { Text, List, None };

// What one reading of an envelope's data takes from it.
struct NestedReading
{
    QString member; // that holds the nested objects
    Nesting nesting = Nesting::Text;
    // A list longer than this is only counted, so that its length can be
    // refused before its objects are built.
    std::size_t maxTexts = 1;
    // The data's other members that are kept; the rest are only checked,
    // so that a long text that nobody reads costs no copy.
    QStringList dataMembers;

    bool operator==(const NestedReading &other) const
    {
        return member == other.member && nesting == other.nesting && maxTexts == other.maxTexts
            && dataMembers == other.dataMembers;
    }
};

// An envelope's data with the objects nested in one of its members: the
// data's members that were asked for, and the members of each nested
// object.
struct NestedData
{
    JsonMembers data;
    std::vector<JsonMembers> nested; // one for Nesting::Text
    std::size_t textCount = 0; // of a list, also past maxTexts
};

// Reads the data of an envelope straight from its wire form, through both
// levels of escapes, without a copy of either level: the text of the nested
// object's strings goes into their QStrings as it is read (Nesting::Text,
// or Nesting::None for the data's members alone). `dataAt` is
// where the data's text begins in `text`, as readEnvelope gives it once it
// has checked the UTF-8 of that text.
//
// It gives nothing where it would not read exactly what QJsonDocument reads
// level by level (see readEnvelope): then the caller reads it that way.
std::optional<NestedData> readNestedData(const char *text, int length, int dataAt, const NestedReading &reading);
// The same from the data's bytes (MqttProtocol::data()), which costs copies
// of both levels and reads faster where they are short.
std::optional<NestedData> readNestedData(const QByteArray &data, const NestedReading &reading);

// Takes one text of a list as its UTF-8.
using TextTaker = std::function<void(const QByteArray &)>;

// Reads a list member of JSON texts (Nesting::List), each of which must be
// a string, and hands each text to `take` as its UTF-8, one at a time, for
// the records' own readers: the data's members and the list's count come
// back, no nested members. A list longer than maxTexts is only counted.
std::optional<NestedData> readNestedTexts(const char *text, int length, int dataAt, const NestedReading &reading,
                                          const TextTaker &take);
std::optional<NestedData> readNestedTexts(const QByteArray &data, const NestedReading &reading,
                                          const TextTaker &take);

} // namespace LumoMqtt

#endif
