/*
 * Checks the text and map forms of Sdk::User and its equality. Records are read from JSON as
 * QString and as std::string and from a QVariantMap, and are written back to JSON and to a map;
 * compareFields judges the results. Expected records are either built by hand in the tables or,
 * for the edge cases of JSON, computed by readByDocument from the same text. Two rules run through
 * the tests: input that cannot be read gives default values instead of an error, and the login id
 * stays out of both forms.
 */
#include "sdkuser.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// The seven flags alternate, so a swap of two neighbours in the constructor, the JSON or the map
// shows up. The login id stays empty because a record read from JSON or a map has none.
Sdk::User fullUser()
{
    Sdk::User user(QStringLiteral("u-1"), 1, QStringLiteral("Teacher"),
                   true, false, true, false, true, false, true);
    user.setHeadImg(QStringLiteral("img/1.png"));
    return user;
}

// Equality looks at the user id only, so field-wise checks are spelled out.
void compareFields(const Sdk::User &actual, const Sdk::User &expected)
{
    QCOMPARE(actual.userId(), expected.userId());
    QCOMPARE(actual.role(), expected.role());
    QCOMPARE(actual.headImg(), expected.headImg());
    QCOMPARE(actual.userName(), expected.userName());
    QCOMPARE(actual.video(), expected.video());
    QCOMPARE(actual.audio(), expected.audio());
    QCOMPARE(actual.videoMute(), expected.videoMute());
    QCOMPARE(actual.audioMute(), expected.audioMute());
    QCOMPARE(actual.privilege(), expected.privilege());
    QCOMPARE(actual.hand(), expected.hand());
    QCOMPARE(actual.stage(), expected.stage());
    QCOMPARE(actual.loginId(), expected.loginId());
}

Sdk::User withRole(int role)
{
    Sdk::User user;
    user.setUserId(QStringLiteral("u"));
    user.setRole(role);
    return user;
}

Sdk::User withUserId(const QString &userId)
{
    Sdk::User user;
    user.setUserId(userId);
    return user;
}

// The record as one QJsonDocument parse of the text reads it, member by
// member: the reference for the library's one-pass reading of plain records.
Sdk::User readByDocument(const QByteArray &utf8)
{
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(utf8, &error).object();
    // A parse error rejects the whole text, even if complete members stood before it, and the
    // result is a default record.
    if (error.error != QJsonParseError::NoError)
        return Sdk::User();
    // Members of the wrong type fall back quietly: toString gives an empty string and toBool gives
    // false. The role is read as text and then converted, so the JSON number 1 gives an empty text
    // and hence 0, and "1a" fails in toInt and gives 0 too.
    Sdk::User user(object.value("userId").toString(), object.value("role").toString().toInt(nullptr, 10),
                   object.value("name").toString(), object.value("video").toBool(), object.value("audio").toBool(),
                   object.value("muteVideo").toBool(), object.value("muteAudio").toBool(),
                   object.value("privilege").toBool(), object.value("hand").toBool(), object.value("stage").toBool());
    user.setHeadImg(object.value("headImg").toString());
    return user;
}

} // namespace

class TestUserRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void fromJson_data();
    void fromJson();
    void fromStdStringMatchesQString_data();
    void fromStdStringMatchesQString();
    void readsAsTheDocumentDoes_data();
    void readsAsTheDocumentDoes();
    void toJsonOfDefaultRecord();
    void toJsonWritesEveryMember();
    void jsonRoundTrip_data();
    void jsonRoundTrip();
    void fromVariantMap_data();
    void fromVariantMap();
    void toVariantMap();
    void variantMapRoundTrip();
    void equality_data();
    void equality();
    void travelsInVariant();
};

void TestUserRecord::defaults()
{
    compareFields(Sdk::User(), Sdk::User(QString(), 0, QString(), false, false, false, false,
                                         false, false, false));
    const Sdk::User user = fullUser();
    QCOMPARE(user.headImg(), QStringLiteral("img/1.png"));
    QVERIFY(user.loginId().isEmpty());
}

void TestUserRecord::fromJson_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<Sdk::User>("expected");

    QTest::newRow("every member")
        << QStringLiteral(R"({"userId":"u-1","role":"1","name":"Teacher","video":true,)"
                          R"("audio":false,"muteVideo":true,"muteAudio":false,"privilege":true,)"
                          R"("hand":false,"stage":true,"headImg":"img/1.png"})")
        << fullUser();
    QTest::newRow("role as decimal text") << QStringLiteral(R"({"userId":"u","role":"42"})") << withRole(42);
    QTest::newRow("negative role") << QStringLiteral(R"({"userId":"u","role":"-7"})") << withRole(-7);
    QTest::newRow("role as JSON number") << QStringLiteral(R"({"userId":"u","role":1})") << withRole(0);
    QTest::newRow("role with letters") << QStringLiteral(R"({"userId":"u","role":"1a"})") << withRole(0);
    QTest::newRow("role fractional text") << QStringLiteral(R"({"userId":"u","role":"1.5"})") << withRole(0);
    // 99999999999 exceeds the int maximum of 2147483647; the conversion fails as a whole and gives
    // 0, not a clipped or wrapped number.
    QTest::newRow("role too large") << QStringLiteral(R"({"userId":"u","role":"99999999999"})") << withRole(0);
    QTest::newRow("role missing") << QStringLiteral(R"({"userId":"u"})") << withRole(0);
    // JSON flags must be real booleans. This is stricter than fromVariantMap(), where the text
    // "true" switches a flag on.
    QTest::newRow("flag as text") << QStringLiteral(R"({"userId":"u","video":"true"})") << withUserId("u");
    QTest::newRow("flag as number") << QStringLiteral(R"({"userId":"u","audio":1,"hand":1})") << withUserId("u");
    QTest::newRow("user id as number") << QStringLiteral(R"({"userId":12,"name":["x"]})") << Sdk::User();
    QTest::newRow("loginId member ignored")
        << QStringLiteral(R"({"userId":"u","loginId":"L1","extra":{"a":1}})") << withUserId("u");
    // In the raw literal the escape sequences of the user id reach the JSON parser as they stand,
    // while the other characters are written directly. The expected record uses ordinary literals,
    // where the compiler resolves the escapes.
    QTest::newRow("non-ASCII texts")
        << QStringLiteral(R"({"userId":"\u00fc-\u5f20","name":"张三 😀","headImg":"ä"})")
        << [] {
               Sdk::User user;
               user.setUserId(QStringLiteral(u"\u00fc-\u5f20"));
               user.setUserName(QStringLiteral(u"张三 😀"));
               user.setHeadImg(QStringLiteral(u"ä"));
               return user;
           }();
    QTest::newRow("empty text") << QString() << Sdk::User();
    QTest::newRow("not JSON") << QStringLiteral("userId=u") << Sdk::User();
    QTest::newRow("trailing garbage") << QStringLiteral(R"({"userId":"u"} x)") << Sdk::User();
    QTest::newRow("array") << QStringLiteral(R"([{"userId":"u"}])") << Sdk::User();
    QTest::newRow("top-level string") << QStringLiteral(R"("u")") << Sdk::User();
}

void TestUserRecord::fromJson()
{
    QFETCH(QString, json);
    QFETCH(Sdk::User, expected);
    compareFields(Sdk::User::fromJson(json), expected);
}

void TestUserRecord::fromStdStringMatchesQString_data()
{
    QTest::addColumn<QString>("json");
    QTest::newRow("non-ASCII") << QStringLiteral(u"{\"userId\":\"é\",\"name\":\"学生\",\"role\":\"3\"}");
    QTest::newRow("not JSON") << QStringLiteral("{");
    QTest::newRow("empty") << QString();
}

void TestUserRecord::fromStdStringMatchesQString()
{
    QFETCH(QString, json);
    // This only shows that the two overloads agree; fromJson() checks the values themselves.
    // toStdString() encodes as UTF-8.
    compareFields(Sdk::User::fromJson(json.toStdString()), Sdk::User::fromJson(json));
}

// Texts at the edges of the plain record shape, and bytes that are not
// UTF-8: each overload reads them as the decoded text parsed by
// QJsonDocument.
void TestUserRecord::readsAsTheDocumentDoes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A plain literal becomes a QByteArray that ends at its first zero byte, so the rows with zero
    // bytes inside build the array with an explicit length.
    const auto row = [](const char *name, const QByteArray &bytes) { QTest::newRow(name) << bytes; };
    row("plain record", R"({"userId":"u-1","role":"1","name":"T","video":true,"audio":false,"muteVideo":true,)"
                        R"("muteAudio":false,"privilege":true,"hand":false,"stage":true,"headImg":"i.png"})");
    row("white space around", " \t\r\n{ \"userId\" : \"u\" , \"hand\" : true }\n ");
    row("escaped key", R"({"user\u0049d":"u","h\u0061nd":true})");
    // Raw literals pass the escapes on to the parser. The last one puts a zero character inside
    // the name, so a reader that treats texts as zero-terminated would cut it to "a".
    row("escapes in texts", R"({"userId":"\u00fc\n\"\\\/\t","name":"a\u0000b"})");
    row("surrogate pair escape", R"({"userId":"\ud83d\ude00"})");
    row("lone high surrogate escape", R"({"userId":"u","name":"x\ud800y"})");
    row("lone low surrogate escape", R"({"userId":"u","name":"x\udc00"})");
    // Repeated keys: the reference settles which occurrence counts. The changes of type catch a
    // one-pass reader that keeps an earlier value when the later one is of a type it does not
    // take.
    row("record key twice", R"({"userId":"a","name":"n","userId":"b"})");
    row("record key twice, then of another type", R"({"userId":"a","userId":true})");
    row("flag twice", R"({"userId":"a","video":true,"video":false})");
    row("flag twice, then of another type", R"({"userId":"a","video":true,"video":"x"})");
    row("other key twice", R"({"userId":"a","x":"1","x":true})");
    row("number member", R"({"userId":"u","role":1,"hand":true})");
    row("number elsewhere", R"({"userId":"u","level":1e400})");
    // The inner userId belongs to the nested object, so the result must keep "u" and not take "v".
    row("nested object", R"({"userId":"u","extra":{"userId":"v"}})");
    row("array member", R"({"userId":"u","name":["x"]})");
    row("null members", R"({"userId":null,"role":null,"video":null,"name":"n"})");
    row("types swapped", R"({"userId":true,"role":false,"video":"true","stage":"1"})");
    row("role texts", R"({"userId":"u","role":" 7 "})");
    row("role with plus", R"({"userId":"u","role":"+7"})");
    row("role in other digits", "{\"userId\":\"u\",\"role\":\"\xd9\xa3\"}");
    row("empty object", "{}");
    row("empty text", "");
    row("top-level array", R"([{"userId":"u"}])");
    row("top-level string", R"("u")");
    row("top-level null", "null");
    row("trailing garbage", R"({"userId":"u"} x)");
    row("two objects", R"({"userId":"u"}{"userId":"v"})");
    // 29 bytes: 14 for the first object, the zero byte, and 14 for the second. A reader that
    // stopped at the zero would see one valid object.
    row("zero byte after the object", QByteArray("{\"userId\":\"u\"}\0{\"userId\":\"v\"}", 29));
    row("zero byte in a text", QByteArray("{\"userId\":\"u\0v\"}", 16));
    // JSON does not allow raw control characters in texts, nor the form feed of the next row as
    // white space; what counts is how QJsonDocument takes them.
    row("control character in a text", "{\"userId\":\"u\x01v\"}");
    row("form feed as white space", "{\f\"userId\":\"u\"}");
    // QString::fromUtf8 drops a leading byte order mark, so the byte overload has to skip these
    // three bytes as well.
    row("byte order mark", "\xef\xbb\xbf{\"userId\":\"u\"}");
    // Malformed bytes do not reject a record: decoding replaces them with U+FFFD, so the id is "u"
    // plus that character and hand stays on. The next rows turn on how many replacements a bad
    // sequence gives, which fromUtf8 settles.
    row("malformed UTF-8 in a text", "{\"userId\":\"u\xff\",\"hand\":true}");
    row("overlong UTF-8", "{\"userId\":\"\xc0\xaf\"}");
    row("surrogate in UTF-8", "{\"userId\":\"\xed\xa0\x80\"}");
    row("beyond the last code point", "{\"userId\":\"\xf4\x90\x80\x80\"}");
    // Two bytes of a three-byte character, then the closing quote. The quote must still end the
    // text and not be swallowed as the missing byte.
    row("truncated sequence", "{\"userId\":\"\xe5\xbc\"}");
    row("text ends inside a character", "{\"userId\":\"\xf0\x9f");
    row("noncharacters", "{\"userId\":\"\xef\xbf\xbf\xef\xbf\xbe\xef\xb7\x90\"}");
    row("four-byte character", "{\"userId\":\"\xf0\x9f\x98\x80\",\"name\":\"\xe5\xbc\xa0\"}");
    row("malformed UTF-8 in a key", "{\"user\xffId\":\"u\",\"userId\":\"v\"}");
    // The byte after the backslash starts a three-byte sequence that is never completed. Decoding
    // comes before unescaping, so the parser meets a backslash followed by U+FFFD, not by the raw
    // byte.
    row("malformed UTF-8 after a backslash", "{\"n\\\xe1x\":1,\"userId\":\"u\"}");
    row("character after a backslash", "{\"n\\\xc3\xa9\":1,\"userId\":\"u\"}");
    row("malformed UTF-8 after an escaped backslash", "{\"n\\\\\xe1x\":1,\"userId\":\"u\"}");
    row("unterminated", R"({"userId":"u")");
    row("trailing comma", R"({"userId":"u",})");
    row("comment", R"({"userId":"u"/* c */})");
    row("single quotes", "{'userId':'u'}");
}

void TestUserRecord::readsAsTheDocumentDoes()
{
    QFETCH(QByteArray, bytes);
    const QString text = QString::fromUtf8(bytes.constData(), bytes.size());
    // The reference parses the decoded text encoded again, not the raw bytes. Malformed input thus
    // holds U+FFFD before QJsonDocument sees it; given the raw bytes, the parser could reject the
    // text and the reference would be an empty record.
    const Sdk::User expected = readByDocument(text.toUtf8());
    compareFields(Sdk::User::fromJson(bytes.toStdString()), expected);
    compareFields(Sdk::User::fromJson(text), expected);
}

void TestUserRecord::toJsonOfDefaultRecord()
{
    const QString json = Sdk::User().toJson();
    QVERIFY(!json.contains(QLatin1Char(' ')));
    QVERIFY(!json.contains(QLatin1Char('\n')));

    const QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
    QCOMPARE(object.size(), 11);
    QVERIFY(object.value("role").isString());
    QCOMPARE(object.value("role").toString(), QStringLiteral("0"));
    // The fallback text would appear if the member were absent or not a string, so this tells an
    // empty id from a missing one.
    QCOMPARE(object.value("userId").toString(QStringLiteral("missing")), QString());
}

void TestUserRecord::toJsonWritesEveryMember()
{
    Sdk::User user = fullUser();
    user.setRole(-12);
    const QJsonObject object = QJsonDocument::fromJson(user.toJson().toUtf8()).object();

    const QStringList keys{"userId", "role", "name", "video", "audio", "muteVideo", "muteAudio",
                           "privilege", "hand", "stage", "headImg"};
    // Equal counts plus the loop below prove the exact set of keys, so no loginId member can slip
    // in.
    QCOMPARE(object.keys().size(), keys.size());
    for (const QString &key : keys)
        QVERIFY2(object.contains(key), qPrintable(key));
    QCOMPARE(object.value("role").toString(), QStringLiteral("-12"));
    QCOMPARE(object.value("name").toString(), QStringLiteral("Teacher"));
    QCOMPARE(object.value("muteVideo"), QJsonValue(true));
    QCOMPARE(object.value("muteAudio"), QJsonValue(false));
    QCOMPARE(object.value("stage"), QJsonValue(true));
}

void TestUserRecord::jsonRoundTrip_data()
{
    QTest::addColumn<Sdk::User>("user");
    QTest::newRow("default") << Sdk::User();
    QTest::newRow("every field") << fullUser();
    QTest::newRow("every flag on") << Sdk::User(QStringLiteral("x"), -3, QStringLiteral("n"),
                                                true, true, true, true, true, true, true);
    // 2147483647 is the largest int; the texts hold a quote, a backslash, a line break and a tab,
    // which JSON must escape.
    Sdk::User special(QStringLiteral(u"ユーザー\"\\/"), 2147483647, QStringLiteral("a\nb\tc"),
                      false, true, false, true, false, true, false);
    special.setHeadImg(QStringLiteral(u"😀"));
    QTest::newRow("special characters") << special;
}

void TestUserRecord::jsonRoundTrip()
{
    QFETCH(Sdk::User, user);
    // The login id is set on purpose and cleared in the expected record, because toJson() drops
    // it.
    user.setLoginId(QStringLiteral("login-1"));
    Sdk::User expected = user;
    expected.setLoginId(QString());
    compareFields(Sdk::User::fromJson(user.toJson()), expected);
}

void TestUserRecord::fromVariantMap_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<Sdk::User>("expected");

    QTest::newRow("role as int") << QVariantMap{{"userId", "u"}, {"role", 5}} << withRole(5);
    QTest::newRow("role as text") << QVariantMap{{"userId", "u"}, {"role", "5"}} << withRole(5);
    QTest::newRow("role with letters") << QVariantMap{{"userId", "u"}, {"role", "five"}} << withRole(0);
    // QVariant::toInt would turn true into 1, so a plain toInt on the map value would fail this
    // row.
    QTest::newRow("role as bool") << QVariantMap{{"userId", "u"}, {"role", true}} << withRole(0);
    QTest::newRow("role missing") << QVariantMap{{"userId", "u"}} << withRole(0);
    QTest::newRow("user id as number") << QVariantMap{{"userId", 42}} << withUserId("42");
    QTest::newRow("empty map") << QVariantMap() << Sdk::User();
    QTest::newRow("loginId key ignored") << QVariantMap{{"userId", "u"}, {"loginId", "L"}} << withUserId("u");

    Sdk::User videoOn = withUserId("u");
    videoOn.setVideo(true);
    // The texts follow QVariant::toBool: empty, "0" and "false" in any case are off, and other
    // texts such as "yes" are on.
    const auto videoRow = [&](const char *name, const QVariant &value, bool on) {
        QTest::newRow(name) << QVariantMap{{"userId", "u"}, {"video", value}} << (on ? videoOn : withUserId("u"));
    };
    videoRow("flag text true", QStringLiteral("true"), true);
    videoRow("flag text yes", QStringLiteral("yes"), true);
    videoRow("flag text false", QStringLiteral("false"), false);
    videoRow("flag text FALSE", QStringLiteral("FALSE"), false);
    videoRow("flag text 0", QStringLiteral("0"), false);
    videoRow("flag empty text", QString(), false);
    videoRow("flag number 2", 2, true);
    videoRow("flag number 0", 0, false);
    videoRow("flag bool", true, true);

    QTest::newRow("every key")
        << QVariantMap{{"userId", "u-1"}, {"role", "1"}, {"name", "Teacher"}, {"video", true},
                       {"audio", false}, {"muteVideo", true}, {"muteAudio", false},
                       {"privilege", true}, {"hand", false}, {"stage", true}, {"headImg", "img/1.png"}}
        << fullUser();
}

void TestUserRecord::fromVariantMap()
{
    QFETCH(QVariantMap, map);
    QFETCH(Sdk::User, expected);
    compareFields(Sdk::User::fromVariantMap(map), expected);
}

void TestUserRecord::toVariantMap()
{
    const QVariantMap map = fullUser().toVariantMap();
    QCOMPARE(map.size(), 11);
    // As in the JSON, the role is text and the flags are real booleans; toBool below would also
    // accept a text, hence the separate type check.
    QCOMPARE(map.value("role").userType(), int(QMetaType::QString));
    QCOMPARE(map.value("role").toString(), QStringLiteral("1"));
    QCOMPARE(map.value("name").toString(), QStringLiteral("Teacher"));
    QCOMPARE(map.value("headImg").toString(), QStringLiteral("img/1.png"));
    for (const char *flag : {"video", "audio", "muteVideo", "muteAudio", "privilege", "hand", "stage"})
        QCOMPARE(map.value(flag).userType(), int(QMetaType::Bool));
    QCOMPARE(map.value("muteVideo").toBool(), true);
    QCOMPARE(map.value("muteAudio").toBool(), false);
    QVERIFY(!map.contains("loginId"));
}

void TestUserRecord::variantMapRoundTrip()
{
    Sdk::User user = fullUser();
    user.setLoginId(QStringLiteral("login"));
    // A fresh fullUser() has no login id, so the one set above has to be lost on the way through
    // the map.
    Sdk::User expected = fullUser();
    compareFields(Sdk::User::fromVariantMap(user.toVariantMap()), expected);
}

void TestUserRecord::equality_data()
{
    QTest::addColumn<Sdk::User>("a");
    QTest::addColumn<Sdk::User>("b");
    QTest::addColumn<bool>("equal");

    Sdk::User other = fullUser();
    other.setUserName(QStringLiteral("Someone else"));
    other.setRole(7);
    other.setVideo(false);
    other.setLoginId(QStringLiteral("other login"));
    QTest::newRow("same id, other fields") << fullUser() << other << true;
    QTest::newRow("case of the id") << withUserId("User") << withUserId("user") << false;
    QTest::newRow("different id") << withUserId("a") << withUserId("b") << false;
    // Two default records share the empty id and therefore count as equal, although neither names
    // a user.
    QTest::newRow("both empty") << Sdk::User() << Sdk::User() << true;
}

void TestUserRecord::equality()
{
    QFETCH(Sdk::User, a);
    QFETCH(Sdk::User, b);
    QFETCH(bool, equal);
    QCOMPARE(a == b, equal);
    QCOMPARE(a != b, !equal);
    QCOMPARE(b == a, equal);
}

void TestUserRecord::travelsInVariant()
{
    const QVariant variant = QVariant::fromValue(fullUser());
    compareFields(variant.value<Sdk::User>(), fullUser());
}

QTEST_GUILESS_MAIN(TestUserRecord)
#include "tst_records_user.moc"
