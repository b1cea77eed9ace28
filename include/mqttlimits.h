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
 * a send over the outgoing limits is refused with a non-zero result.
 *
 * Set it with SdkSession::setMqttLimits(). The payload, outgoing, backlog and in-flight
 * limits take effect at the next broker connection, the others at the next message.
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
    /** Default of maxBacklogBytes(): 64 MiB. */
    static const int DefaultMaxBacklogBytes;
    /** Default of maxUserTextBytes(): 64 KiB. */
    static const int DefaultMaxUserTextBytes;
    /** Default of maxOutgoingPacketBytes(): the largest packet MQTT allows (268,435,460 bytes). */
    static const int DefaultMaxOutgoingPacketBytes;
    /** Default of maxInflightMessages(): 20, as the MQTT library has it. */
    static const int DefaultMaxInflightMessages;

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

    /**
     * Most payload bytes of received messages waiting for delivery. They
     * wait while a handler of an earlier message runs a nested event loop
     * (QDialog::exec(), for example). At the limit the SDK stops reading
     * from the broker until the backlog is delivered; a handler that does
     * not return within the keep-alive (6 s) costs the connection, which is
     * then lost and reported as any other loss (and, with automatic
     * reconnection on, got back). At least one message is always taken.
     */
    int maxBacklogBytes() const;
    /** Sets maxBacklogBytes(). */
    void setMaxBacklogBytes(int bytes);

    /**
     * Longest text field (user id, name, avatar), in bytes of UTF-8, of a
     * user record that a device message adds to the roster or updates it
     * with; a record with a longer one is dropped.
     */
    int maxUserTextBytes() const;
    /** Sets maxUserTextBytes(). */
    void setMaxUserTextBytes(int bytes);

    /**
     * Largest message the SDK publishes, in bytes of the whole MQTT packet
     * (header, topic, message id and payload), as brokers count it for
     * their own limit (mosquitto's "max_packet_size"). A broker drops the
     * whole connection of a client that sends a larger one, after the send
     * was reported done; set this to the broker's limit and a larger send is
     * refused instead: MqttSession::pushMessage() returns
     * MqttSession::MESSAGE_TOO_LARGE, with a warning in the category
     * "lumo.mqtt", and the connection stays. With MQTT 5
     * (SdkSession::setMqttProtocolVersion()) the broker's Maximum Packet
     * Size counts too: the smaller of the two applies. Takes effect at the
     * next send.
     */
    int maxOutgoingPacketBytes() const;
    /** Sets maxOutgoingPacketBytes(). */
    void setMaxOutgoingPacketBytes(int bytes);

    /**
     * Most publications of quality of service 1 or 2 that the SDK has in
     * flight at once (sent, their handshake not yet over); the others wait
     * in order, counted by maxOutgoingMessages(). A broker with a lower
     * limit (mosquitto's "max_inflight_messages") refuses the excess with a
     * reason an MQTT 3.1.1 client cannot see, and drops it: set this to the
     * broker's limit. With MQTT 5 (SdkSession::setMqttProtocolVersion())
     * the broker announces its limit (Receive Maximum), and the smaller of
     * the two applies. Takes effect at the next broker connection.
     */
    int maxInflightMessages() const;
    /** Sets maxInflightMessages(), bounded to 1 to 65535. */
    void setMaxInflightMessages(int messages);

    /** True when every limit is the same. */
    bool operator==(const MqttLimits &other) const;
    /** True when a limit differs. */
    bool operator!=(const MqttLimits &other) const;

private:
    int m_maxPayloadBytes;
    int m_maxRosterEntries;
    int m_maxHistoryEntries;
    int m_maxOutgoingMessages;
    int m_maxBacklogBytes;
    int m_maxUserTextBytes;
    int m_maxOutgoingPacketBytes;
    int m_maxInflightMessages;
};

#endif
