#ifndef BOARDPANEL_H
#define BOARDPANEL_H

#include <sdkrpc.h>

#include <QList>
#include <QSet>
#include <QWidget>

class BoardStroke;
class RpcMsgHistory;
class QComboBox;
class QPushButton;
class QSpinBox;
class Whiteboard;

// The whiteboard with its tools: pen colour and width, the eraser, taking
// back one's own newest stroke, and, for the teacher, clearing the board.
// Strokes and edits travel as the room's board records; each shows on the
// board when the room sends it back, so every board in the room shows the
// same drawing. On entering a room the board is drawn from the records the
// room has stored.
class BoardPanel : public QWidget
{
    Q_OBJECT

public:
    explicit BoardPanel(QWidget *parent = nullptr);

    Whiteboard *board() const { return m_board; }
    QComboBox *colors() const { return m_colors; }
    QSpinBox *penWidth() const { return m_width; }
    QPushButton *eraser() const { return m_eraser; }
    QPushButton *undoButton() const { return m_undo; }
    QPushButton *clearButton() const { return m_clear; }
    // The tools in keyboard order.
    QList<QWidget *> tools() const;

    // Draws the board anew from the room's stored board records, then the
    // records that came meanwhile. Only the engine keeps them: nothing
    // happens in device mode.
    void loadHistory();
    bool loadingHistory() const { return m_pendingAnswers > 0; }

Q_SIGNALS:
    // A board record the service refused.
    void failed(const QString &error);

private:
    void receive(const Sdk::Rpc &rpc);
    void apply(const Sdk::Rpc &rpc);
    void takeHistory(const RpcMsgHistory &history);
    void finishHistory();
    void send(int type, const QByteArray &bytes);
    void updateTools();
    void choosePen();

    Whiteboard *m_board;
    QComboBox *m_colors;
    QSpinBox *m_width;
    QPushButton *m_eraser;
    QPushButton *m_undo;
    QPushButton *m_clear;
    int m_pendingAnswers = 0;     // history queries not answered yet
    QList<Sdk::Rpc> m_history;    // their answers so far
    QList<Sdk::Rpc> m_meanwhile;  // live records held back until the history is drawn
    QSet<QString> m_applied;      // ids of the records drawn, so that none is drawn twice
};

#endif
