/*
 * Attaches one QSignalSpy to each signal found through the object's meta-object, and sums their
 * counts on request.
 */
#include "allsignals.h"

#include <QByteArray>
#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>

AllSignals::AllSignals(QObject *object)
{
    const QMetaObject *meta = object->metaObject();
    // methodOffset() is the index of the first method of the object's own class, which leaves out
    // inherited signals such as destroyed().
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // QSignalSpy takes a signal as SIGNAL() writes it: code '2' first.
        if (method.methodType() == QMetaMethod::Signal)
            m_spies.emplace_back(new QSignalSpy(object, ("2" + method.methodSignature()).constData()));
    }
}

int AllSignals::total() const
{
    int n = 0;
    for (const auto &spy : m_spies)
        n += spy->count();
    return n;
}

std::size_t AllSignals::size() const
{
    return m_spies.size();
}
