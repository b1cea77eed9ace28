#ifndef CLASSROSTER_H
#define CLASSROSTER_H

#include <sdkuser.h>

#include <QList>
#include <QString>

// Who is in the simulated classroom: the participants (the consoles that
// started or joined the class over the broker, in joining order) and the
// simulated students, who are seated from the start and never talk MQTT
// themselves: the device speaks for them.
class ClassRoster
{
public:
    explicit ClassRoster(int studentCount);

    // The class runs while at least one participant is in it; its room id
    // is the one the first participant asked for.
    bool inSession() const { return !m_participants.isEmpty(); }
    QString roomId() const { return m_roomId; }
    void setRoomId(const QString &roomId) { m_roomId = roomId; }

    const QList<Sdk::User> &participants() const { return m_participants; }
    const QList<Sdk::User> &students() const { return m_students; }
    // Participants first, then the students.
    QList<Sdk::User> everyone() const;
    int size() const { return m_participants.size() + m_students.size(); }

    bool isParticipant(const QString &userId) const;
    bool isStudent(const QString &userId) const;
    Sdk::User student(const QString &userId) const;
    // A participant or a student by id; the default record when unknown.
    Sdk::User member(const QString &userId) const;

    // Adds or, for a participant already there, replaces the record.
    void addParticipant(const Sdk::User &user);
    bool removeParticipant(const QString &userId);
    void clearParticipants();

    // Replaces the record of a member with the same user id; false when the
    // user is not in the class.
    bool update(const Sdk::User &user);

    // A new student with a generated id and the given name (or a generated
    // one when empty).
    Sdk::User seatStudent(const QString &name = QString());
    bool removeStudent(const QString &userId);

    // The students take turns answering, so replies come from all of them.
    Sdk::User nextSpeaker();

private:
    static QString studentName(int number);

    QString m_roomId;
    QList<Sdk::User> m_participants;
    QList<Sdk::User> m_students;
    int m_seated = 0; // students ever seated, for fresh ids
    int m_turn = 0;
};

#endif
