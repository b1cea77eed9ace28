#ifndef WHITEBOARD_H
#define WHITEBOARD_H

#include "boardstroke.h"

#include <QColor>
#include <QList>
#include <QWidget>

// The room's whiteboard: shows every stroke the room's board records carry,
// and lets the user draw with the mouse, with the chosen pen or the eraser
// (a wide stroke of the board's white). A finished stroke is not kept here
// but announced with strokeDrawn(); it appears when the room sends it back.
class Whiteboard : public QWidget
{
    Q_OBJECT

public:
    explicit Whiteboard(QWidget *parent = nullptr);

    void setPenColor(const QColor &color) { m_penColor = color; }
    void setPenWidth(qreal width) { m_penWidth = width; }
    void setErasing(bool erasing) { m_erasing = erasing; }

    // Adds the stroke unless one with its id is on the board already.
    void addStroke(const BoardStroke &stroke);
    // Removes the stroke with this id if `author` drew it; false otherwise.
    bool takeBack(const QString &strokeId, const QString &author);
    void clear();
    // The id of the newest stroke of `author` that can be taken back.
    QString lastStrokeOf(const QString &author) const;
    QList<BoardStroke> strokes() const { return m_strokes; }
    int strokeCount() const { return m_strokes.size(); }

    QSize sizeHint() const override { return QSize(480, 320); }

Q_SIGNALS:
    void strokeDrawn(const BoardStroke &stroke);
    // Strokes were added or removed.
    void changed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointF toBoard(const QPointF &position) const;
    BoardStroke drawing() const;
    void paintStroke(QPainter &painter, const BoardStroke &stroke) const;
    void describe();

    QList<BoardStroke> m_strokes;
    QVector<QPointF> m_drawing; // the stroke under the mouse, in board coordinates
    QColor m_penColor = Qt::darkBlue;
    qreal m_penWidth = 3;
    bool m_erasing = false;
};

#endif
