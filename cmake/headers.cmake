# The generated public headers: lumosdk_version.h, and a CamelCase forwarding
# header per public class (<LumoSdk/LoginSession>), with <LumoSdk/LumoSdk>
# for all of them and <LumoSdk/LumoSdkVersion> for the version, as Qt's
# modules and KDE Frameworks name theirs. They are written into
# LUMO_GENERATED_INCLUDE_DIR, which the library adds to its include path
# beside include/; the lower-case headers stay the ones that hold the code.
set(LUMO_GENERATED_INCLUDE_DIR ${CMAKE_CURRENT_BINARY_DIR}/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/lumosdk_version.h.in ${LUMO_GENERATED_INCLUDE_DIR}/lumosdk_version.h @ONLY)

# Class name, then the header that declares it.
set(LUMO_CAMELCASE_HEADERS
    SdkSession sdksession.h
    LoginSession loginsession.h
    UserSession usersession.h
    MsgSession msgsession.h
    RpcDispatcher rpcdispatcher.h
    MediaSession mediasession.h
    MqttSession mqttsession.h
    MqttProtocol mqttprotocol.h
    Sender mqttsender.h
    MqttSecurity mqttsecurity.h
    MqttLimits mqttlimits.h
    MqttVocabulary mqttvocabulary.h
    User sdkuser.h
    Msg sdkmsg.h
    Rpc sdkrpc.h
    ChatMsgHistory chatmsghistory.h
    RpcMsgHistory rpcmsghistory.h
    MsgDeleteRQ msgdeleterq.h
    MsgDeleteRS msgdeleters.h
    RosterModel rostermodel.h
    ChatModel chatmodel.h
    LumoSdk lumosdk.h
    LumoSdkVersion lumosdk_version.h)

set(LUMO_CAMELCASE_HEADER_FILES)
set(remaining ${LUMO_CAMELCASE_HEADERS})
while(remaining)
    list(POP_FRONT remaining class header)
    set(file ${LUMO_GENERATED_INCLUDE_DIR}/LumoSdk/${class})
    file(CONFIGURE OUTPUT ${file} CONTENT "#include \"${header}\"\n")
    list(APPEND LUMO_CAMELCASE_HEADER_FILES ${file})
endwhile()

# Every public header with a class has its forwarding header.
file(GLOB public_headers RELATIVE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/include/*.h)
list(REMOVE_ITEM public_headers lumosdk_global.h)
foreach(header ${public_headers})
    if(NOT header IN_LIST LUMO_CAMELCASE_HEADERS)
        message(FATAL_ERROR "include/${header} has no CamelCase header in cmake/headers.cmake")
    endif()
endforeach()
