#ifndef ALLSIGNALS_H
#define ALLSIGNALS_H

#include <QSignalSpy>

#include <cstddef>
#include <memory>
#include <vector>

class QObject;

// Spies on every signal that the object's own class declares (not those of
// its bases), to show which of them, if any, were emitted.
class AllSignals
{
public:
    explicit AllSignals(QObject *object);

    // Emissions of all the signals together.
    int total() const;
    // How many signals are watched.
    std::size_t size() const;

private:
    std::vector<std::unique_ptr<QSignalSpy>> m_spies;
};

#endif
