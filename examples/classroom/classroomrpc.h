#ifndef CLASSROOMRPC_H
#define CLASSROOMRPC_H

// The RPC types by which the teacher asks a student's application to change
// the student's own record (only its owner can replace a record in the
// room): this application's numbering, shared by everyone in the room.
namespace ClassroomRpc {

enum Type {
    InviteToSpeak = 101, // on stage, hand down
    EndSpeaking = 102,   // off stage
    LowerHand = 103      // hand down
};

} // namespace ClassroomRpc

#endif
