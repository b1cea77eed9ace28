#ifndef MESSAGERECORDER_H
#define MESSAGERECORDER_H

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

// Records every message that passes the logging filters while it exists,
// with its type and category, and leaves the filter rules as they are (unlike
// LogCapture, which turns the SDK's debug lines on).
class MessageRecorder
{
public:
    struct Message {
        QtMsgType type;
        QString category;
        QString text;
    };

    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    QList<Message> messages() const;
    // The messages of one category and type.
    QStringList texts(const QString &category, QtMsgType type) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    mutable std::mutex m_mutex;
    QList<Message> m_messages;
    QtMessageHandler m_previous = nullptr;
};

#endif
