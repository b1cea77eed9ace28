#include "commandreader.h"

#include "devicesimulator.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStringList>

#include <unistd.h>

CommandReader::CommandReader(DeviceSimulator *simulator, QObject *parent)
    : QObject(parent)
    , m_simulator(simulator)
    , m_notifier(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, &CommandReader::onReadable);
}

void CommandReader::onReadable()
{
    char chunk[4096];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) {
        m_notifier->setEnabled(false);
        return;
    }
    m_buffer.append(chunk, int(got));
    int end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_buffer.left(end)).trimmed();
        m_buffer.remove(0, end + 1);
        if (!line.isEmpty())
            execute(line);
    }
}

void CommandReader::execute(const QString &line)
{
    const QString command = line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    const QString rest = line.section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty);
    if (command == QLatin1String("end")) {
        m_simulator->endClass(rest.isEmpty() ? QStringLiteral("the teacher ended the class") : rest);
    } else if (command == QLatin1String("cmd")) {
        const QStringList words = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() < 2) {
            Q_EMIT reply(QStringLiteral("usage: cmd TYPE ACTION [JSON-OBJECT]"));
            return;
        }
        const QString json = rest.section(QLatin1Char(' '), 2, -1, QString::SectionSkipEmpty);
        const QJsonDocument data = QJsonDocument::fromJson(json.toUtf8());
        if (!json.isEmpty() && !data.isObject()) {
            Q_EMIT reply(QStringLiteral("cmd: the data must be a JSON object"));
            return;
        }
        m_simulator->sendCommand(words.at(0), words.at(1), data.object());
    } else if (command == QLatin1String("say")) {
        m_simulator->studentSays(rest);
    } else if (command == QLatin1String("rpc")) {
        bool isNumber = false;
        const int type = rest.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty).toInt(&isNumber);
        const QString json = rest.section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty);
        const QJsonDocument data = QJsonDocument::fromJson(json.toUtf8());
        if (!isNumber || (!json.isEmpty() && !data.isObject())) {
            Q_EMIT reply(QStringLiteral("usage: rpc TYPE [JSON-OBJECT]"));
            return;
        }
        m_simulator->studentSendsRpc(type, data.object());
    } else if (command == QLatin1String("arrive")) {
        m_simulator->studentArrives(rest);
    } else if (command == QLatin1String("leave")) {
        if (!m_simulator->studentLeaves(rest))
            Q_EMIT reply(QStringLiteral("leave: no student %1").arg(rest));
    } else if (command == QLatin1String("roster")) {
        for (const Sdk::User &user : m_simulator->roster().everyone())
            Q_EMIT reply(QStringLiteral("  %1  %2").arg(user.userId(), user.userName()));
    } else if (command == QLatin1String("quit")) {
        Q_EMIT quitRequested();
    } else {
        Q_EMIT reply(QStringLiteral("commands: end [REASON], cmd TYPE ACTION [JSON], say TEXT, rpc TYPE [JSON], "
                                  "arrive [NAME], leave STUDENT-ID, roster, quit"));
    }
}
