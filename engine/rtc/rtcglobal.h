#ifndef RTC_RTCGLOBAL_H
#define RTC_RTCGLOBAL_H

// Symbol visibility of the media engine library. The SDK is built against
// these declarations only, so any engine library that provides them can be
// linked in place of the loopback engine.
#if defined(RTC_BUILD_ENGINE)
#define RTC_API __attribute__((visibility("default")))
#else
#define RTC_API
#endif

#endif
