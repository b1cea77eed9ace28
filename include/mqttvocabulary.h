#ifndef MQTTVOCABULARY_H
#define MQTTVOCABULARY_H

#include <QLatin1String>

// Each length is given with its literal: QLatin1String(const char *)
// measures with strlen, which gcc folds at compile time and clang does not.

/**
 * The device path: its envelope (MqttProtocol), the envelope's sender, and
 * the fixed texts of platforms, end-point kinds, topic prefixes, message
 * types and actions, and the product name that the engine and every login
 * carry. The tables of @ref device_mode say which of them the SDK sends and
 * handles.
 */
namespace LumoMqtt {

/** Operating systems of a sender (MqttProtocol::platform()); the SDK sends "windows". */
namespace Platform {
///@{
/** A platform text. */
constexpr QLatin1String Windows("windows", sizeof("windows") - 1);
constexpr QLatin1String Mac("mac", sizeof("mac") - 1);
constexpr QLatin1String Linux("linux", sizeof("linux") - 1);
constexpr QLatin1String Android("android", sizeof("android") - 1);
constexpr QLatin1String Ios("ios", sizeof("ios") - 1);
///@}
}

/** Kinds of end-point that send a message (MqttProtocol::source()). */
namespace Source {
constexpr QLatin1String Pc("pc", sizeof("pc") - 1);    ///< this SDK; handlers drop their own echoes by it
constexpr QLatin1String Pad("pad", sizeof("pad") - 1); ///< a tablet client
constexpr QLatin1String Web("web", sizeof("web") - 1); ///< a web client
constexpr QLatin1String Arm("arm", sizeof("arm") - 1); ///< the classroom device
constexpr QLatin1String Service("service", sizeof("service") - 1); ///< a platform service
}

/** Beginnings of the device path's topics; each ends with a slash. */
namespace TopicPrefix {
/** Handshakes with the device and roster traffic: "detect", "class", "user/" + user id. */
constexpr QLatin1String Status("/lumo/remote/status/", sizeof("/lumo/remote/status/") - 1);
/** Free-form commands: + user id. */
constexpr QLatin1String Cmd("/lumo/remote/cmd/", sizeof("/lumo/remote/cmd/") - 1);
/** Whiteboard data, raw binary: + user id out, "arm/" + user id in. */
constexpr QLatin1String Board("lumo/remote/board/", sizeof("lumo/remote/board/") - 1);
/** Chat and RPC traffic: + user id. */
constexpr QLatin1String Signal("lumo/remote/signal/", sizeof("lumo/remote/signal/") - 1);
}

/** Message types of an envelope (MqttProtocol::type()). */
namespace Type {
///@{
/** A message type. "detect", "class", "user", "rpc" and "chat" are sent and handled by the SDK; the others are defined for applications. */
constexpr QLatin1String Detect("detect", sizeof("detect") - 1);
constexpr QLatin1String Class("class", sizeof("class") - 1);
constexpr QLatin1String User("user", sizeof("user") - 1);
constexpr QLatin1String Rpc("rpc", sizeof("rpc") - 1);
constexpr QLatin1String Chat("chat", sizeof("chat") - 1);
constexpr QLatin1String Record("record", sizeof("record") - 1);
constexpr QLatin1String Live("live", sizeof("live") - 1);
constexpr QLatin1String Double("double", sizeof("double") - 1);
constexpr QLatin1String Vth("vth", sizeof("vth") - 1);
constexpr QLatin1String Lock("lock", sizeof("lock") - 1);
constexpr QLatin1String Layout("layout", sizeof("layout") - 1);
constexpr QLatin1String Page("page", sizeof("page") - 1);
///@}
}

/** Actions within a message type (MqttProtocol::action()). */
namespace Action {
///@{
/** An action. Note the underscore in "ask_start" and "ack_start" against the hyphen elsewhere; "start" and "will" are not used by the SDK. */
constexpr QLatin1String Start("start", sizeof("start") - 1);
constexpr QLatin1String End("end", sizeof("end") - 1);
constexpr QLatin1String Will("will", sizeof("will") - 1);
constexpr QLatin1String AskStart("ask_start", sizeof("ask_start") - 1);
constexpr QLatin1String AckStart("ack_start", sizeof("ack_start") - 1);
constexpr QLatin1String Join("join", sizeof("join") - 1);
constexpr QLatin1String Quit("quit", sizeof("quit") - 1);
constexpr QLatin1String AskUpdate("ask-update", sizeof("ask-update") - 1);
constexpr QLatin1String AckUpdate("ack-update", sizeof("ack-update") - 1);
constexpr QLatin1String Abnormal("abnormal", sizeof("abnormal") - 1);
constexpr QLatin1String List("list", sizeof("list") - 1);
constexpr QLatin1String Number("number", sizeof("number") - 1);
constexpr QLatin1String Disconnect("disconnect", sizeof("disconnect") - 1);
constexpr QLatin1String ReconnectFailed("reconnect-failed", sizeof("reconnect-failed") - 1);
constexpr QLatin1String Ask("ask", sizeof("ask") - 1);
constexpr QLatin1String Ack("ack", sizeof("ack") - 1);
constexpr QLatin1String SendUser("send-user", sizeof("send-user") - 1);
constexpr QLatin1String SendGroup("send-group", sizeof("send-group") - 1);
constexpr QLatin1String ReceiveUser("receive-user", sizeof("receive-user") - 1);
constexpr QLatin1String ReceiveGroup("receive-group", sizeof("receive-group") - 1);
constexpr QLatin1String AskUserHistory("ask-user-history", sizeof("ask-user-history") - 1);
constexpr QLatin1String AskGroupHistory("ask-group-history", sizeof("ask-group-history") - 1);
constexpr QLatin1String AckUserHistory("ack-user-history", sizeof("ack-user-history") - 1);
constexpr QLatin1String AckGroupHistory("ack-group-history", sizeof("ack-group-history") - 1);
constexpr QLatin1String DelUser("del-user", sizeof("del-user") - 1);
constexpr QLatin1String DelGroup("del-group", sizeof("del-group") - 1);
///@}
}

/**
 * Member names of the JSON objects on the device path: the envelope
 * (MqttProtocol), its sender (LumoMqtt::Sender) and the data of its messages.
 * The records inside the data (Sdk::User, Sdk::Msg, Sdk::Rpc) have JSON forms
 * of their own.
 */
namespace Key {
constexpr QLatin1String Id("id", sizeof("id") - 1); ///< an envelope's id: the sending time in milliseconds, as text
constexpr QLatin1String Platform("platform", sizeof("platform") - 1); ///< an envelope's operating system (see Platform)
constexpr QLatin1String Source("source", sizeof("source") - 1); ///< an envelope's kind of end-point (see Source)
constexpr QLatin1String Type("type", sizeof("type") - 1); ///< an envelope's message type (see Type); in history requests and deletions, the kind of record
constexpr QLatin1String Action("action", sizeof("action") - 1); ///< an envelope's action (see Action)
constexpr QLatin1String Sender("sender", sizeof("sender") - 1); ///< an envelope's sender, the JSON text of a LumoMqtt::Sender
constexpr QLatin1String Data("data", sizeof("data") - 1); ///< an envelope's data, a JSON text; null when there is none
constexpr QLatin1String Uuid("uuid", sizeof("uuid") - 1); ///< a sender's user id; in data, the user id of a request, or the device's id in its answer
constexpr QLatin1String Role("role", sizeof("role") - 1); ///< a sender's role
constexpr QLatin1String Name("name", sizeof("name") - 1); ///< a sender's display name
constexpr QLatin1String Avatar("avatar", sizeof("avatar") - 1); ///< a sender's avatar address
constexpr QLatin1String RoomId("roomid", sizeof("roomid") - 1); ///< the room id, with its suffix "_video"
constexpr QLatin1String Status("status", sizeof("status") - 1); ///< a device's class status in its detection answer
constexpr QLatin1String Result("result", sizeof("result") - 1); ///< the outcome of a class request or end: 0 for success
constexpr QLatin1String Error("error", sizeof("error") - 1); ///< the error text of an outcome or of a disconnection
constexpr QLatin1String Code("code", sizeof("code") - 1); ///< the error code of a disconnection or a history answer
constexpr QLatin1String User("user", sizeof("user") - 1); ///< a user record's JSON text, or a list of them (roster)
constexpr QLatin1String TeacherName("teachername", sizeof("teachername") - 1); ///< the teacher's name in a class request
constexpr QLatin1String Count("count", sizeof("count") - 1); ///< the number of users or history entries
constexpr QLatin1String MsgId("msgid", sizeof("msgid") - 1); ///< a message id: of an RPC sent, or where a history query starts
constexpr QLatin1String Msg("msg", sizeof("msg") - 1); ///< a chat record's JSON text, or a list of them (chat history)
constexpr QLatin1String Rpc("rpc", sizeof("rpc") - 1); ///< an RPC record's JSON text, or a list of them (RPC history)
constexpr QLatin1String Self("self", sizeof("self") - 1); ///< whether the sender receives its own message too
constexpr QLatin1String SaveType("savetype", sizeof("savetype") - 1); ///< how the device keeps a message
constexpr QLatin1String Binary("binary", sizeof("binary") - 1); ///< whether an RPC carries binary data
constexpr QLatin1String Transmit("transmit", sizeof("transmit") - 1); ///< whether a board record is passed on
constexpr QLatin1String StartTime("starttime", sizeof("starttime") - 1); ///< the start of a history query or deletion, in milliseconds
constexpr QLatin1String EndTime("endtime", sizeof("endtime") - 1); ///< the end of a history query or deletion, in milliseconds
constexpr QLatin1String MaxNum("maxnum", sizeof("maxnum") - 1); ///< the most entries a history answer may hold
constexpr QLatin1String DeleteWay("deleteway", sizeof("deleteway") - 1); ///< how a history deletion selects its entries
constexpr QLatin1String DeleteType("deletetype", sizeof("deletetype") - 1); ///< which kind of history a deletion removes
}

/** The product name, given to the engine at initialisation and carried by every login. */
constexpr QLatin1String ProductName("Orvanta", sizeof("Orvanta") - 1);

} // namespace LumoMqtt

#endif
