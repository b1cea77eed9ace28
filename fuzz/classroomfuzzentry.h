#ifndef CLASSROOMFUZZENTRY_H
#define CLASSROOMFUZZENTRY_H

// The entry of the classroom service's fuzz target, shared by the libFuzzer
// executable and the test that replays its seeds and kept inputs: one input
// is a request of an engine that said hello (so that every operation's body
// is read), and the body of a message record, which must survive its own
// wire form unchanged. A broken check aborts.

#include "classroomservice.h"
#include "classroomstore.h"
#include "memorypresence.h"
#include "wirerecords.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace ClassroomFuzz {

namespace detail {

// The service on an in-memory database, without a broker: its answers go
// nowhere, its reading and its state are what is fuzzed.
struct Harness {
    int argc = 1;
    char name[32] = "fuzz_classroom_request";
    char *argv[2] = {name, nullptr};
    // A replaying test has an application already.
    std::unique_ptr<QCoreApplication> app{QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv)};
    LumoClassroom::ClassroomStore store;
    LumoClassroom::MemoryPresence presence;
    std::unique_ptr<LumoClassroom::ClassroomService> service;

    Harness()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("lumo.classroom.info=false"));
        QString error;
        if (!store.open(QStringLiteral(":memory:"), &error))
            std::abort();
        service = std::make_unique<LumoClassroom::ClassroomService>(LumoClassroom::ServiceSettings(), store, presence);
    }
};

inline LumoClassroom::ClassroomService &service()
{
    static Harness harness;
    return *harness.service;
}

inline void checkMessageRecord(const QByteArray &payload)
{
    const std::optional<QJsonObject> object = rtc::net::decode(payload);
    if (!object)
        return;
    rtc::net::FieldReader reader(*object);
    const rtc::MsgInfo msg = rtc::net::msgFromJson(reader);
    if (!reader.ok())
        return;
    const QJsonObject again = rtc::net::toJson(msg);
    rtc::net::FieldReader second(again);
    const rtc::MsgInfo copy = rtc::net::msgFromJson(second);
    if (!second.ok() || copy.content != msg.content || copy.msgId != msg.msgId || copy.createTime != msg.createTime)
        std::abort();
}

} // namespace detail

inline void request(const QByteArray &payload)
{
    const QString topic = rtc::net::serviceTopic(QStringLiteral("fuzz"));
    detail::service().receive(R"({"v":1,"id":0,"op":"hello"})", topic);
    detail::service().receive(payload, topic);
    detail::checkMessageRecord(payload);
}

} // namespace ClassroomFuzz

#endif
