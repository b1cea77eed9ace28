// The classroom service's reading of engine requests and the engines'
// reading of its records: one input is a request of an engine that said
// hello (so that every operation's body is read), and the body of a
// message record, which must survive its own wire form unchanged.

#include "classroomservice.h"
#include "classroomstore.h"
#include "wirerecords.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// The service on an in-memory database, without a broker: its answers go
// nowhere, its reading and its state are what is fuzzed.
struct Harness {
    int argc = 1;
    char name[32] = "fuzz_classroom_request";
    char *argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    LumoClassroom::ClassroomStore store;
    std::unique_ptr<LumoClassroom::ClassroomService> service;

    Harness()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("lumo.*=false"));
        QString error;
        if (!store.open(QStringLiteral(":memory:"), &error))
            std::abort();
        service = std::make_unique<LumoClassroom::ClassroomService>(LumoClassroom::ServiceSettings(), store);
    }
};

LumoClassroom::ClassroomService &service()
{
    static Harness harness;
    return *harness.service;
}

void checkMessageRecord(const QByteArray &payload)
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray payload(reinterpret_cast<const char *>(data), int(size));
    const QString topic = rtc::net::serviceTopic(QStringLiteral("fuzz"));
    service().receive(R"({"v":1,"id":0,"op":"hello"})", topic);
    service().receive(payload, topic);
    checkMessageRecord(payload);
    return 0;
}
