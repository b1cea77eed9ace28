#!/usr/bin/env bash
# The shared library exports the public classes and nothing of its inner
# workings: not the bridge, not the private halves, not the MQTT client.
set -euo pipefail
library=$1
symbols=$(nm -DC --defined-only "$library")

status=0
for wanted in 'SdkSession::initSdk' 'LoginSession::getInstance' 'UserSession::getInstance' \
              'MsgSession::getInstance' 'MqttSession::getInstance' 'RpcDispatcher::subscribe' \
              'LumoSdk::MediaSession::getInstance' 'MqttProtocol::fromJson' 'LumoMqtt::Sender::toJson' \
              'Sdk::User::fromJson' 'Sdk::Msg::toJson' 'Sdk::Rpc::append' 'ChatMsgHistory::ChatMsgHistory' \
              'RpcMsgHistory::RpcMsgHistory' 'MsgDeleteRQ::MsgDeleteRQ' 'MsgDeleteRS::MsgDeleteRS' \
              'MqttSecurity::setPassword' 'SdkSession::setMqttSecurity' 'MqttLimits::setMaxPayloadBytes' \
              'SdkSession::setMqttLimits' 'SdkSession::setMqttBrokers' 'SdkSession::setMqttConnectTimeout' 'SdkSession::setMqttRecoveryRounds' 'MqttSession::errorString' 'MqttSession::connectionError' 'MqttLimits::setMaxOutgoingPacketBytes' 'SdkSession::setMqttOutbox' 'SdkSession::setMqttReportInterruptions' 'LoginSession::armLost' 'MqttLimits::setMaxInflightMessages' 'LumoSdk::RosterModel::rowOf' 'LumoSdk::ChatModel::clear' 'LumoSdk::version()' \
              'LumoSdk::versionString()' 'RpcDispatcher::subscribeFunction' 'Sdk::operator<<(QDebug, Sdk::User const&)' \
              'operator<<(QDebug, MqttProtocol const&)'; do
    if ! grep -qF "$wanted" <<<"$symbols"; then
        echo "not exported: $wanted"
        status=1
    fi
done
# Qt's own helpers (QtPrivate::) show up in the weak template instances
# that Qt 6 makes for the meta-types of the engine records, and clang keeps
# weak instances of the standard library's operators over internal types
# visible; neither is ours.
ours=$(sed 's/QtPrivate:://g' <<<"$symbols" | grep -vE '^[0-9a-f]+ W std::' || true)
leaked=$(grep -E 'RtcSipDispatcher|[A-Za-z]+Private::|LumoMqtt::MqttClient|LumoMqtt::MqttSettings|LumoMqtt::BrokerAddress|RpcHandler|BoardRecord|PaintRecord|FromEngine|LogCapture|lcLumo' <<<"$ours" || true)
# Namespace LumoSdk holds the SDK's internal classes beside its public
# MediaSession, the two item models and the version calls.
leaked+=$(grep -P 'LumoSdk::(?!(MediaSession|RosterModel|ChatModel|version|versionString)\b)' <<<"$ours" || true)
if [ -n "$leaked" ]; then
    echo "internal symbols exported:"
    echo "$leaked" | head -20
    status=1
fi
[ $status -eq 0 ] && echo "exports ok"
exit $status
