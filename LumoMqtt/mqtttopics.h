#ifndef LUMOMQTT_MQTTTOPICS_H
#define LUMOMQTT_MQTTTOPICS_H

#include <QString>

// Builders of the device-path topics. The per-user topics end in a user id,
// and no topic is built from an id that cannot name exactly one user on
// every broker: an empty id, one holding an MQTT wildcard ('+', '#') or the
// level separator '/', or one with a '.'-separated word "*".
//
// Some brokers hand topic names back rewritten: RabbitMQ's MQTT plugin maps
// topics to AMQP routing keys and back, so '.' arrives as '/' and '*' as
// '+'. Received topics are therefore compared with sameTopic(), never with
// ==. As usable ids hold neither '/' nor '+', the rewritten form still names
// one user: "ada.lovelace" arrives as "ada/lovelace", which no usable id
// spells. On RabbitMQ a "*" word would be a routing wildcard and a '/' would
// make "a/b" the same topic as "a.b", hence the refusals. For the same
// reason an id is refused whose topics, rewritten, are those of another id:
// "arm." + id would publish its board strokes on the board-in topic of id.
namespace LumoMqtt {
namespace Topics {

enum class UserTopic {
    Status,   // "/lumo/remote/status/user/<id>": roster traffic
    Signal,   // "lumo/remote/signal/<id>": chat and RPC traffic
    BoardIn,  // "lumo/remote/board/arm/<id>": paint records from the device
    BoardOut, // "lumo/remote/board/<id>": board records to the device
    Command   // "/lumo/remote/cmd/<id>": free-form commands
};

QString detection(); // "/lumo/remote/status/detect"
QString classTopic(); // "/lumo/remote/status/class"

bool isUsableUserId(const QString &userId);
// Why no topic is built from userId, or null when it is usable.
const char *userIdRefusal(const QString &userId);

// The topic of the given kind for userId, or a null string when the id is
// not usable. Silent: for comparing received topics.
QString userTopic(UserTopic kind, const QString &userId);

// As userTopic, but writes one warning when the id is refused. For every
// subscription and publication.
QString checkedUserTopic(UserTopic kind, const QString &userId);

// Whether topic is under one of the device path's prefixes.
bool isDeviceTopic(const QString &topic);

// Whether a topic name received from the broker is the topic published or
// subscribed as expected, exactly or in a broker's rewritten form.
bool sameTopic(const QString &received, const QString &expected);

// topic as a rewriting broker delivers it ('.' as '/', '*' as '+'): the
// same for a topic and its rewritten form, so it keys lookups of received
// topics.
QString deliveredForm(const QString &topic);

} // namespace Topics
} // namespace LumoMqtt

#endif
