#ifndef LOOPBACKCLASSROOM_H
#define LOOPBACKCLASSROOM_H

#include "scriptedclassroom.h"

#include <QString>
#include <QStringList>

#include <memory>

// The rest of the classroom when the console runs on the loopback engine:
// scripted students who join the room and answer what the teacher says to
// them, as a simulated classroom device's students do in device mode. A
// room chat gets a reply from one of them in turn, a private chat and an
// RPC a reply from the addressee. Also drives the engine's scripted media.
//
// This uses the loopback engine's control interface, which only the
// stand-in engine has; an application on the real engine meets real
// participants instead.
class LoopbackClassroom : public ScriptedClassroom
{
public:
    LoopbackClassroom(const QString &teacherId, int students);
    ~LoopbackClassroom() override;
    LoopbackClassroom(const LoopbackClassroom &) = delete;
    LoopbackClassroom &operator=(const LoopbackClassroom &) = delete;

    int studentCount() const override;
    bool hasMedia() const override { return true; }

    // The students enter `roomId` (the room id the engine sees, with its
    // suffix); the SDK reports each of them as they come.
    void seatStudents(const QString &roomId) override;
    // From now on the students answer the teacher's messages.
    void startAnswering() override;

    // Video frames from now on until stopVideo(): the students' streams and
    // the local preview when the teacher is in an engine room, else only the
    // local preview, reported for `roomId`. A publish result is announced first when asked for (in
    // device mode no engine room publishes one by itself).
    void startVideo(const QString &roomId, bool announcePublish) override;
    void stopVideo() override;

private:
    struct Script;
    std::shared_ptr<Script> m_script;
};

#endif
