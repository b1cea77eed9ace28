/*
 * Holds the default limits and the value type that carries one set of them. A new object starts
 * from the defaults, and each setter clamps its argument before storing it, so the getters return
 * values in range without checking again. Comparison works on the stored, clamped values.
 */
#include "mqttlimits.h"

#include <QtGlobal>

// Each default is a constant expression, set before dynamic initialisation runs, so a MqttLimits
// built as a global in another source file already sees it.
const int MqttLimits::DefaultMaxPayloadBytes = 16 * 1024 * 1024;
const int MqttLimits::DefaultMaxRosterEntries = 100000;
const int MqttLimits::DefaultMaxHistoryEntries = 10000;
const int MqttLimits::DefaultMaxOutgoingMessages = 10000;
const int MqttLimits::DefaultMaxBacklogBytes = 64 * 1024 * 1024;
const int MqttLimits::DefaultMaxUserTextBytes = 64 * 1024;
// A remaining length of at most 268,435,455 bytes behind a five-byte header.
const int MqttLimits::DefaultMaxOutgoingPacketBytes = 268435455 + 5;
const int MqttLimits::DefaultMaxInflightMessages = 20;

MqttLimits::MqttLimits()
    : m_maxPayloadBytes(DefaultMaxPayloadBytes)
    , m_maxRosterEntries(DefaultMaxRosterEntries)
    , m_maxHistoryEntries(DefaultMaxHistoryEntries)
    , m_maxOutgoingMessages(DefaultMaxOutgoingMessages)
    , m_maxBacklogBytes(DefaultMaxBacklogBytes)
    , m_maxUserTextBytes(DefaultMaxUserTextBytes)
    , m_maxOutgoingPacketBytes(DefaultMaxOutgoingPacketBytes)
    , m_maxInflightMessages(DefaultMaxInflightMessages)
{
}

int MqttLimits::maxPayloadBytes() const
{
    return m_maxPayloadBytes;
}

// A negative argument is stored as 0, so -5 reads back as 0. The other setters do the same, except
// the one for in-flight messages.
void MqttLimits::setMaxPayloadBytes(int bytes)
{
    m_maxPayloadBytes = qMax(0, bytes);
}

int MqttLimits::maxRosterEntries() const
{
    return m_maxRosterEntries;
}

void MqttLimits::setMaxRosterEntries(int entries)
{
    m_maxRosterEntries = qMax(0, entries);
}

int MqttLimits::maxHistoryEntries() const
{
    return m_maxHistoryEntries;
}

void MqttLimits::setMaxHistoryEntries(int entries)
{
    m_maxHistoryEntries = qMax(0, entries);
}

int MqttLimits::maxOutgoingMessages() const
{
    return m_maxOutgoingMessages;
}

void MqttLimits::setMaxOutgoingMessages(int messages)
{
    m_maxOutgoingMessages = qMax(0, messages);
}

int MqttLimits::maxBacklogBytes() const
{
    return m_maxBacklogBytes;
}

void MqttLimits::setMaxBacklogBytes(int bytes)
{
    m_maxBacklogBytes = qMax(0, bytes);
}

int MqttLimits::maxUserTextBytes() const
{
    return m_maxUserTextBytes;
}

void MqttLimits::setMaxUserTextBytes(int bytes)
{
    m_maxUserTextBytes = qMax(0, bytes);
}

int MqttLimits::maxOutgoingPacketBytes() const
{
    return m_maxOutgoingPacketBytes;
}

void MqttLimits::setMaxOutgoingPacketBytes(int bytes)
{
    m_maxOutgoingPacketBytes = qMax(0, bytes);
}

int MqttLimits::maxInflightMessages() const
{
    return m_maxInflightMessages;
}

// The range is that of MQTT 5's Receive Maximum, a 16-bit number that may not be 0: 0 or less is
// stored as 1, and 70000 as 65535.
void MqttLimits::setMaxInflightMessages(int messages)
{
    m_maxInflightMessages = qBound(1, messages, 65535);
}

// A limit added to the class has to be added here too, or two sets differing only in it compare
// equal.
bool MqttLimits::operator==(const MqttLimits &other) const
{
    return m_maxPayloadBytes == other.m_maxPayloadBytes && m_maxRosterEntries == other.m_maxRosterEntries
        && m_maxHistoryEntries == other.m_maxHistoryEntries && m_maxOutgoingMessages == other.m_maxOutgoingMessages
        && m_maxBacklogBytes == other.m_maxBacklogBytes && m_maxUserTextBytes == other.m_maxUserTextBytes
        && m_maxOutgoingPacketBytes == other.m_maxOutgoingPacketBytes
        && m_maxInflightMessages == other.m_maxInflightMessages;
}

bool MqttLimits::operator!=(const MqttLimits &other) const
{
    return !(*this == other);
}
