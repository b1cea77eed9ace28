/*
 * Keeps messages with their type and category instead of printing them: Qt's message hook calls
 * the static handler, which reaches the object through a global pointer. The previous handler is
 * stored only to be put back and is never called. Readers get copies made under the mutex.
 */
#include "messagerecorder.h"


namespace {
MessageRecorder *activeRecorder = nullptr;
}

MessageRecorder::MessageRecorder()
{
    // Set before the handler is installed, so that the first message already finds its recorder.
    activeRecorder = this;
    m_previous = qInstallMessageHandler(&MessageRecorder::handler);
}

MessageRecorder::~MessageRecorder()
{
    qInstallMessageHandler(m_previous);
    activeRecorder = nullptr;
}

void MessageRecorder::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    MessageRecorder *recorder = activeRecorder;
    if (!recorder)
        return;
    const std::lock_guard<std::mutex> lock(recorder->m_mutex);
    recorder->m_messages.append({type, QString::fromLatin1(context.category), message});
}

QList<MessageRecorder::Message> MessageRecorder::messages() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

QStringList MessageRecorder::texts(const QString &category, QtMsgType type) const
{
    QStringList result;
    for (const Message &message : messages()) {
        if (message.category == category && message.type == type)
            result.append(message.text);
    }
    return result;
}

void MessageRecorder::clear()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}
