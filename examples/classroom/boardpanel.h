#ifndef BOARDPANEL_H
#define BOARDPANEL_H

#include <QWidget>

class BoardStroke;
class QComboBox;
class QPushButton;
class QSpinBox;
class Whiteboard;

namespace Sdk {
class Rpc;
}

// The whiteboard with its tools: pen colour and width, the eraser, taking
// back one's own newest stroke, and, for the teacher, clearing the board.
// Strokes and edits travel as the room's board records; each shows on the
// board when the room sends it back, so every board in the room shows the
// same drawing.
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

Q_SIGNALS:
    // A board record the service refused.
    void failed(const QString &error);

private:
    void receive(const Sdk::Rpc &rpc);
    void send(int type, const QByteArray &bytes);
    void updateTools();
    void choosePen();

    Whiteboard *m_board;
    QComboBox *m_colors;
    QSpinBox *m_width;
    QPushButton *m_eraser;
    QPushButton *m_undo;
    QPushButton *m_clear;
};

#endif
