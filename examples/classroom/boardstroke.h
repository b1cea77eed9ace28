#ifndef BOARDSTROKE_H
#define BOARDSTROKE_H

#include <QByteArray>
#include <QColor>
#include <QPointF>
#include <QString>
#include <QVector>

// One pen stroke on the whiteboard, as this application sends it in the
// data of a board record. Points are relative to the board (0..1 on both
// axes), so that boards of any size show the same drawing. The payload is a
// small JSON object: {"kind":"stroke","id":"...","color":"#rrggbb","width":w,"points":[x0,y0,x1,y1,...]}.
// The id, unique per stroke, lets its author take it back (BoardEdit); the
// author is the sender of the record, never a field of the payload.
class BoardStroke
{
public:
    // The board record type of a stroke: the application's own numbering.
    static constexpr int RecordType = 1;

    BoardStroke() = default;
    // A new stroke gets a new id.
    BoardStroke(const QColor &color, qreal width, const QVector<QPointF> &points);

    QColor color() const { return m_color; }
    qreal width() const { return m_width; }
    QVector<QPointF> points() const { return m_points; }
    QString id() const { return m_id; }
    QString author() const { return m_author; }
    void setAuthor(const QString &userId) { m_author = userId; }
    bool isValid() const { return !m_points.isEmpty(); }

    QByteArray toBytes() const;
    // An invalid stroke for anything that is not a stroke of this form (other
    // applications' board data, a cut record); points are clamped to the board.
    static BoardStroke fromBytes(const QByteArray &bytes);

private:
    QColor m_color = Qt::black;
    qreal m_width = 3;
    QVector<QPointF> m_points;
    QString m_id;
    QString m_author;
};

#endif
