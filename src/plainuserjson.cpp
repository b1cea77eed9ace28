#include "plainuserjson.h"

#include "userkeys.h"
#include "utf8text.h"

#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include <QByteArray>

#include <cstring>
#include <string>

namespace {

enum Member {
    UserId,
    Role,
    Name,
    HeadImg,
    Video,
    Audio,
    MuteVideo,
    MuteAudio,
    Privilege,
    Hand,
    Stage,
    MemberCount,
    OtherMember = MemberCount,
};

constexpr int FirstFlag = Video;

namespace UserKey = LumoSdk::UserKey;

// In the order of Member.
constexpr QLatin1String Keys[MemberCount] = {
    UserKey::UserId,    UserKey::Role,      UserKey::Name,      UserKey::HeadImg,
    UserKey::Video,     UserKey::Audio,     UserKey::MuteVideo, UserKey::MuteAudio,
    UserKey::Privilege, UserKey::Hand,      UserKey::Stage,
};

Member memberOf(const char *key, rapidjson::SizeType size)
{
    for (int member = 0; member < MemberCount; ++member) {
        if (rapidjson::SizeType(Keys[member].size()) == size && std::memcmp(Keys[member].data(), key, size) == 0)
            return Member(member);
    }
    return OtherMember;
}

// An empty text is taken without an allocation, and is not null: "" reads
// so from a document too.
QString textOf(const char *text, rapidjson::SizeType size)
{
    return size == 0 ? QString(QLatin1String("")) : QString::fromUtf8(text, int(size));
}

// Collects the members of the one flat object; refusing an event ends the
// reading, and the text is left to QJsonDocument: also for a text or a
// member name that it reads otherwise than its decoded bytes.
class PlainUserHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, PlainUserHandler>
{
public:
    bool StartObject()
    {
        if (m_started)
            return false;
        m_started = true;
        return true;
    }

    bool Key(const char *key, rapidjson::SizeType size, bool)
    {
        if (!LumoMqtt::readsAsDocument(key, size))
            return false;
        m_member = memberOf(key, size);
        if (m_member == OtherMember)
            return true;
        if (m_seen[m_member])
            return false;
        m_seen[m_member] = true;
        return true;
    }

    bool String(const char *text, rapidjson::SizeType size, bool)
    {
        if (!m_started || !LumoMqtt::readsAsDocument(text, size))
            return false;
        if (m_member < FirstFlag)
            m_texts[m_member] = textOf(text, size);
        return true;
    }

    bool Bool(bool value)
    {
        if (m_member >= FirstFlag && m_member < MemberCount)
            m_flags[m_member - FirstFlag] = value;
        return m_started;
    }

    bool Null() { return m_started; }
    bool EndObject(rapidjson::SizeType) { return true; }
    // Numbers, arrays and nested objects.
    bool Default() { return false; }

    Sdk::User user() const
    {
        Sdk::User user(m_texts[UserId], m_texts[Role].toInt(nullptr, 10), m_texts[Name], flag(Video), flag(Audio),
                       flag(MuteVideo), flag(MuteAudio), flag(Privilege), flag(Hand), flag(Stage));
        user.setHeadImg(m_texts[HeadImg]);
        return user;
    }

private:
    bool flag(Member member) const { return m_flags[member - FirstFlag]; }

    bool m_started = false;
    Member m_member = OtherMember;
    bool m_seen[MemberCount] = {};
    QString m_texts[FirstFlag];
    bool m_flags[MemberCount - FirstFlag] = {};
};

} // namespace

namespace LumoSdk {

bool readPlainUserJson(const char *json, int size, Sdk::User *user)
{
    // Read in place, from a zero-terminated copy: so the texts are decoded
    // into the copy, and the reader's own stack, whose first use does
    // arithmetic on a null pointer in RapidJSON 1.1, is never needed (numbers
    // would not need it either). That version reads the rest of a multi-byte
    // character before it checks it, up to three bytes past a text that ends
    // inside one; the zeros behind the copy keep those reads inside it.
    // The copy is kept for the thread's next record: a member list reads
    // many records one after another.
    constexpr int ReadBehind = 3;
    thread_local std::string copy;
    copy.assign(json, std::size_t(size));
    copy.append(ReadBehind, '\0');
    rapidjson::InsituStringStream stream(copy.data());
    PlainUserHandler handler;
    rapidjson::Reader reader;
    if (reader.Parse<rapidjson::kParseInsituFlag | rapidjson::kParseValidateEncodingFlag>(stream, handler).IsError())
        return false;
    // The reader takes a zero byte for the end of the text; QJsonDocument
    // reads on, and finds the rest.
    if (stream.Tell() != size_t(size))
        return false;
    *user = handler.user();
    return true;
}

} // namespace LumoSdk
