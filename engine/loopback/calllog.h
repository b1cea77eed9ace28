#ifndef RTC_LOOPBACK_CALLLOG_H
#define RTC_LOOPBACK_CALLLOG_H

#include "loopbackcontrol.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rtc {
namespace loopback {

// What a test scripts and reads back: the mode, the log of engine calls, and
// the results and failures it asks the operations to give. Thread-safe; it
// takes no other lock while holding its own.
class CallLog
{
public:
    // The scripted outcome of one operation.
    struct Verdict {
        int code = 0;         // returned by the operation
        bool answers = false; // whether the service answers with callbacks
        std::string failure;  // the failure to answer with, if any
    };

    void setMode(Mode mode);
    Mode mode() const;

    template<typename... Args>
    void record(const char *name, const Args &...args);
    Verdict admit(const std::string &operation) const;
    // In test mode, a message id set by the test replaces the caller's.
    void overrideMsgId(std::string &msgId) const;

    std::vector<Call> calls(const std::string *name) const;
    std::size_t count(const std::string &name) const;
    void clear();
    void setEnabled(bool enabled);
    std::optional<Call> waitFor(const std::string &name, int timeoutMs, const std::function<void()> &pump,
                                std::size_t occurrence);

    void setResult(const std::string &operation, int code);
    void clearResults();
    void setFailure(const std::string &operation, const std::string &error);
    void setOutMsgId(std::optional<std::string> msgId);

    void reset();

private:
    void append(Call call);

    mutable std::mutex m_mutex;
    std::condition_variable m_logged;
    Mode m_mode = Mode::Service;
    std::vector<Call> m_calls;
    bool m_enabled = true;
    std::map<std::string, int> m_results;
    std::map<std::string, std::string> m_failures;
    std::optional<std::string> m_outMsgId;
};

template<typename... Args>
void CallLog::record(const char *name, const Args &...args)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_enabled)
            return;
    }
    Call call;
    call.name = name;
    call.args.reserve(sizeof...(Args));
    (call.args.emplace_back(args), ...);
    append(std::move(call));
}

} // namespace loopback
} // namespace rtc

#endif
