/*
 * Keeps two lists of users, participants and simulated students, and looks them up by user id.
 * Records are replaced in place, so the joining order survives an update. Lookups of an unknown id
 * return a default Sdk::User.
 */
#include "classroster.h"

#include <QStringList>

namespace {

bool hasUser(const QList<Sdk::User> &users, const QString &userId)
{
    for (const Sdk::User &user : users) {
        if (user.userId() == userId)
            return true;
    }
    return false;
}

// A record to compare with: removeAll() finds the member by it, which needs Sdk::User's equality
// to look at the user id and not at the other fields.
Sdk::User withId(const QString &userId)
{
    Sdk::User user;
    user.setUserId(userId);
    return user;
}

bool replaceUser(QList<Sdk::User> &users, const Sdk::User &user)
{
    const int index = users.indexOf(user);
    if (index < 0)
        return false;
    users[index] = user;
    return true;
}

} // namespace

ClassRoster::ClassRoster(int studentCount)
{
    for (int i = 0; i < studentCount; ++i)
        seatStudent();
}

QList<Sdk::User> ClassRoster::everyone() const
{
    return m_participants + m_students;
}

bool ClassRoster::isParticipant(const QString &userId) const
{
    return hasUser(m_participants, userId);
}

bool ClassRoster::isStudent(const QString &userId) const
{
    return hasUser(m_students, userId);
}

Sdk::User ClassRoster::student(const QString &userId) const
{
    for (const Sdk::User &user : m_students) {
        if (user.userId() == userId)
            return user;
    }
    return Sdk::User();
}

Sdk::User ClassRoster::member(const QString &userId) const
{
    for (const Sdk::User &user : everyone()) {
        if (user.userId() == userId)
            return user;
    }
    return Sdk::User();
}

void ClassRoster::addParticipant(const Sdk::User &user)
{
    if (!replaceUser(m_participants, user))
        m_participants.append(user);
}

bool ClassRoster::removeParticipant(const QString &userId)
{
    return m_participants.removeAll(withId(userId)) > 0;
}

void ClassRoster::clearParticipants()
{
    m_participants.clear();
}

bool ClassRoster::update(const Sdk::User &user)
{
    // A student's record is touched only when no participant matches.
    return replaceUser(m_participants, user) || replaceUser(m_students, user);
}

Sdk::User ClassRoster::seatStudent(const QString &name)
{
    // This count never goes down, so the id of a student who left is not given out again.
    ++m_seated;
    const QString userId = QStringLiteral("student-%1").arg(m_seated);
    // Students sit with their camera on and their microphone muted, as a
    // class usually starts.
    Sdk::User student(userId, 0, name.isEmpty() ? studentName(m_seated) : name, true, true, false, true, false,
                      false, false);
    m_students.append(student);
    return student;
}

bool ClassRoster::removeStudent(const QString &userId)
{
    return m_students.removeAll(withId(userId)) > 0;
}

Sdk::User ClassRoster::nextSpeaker()
{
    if (m_students.isEmpty())
        return Sdk::User();
    // Brought into range before use, as students may have left since the last turn: with m_turn 5
    // and 3 students, index 2 speaks, and the next call wraps from 3 to 0.
    m_turn %= m_students.size();
    return m_students.at(m_turn++);
}

QString ClassRoster::studentName(int number)
{
    static const QStringList names = {
        QStringLiteral("Ben"),   QStringLiteral("Chloe"), QStringLiteral("Dev"),   QStringLiteral("Elif"),
        QStringLiteral("Femi"),  QStringLiteral("Greta"), QStringLiteral("Hiro"),  QStringLiteral("Ines"),
        QStringLiteral("Jonas"), QStringLiteral("Kira"),  QStringLiteral("Luca"),  QStringLiteral("Mona"),
    };
    // The twelve names repeat with a round number: 14 gives index 1 and round 1, hence "Chloe 2".
    const QString name = names.at((number - 1) % names.size());
    const int round = (number - 1) / names.size();
    return round == 0 ? name : QStringLiteral("%1 %2").arg(name).arg(round + 1);
}
