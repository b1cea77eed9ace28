/*
 * Keeps the users in a std::list and, in a hash, the list iterator for each user id. List
 * iterators stay valid while other entries come and go, which is why the hash can hold them; both
 * containers must change together.
 */
#include "roster.h"

namespace LumoSdk {

bool Roster::contains(const QString &userId) const
{
    return m_index.contains(userId);
}

const Sdk::User *Roster::find(const QString &userId) const
{
    const auto it = m_index.constFind(userId);
    return it == m_index.constEnd() ? nullptr : &*it.value();
}

void Roster::merge(Sdk::User user)
{
    // Copied first, as user is moved from before its index entry is made.
    const QString userId = user.userId();
    const auto it = m_index.find(userId);
    if (it != m_index.end()) {
        *it.value() = std::move(user);
        return;
    }
    m_index.insert(userId, m_entries.insert(m_entries.end(), std::move(user)));
}

void Roster::replace(const Sdk::User &user)
{
    const auto it = m_index.find(user.userId());
    if (it != m_index.end())
        *it.value() = user;
}

void Roster::remove(const QString &userId)
{
    const auto it = m_index.find(userId);
    if (it == m_index.end())
        return;
    // The list entry goes first: its iterator is stored in the index entry.
    m_entries.erase(it.value());
    m_index.erase(it);
}

void Roster::clear()
{
    m_entries.clear();
    m_index.clear();
}

void Roster::reserve(int count)
{
    if (count > m_index.capacity())
        m_index.reserve(count);
}

int Roster::size() const
{
    return m_index.size();
}

QList<Sdk::User> Roster::toList() const
{
    QList<Sdk::User> list;
    list.reserve(size());
    for (const Sdk::User &user : m_entries)
        list.append(user);
    return list;
}

} // namespace LumoSdk
