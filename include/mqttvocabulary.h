#ifndef MQTTVOCABULARY_H
#define MQTTVOCABULARY_H

#include <QLatin1String>

// The fixed texts of the device path: platforms, end-point kinds, topic
// prefixes, message types and actions of the JSON envelope, and the product
// name that the engine and every login carry.
namespace LumoMqtt {

namespace Platform {
constexpr QLatin1String Windows("windows");
constexpr QLatin1String Mac("mac");
constexpr QLatin1String Linux("linux");
constexpr QLatin1String Android("android");
constexpr QLatin1String Ios("ios");
}

// Kind of end-point that sent a message.
namespace Source {
constexpr QLatin1String Pc("pc"); // this library
constexpr QLatin1String Pad("pad");
constexpr QLatin1String Web("web");
constexpr QLatin1String Arm("arm"); // the classroom device
constexpr QLatin1String Service("service");
}

namespace TopicPrefix {
constexpr QLatin1String Status("/lumo/remote/status/");
constexpr QLatin1String Cmd("/lumo/remote/cmd/");
constexpr QLatin1String Board("lumo/remote/board/");
constexpr QLatin1String Signal("lumo/remote/signal/");
}

namespace Type {
constexpr QLatin1String Detect("detect");
constexpr QLatin1String Class("class");
constexpr QLatin1String User("user");
constexpr QLatin1String Rpc("rpc");
constexpr QLatin1String Chat("chat");
constexpr QLatin1String Record("record");
constexpr QLatin1String Live("live");
constexpr QLatin1String Double("double");
constexpr QLatin1String Vth("vth");
constexpr QLatin1String Lock("lock");
constexpr QLatin1String Layout("layout");
constexpr QLatin1String Page("page");
}

namespace Action {
constexpr QLatin1String Start("start");
constexpr QLatin1String End("end");
constexpr QLatin1String Will("will");
constexpr QLatin1String AskStart("ask_start");
constexpr QLatin1String AckStart("ack_start");
constexpr QLatin1String Join("join");
constexpr QLatin1String Quit("quit");
constexpr QLatin1String AskUpdate("ask-update");
constexpr QLatin1String AckUpdate("ack-update");
constexpr QLatin1String Abnormal("abnormal");
constexpr QLatin1String List("list");
constexpr QLatin1String Number("number");
constexpr QLatin1String Disconnect("disconnect");
constexpr QLatin1String ReconnectFailed("reconnect-failed");
constexpr QLatin1String Ask("ask");
constexpr QLatin1String Ack("ack");
constexpr QLatin1String SendUser("send-user");
constexpr QLatin1String SendGroup("send-group");
constexpr QLatin1String ReceiveUser("receive-user");
constexpr QLatin1String ReceiveGroup("receive-group");
constexpr QLatin1String AskUserHistory("ask-user-history");
constexpr QLatin1String AskGroupHistory("ask-group-history");
constexpr QLatin1String AckUserHistory("ack-user-history");
constexpr QLatin1String AckGroupHistory("ack-group-history");
constexpr QLatin1String DelUser("del-user");
constexpr QLatin1String DelGroup("del-group");
}

constexpr QLatin1String ProductName("Orvanta");

} // namespace LumoMqtt

#endif
