/*
 * Keeps a log of calls and a script of outcomes behind one mutex. Calls go in through append(),
 * which wakes waitFor(), and admit() combines the mode with the scripted results and failures to
 * decide how an operation ends. The scripted entries stay in force until they are cleared one by
 * one or by reset(), so one test's script reaches the next unless reset() runs between them.
 */
#include "calllog.h"

#include <chrono>
#include <utility>

namespace rtc {
namespace loopback {

void CallLog::setMode(Mode mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mode = mode;
}

Mode CallLog::mode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mode;
}

void CallLog::append(Call call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Checked here again because record() lets go of the mutex while it builds the call, and
    // logging may be switched off in between.
    if (!m_enabled)
        return;
    m_calls.push_back(std::move(call));
    m_logged.notify_all();
}

// A scripted nonzero code rules out callbacks, and so does test mode. A scripted failure is
// therefore reported only in service mode with code 0: with both a code of 5 and a failure set,
// the verdict is 5, no answer and an empty failure.
CallLog::Verdict CallLog::admit(const std::string &operation) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Verdict verdict;
    const auto result = m_results.find(operation);
    verdict.code = result == m_results.end() ? 0 : result->second;
    verdict.answers = verdict.code == 0 && m_mode == Mode::Service;
    if (verdict.answers) {
        const auto failure = m_failures.find(operation);
        if (failure != m_failures.end())
            verdict.failure = failure->second;
    }
    return verdict;
}

void CallLog::overrideMsgId(std::string &msgId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_mode == Mode::Test && m_outMsgId)
        msgId = *m_outMsgId;
}

std::vector<Call> CallLog::calls(const std::string *name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!name)
        return m_calls;
    std::vector<Call> matching;
    for (const Call &call : m_calls) {
        if (call.name == *name)
            matching.push_back(call);
    }
    return matching;
}

std::size_t CallLog::count(const std::string &name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t n = 0;
    for (const Call &call : m_calls)
        n += call.name == name ? 1 : 0;
    return n;
}

void CallLog::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

void CallLog::setEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_enabled = enabled;
}

// Counts matches from the start of the log on each pass, so calls logged before the wait count
// too: with occurrence 2 and one match already there, the next one ends it. The log is scanned
// before the deadline is tested, so a timeout of 0 still finds a call that is present.
std::optional<Call> CallLog::waitFor(const std::string &name, int timeoutMs, const std::function<void()> &pump,
                                     std::size_t occurrence)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (occurrence == 0)
        occurrence = 1;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        std::size_t seen = 0;
        for (const Call &call : m_calls) {
            if (call.name == name && ++seen == occurrence)
                return call;
        }
        if (Clock::now() >= deadline)
            return std::nullopt;
        // The pump runs unlocked because it may itself log calls, and the mutex is not recursive.
        // The wait is then cut to 5 ms so that the pump gets its turn again even if nothing is
        // logged.
        if (pump) {
            lock.unlock();
            pump();
            lock.lock();
            m_logged.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(5)));
        } else {
            m_logged.wait_until(lock, deadline);
        }
    }
}

void CallLog::setResult(const std::string &operation, int code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (code == 0)
        m_results.erase(operation);
    else
        m_results[operation] = code;
}

void CallLog::clearResults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_results.clear();
}

void CallLog::setFailure(const std::string &operation, const std::string &error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (error.empty())
        m_failures.erase(operation);
    else
        m_failures[operation] = error;
}

void CallLog::setOutMsgId(std::optional<std::string> msgId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outMsgId = std::move(msgId);
}

void CallLog::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mode = Mode::Service;
    m_calls.clear();
    m_enabled = true;
    m_results.clear();
    m_failures.clear();
    m_outMsgId.reset();
}

} // namespace loopback
} // namespace rtc
