#ifndef ENGINEMETATYPES_H
#define ENGINEMETATYPES_H

#include <rtc/rtcmediacallback.h>
#include <rtc/rtctypes.h>

#include <QMetaType>

#include <list>

// The engine records that travel through queued signals and slots. Every
// header whose signals or slots take one of them includes this file: with
// Qt 6 the code that moc generates fixes each argument's meta-type at
// compile time, so the declaration has to be seen before any moc output
// that names the type.
Q_DECLARE_METATYPE(rtc::LoginUserInfo)
Q_DECLARE_METATYPE(std::list<rtc::LoginUserInfo>)
Q_DECLARE_METATYPE(rtc::MediaType)
Q_DECLARE_METATYPE(rtc::RtcMediaCallback::MEDIAERRORCODE)
Q_DECLARE_METATYPE(rtc::MsgInfo)
Q_DECLARE_METATYPE(rtc::GroupUserInfo)
Q_DECLARE_METATYPE(std::list<rtc::GroupUserInfo>)
Q_DECLARE_METATYPE(rtc::SaveMsgRespond)
Q_DECLARE_METATYPE(rtc::MsgDeleteRespond)
Q_DECLARE_METATYPE(std::list<rtc::GroupInfo>)
Q_DECLARE_METATYPE(rtc::GroupUserExtInfoSetNotify)
Q_DECLARE_METATYPE(rtc::UserNameSetNotify)

#endif // ENGINEMETATYPES_H
