#ifndef SCRIPTEDCLASSROOM_H
#define SCRIPTEDCLASSROOM_H

#include <QString>

// The rest of the classroom in engine mode: scripted students who join the
// teacher's room and answer what the teacher says to them. Each engine the
// console runs on has its own (the loopback engine's, or students on
// networked engines of their own).
class ScriptedClassroom
{
public:
    virtual ~ScriptedClassroom() = default;

    virtual int studentCount() const = 0;
    // Whether the students send video (the networked engine carries none).
    virtual bool hasMedia() const = 0;

    // The students enter `roomId` (the room id the engine sees, with its
    // suffix); the SDK reports each of them as they come.
    virtual void seatStudents(const QString &roomId) = 0;
    // From now on the students answer the teacher's messages.
    virtual void startAnswering() = 0;

    // Video frames from now on until stopVideo(), reported for `roomId`; a
    // publish result is announced first when asked for.
    virtual void startVideo(const QString &roomId, bool announcePublish) = 0;
    virtual void stopVideo() = 0;

    // The scripted students' ids and names, alike on every engine.
    static QString studentId(int index);
    static QString studentName(int index);
};

#endif
