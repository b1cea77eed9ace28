#ifndef BOARDSTROKE_H
#define BOARDSTROKE_H

#include <QByteArray>
#include <QColor>
#include <QPointF>
#include <QVector>

// One pen stroke on the whiteboard, as this application sends it in the
// data of a board record. Points are relative to the board (0..1 on both
// axes), so that boards of any size show the same drawing. The payload is a
// small JSON object: {"kind":"stroke","color":"#rrggbb","width":w,"points":[x0,y0,x1,y1,...]}.
class BoardStroke
{
public:
    // The board record type of a stroke: the application's own numbering.
    static constexpr int RecordType = 1;

    BoardStroke() = default;
    BoardStroke(const QColor &color, qreal width, const QVector<QPointF> &points);

    QColor color() const { return m_color; }
    qreal width() const { return m_width; }
    QVector<QPointF> points() const { return m_points; }
    bool isValid() const { return !m_points.isEmpty(); }

    QByteArray toBytes() const;
    // An invalid stroke for anything that is not a stroke of this form (other
    // applications' board data, a cut record); points are clamped to the board.
    static BoardStroke fromBytes(const QByteArray &bytes);

private:
    QColor m_color = Qt::black;
    qreal m_width = 3;
    QVector<QPointF> m_points;
};

#endif
