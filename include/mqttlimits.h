#ifndef MQTTLIMITS_H
#define MQTTLIMITS_H

#include "lumosdk_global.h"

/**
 * @brief Bounds on what other clients of the broker can make the SDK hold.
 *
 * Any client on the classroom network can publish on the device topics, so
 * the device path caps what one message, or a run of them, can make it store
 * or send. The defaults are far above what a real lesson reaches. What
 * exceeds a limit is dropped with one log line before it is copied or parsed;
 * a send over the outgoing limit is refused with a non-zero result.
 *
 * Set it with SdkSession::setMqttLimits(). The payload and outgoing limits
 * take effect at the next broker connection, the others at the next message.
 * A negative value counts as 0, which lets nothing through.
 */
class LUMOSDK_EXPORT MqttLimits
{
public:
    /** Default of maxPayloadBytes(): 16 MiB. */
    static const int DefaultMaxPayloadBytes;
    /** Default of maxRosterEntries(): 100,000 users. */
    static const int DefaultMaxRosterEntries;
    /** Default of maxHistoryEntries(): 10,000 entries. */
    static const int DefaultMaxHistoryEntries;
    /** Default of maxOutgoingMessages(): 10,000 messages. */
    static const int DefaultMaxOutgoingMessages;

    /** All limits at their defaults. */
    MqttLimits();

    /** Largest payload, in bytes, of a message taken from the broker. */
    int maxPayloadBytes() const;
    /** Sets maxPayloadBytes(). */
    void setMaxPayloadBytes(int bytes);

    /** Most users the roster of the device room holds. */
    int maxRosterEntries() const;
    /** Sets maxRosterEntries(). */
    void setMaxRosterEntries(int entries);

    /** Most entries (messages or RPCs) one history answer may carry. */
    int maxHistoryEntries() const;
    /** Sets maxHistoryEntries(). */
    void setMaxHistoryEntries(int entries);

    /**
     * Most outgoing messages waiting for the broker: sent with quality of
     * service 1 or 2 and not yet acknowledged, or not yet written at all.
     */
    int maxOutgoingMessages() const;
    /** Sets maxOutgoingMessages(). */
    void setMaxOutgoingMessages(int messages);

    /** True when every limit is the same. */
    bool operator==(const MqttLimits &other) const;
    /** True when a limit differs. */
    bool operator!=(const MqttLimits &other) const;

private:
    int m_maxPayloadBytes;
    int m_maxRosterEntries;
    int m_maxHistoryEntries;
    int m_maxOutgoingMessages;
};

#endif
