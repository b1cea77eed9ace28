#ifndef ROSTERPANEL_H
#define ROSTERPANEL_H

#include <QStringList>
#include <QWidget>

class QLabel;
class QTreeWidget;

// The live roster of the room: who is in it, who is the master (the
// teacher), and the state of each one's camera and microphone, with the
// room's head count. Follows the SDK's roster as its events arrive.
class RosterPanel : public QWidget
{
    Q_OBJECT

public:
    explicit RosterPanel(QWidget *parent = nullptr);

    // The names shown, top to bottom.
    QStringList names() const;
    QTreeWidget *view() const { return m_view; }

private:
    void refresh();
    void setCount(uint count);

    QLabel *m_heading;
    QTreeWidget *m_view;
    uint m_announced = 0; // the room's count as the service last reported it
};

#endif
