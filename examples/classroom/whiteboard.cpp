#include "whiteboard.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal PenWidth = 3;

} // namespace

Whiteboard::Whiteboard(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    setMinimumSize(240, 160);
    describe();
}

void Whiteboard::addStroke(const BoardStroke &stroke)
{
    m_strokes.append(stroke);
    describe();
    update();
}

void Whiteboard::describe()
{
    setAccessibleDescription(tr("%n stroke(s) on the board; draw with the mouse", nullptr, m_strokes.size()));
}

QPointF Whiteboard::toBoard(const QPointF &position) const
{
    return QPointF(qBound(0.0, position.x() / qMax(1, width()), 1.0),
                   qBound(0.0, position.y() / qMax(1, height()), 1.0));
}

void Whiteboard::paintStroke(QPainter &painter, const BoardStroke &stroke) const
{
    const QVector<QPointF> points = stroke.points();
    const auto onScreen = [this](const QPointF &point) { return QPointF(point.x() * width(), point.y() * height()); };
    QPen pen(stroke.color(), stroke.width(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    if (points.size() == 1) {
        painter.drawPoint(onScreen(points.first()));
        return;
    }
    QPainterPath path(onScreen(points.first()));
    for (int i = 1; i < points.size(); ++i)
        path.lineTo(onScreen(points.at(i)));
    painter.drawPath(path);
}

void Whiteboard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const BoardStroke &stroke : qAsConst(m_strokes))
        paintStroke(painter, stroke);
    if (!m_drawing.isEmpty())
        paintStroke(painter, BoardStroke(m_penColor, PenWidth, m_drawing));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void Whiteboard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_drawing = {toBoard(event->pos())};
    update();
}

void Whiteboard::mouseMoveEvent(QMouseEvent *event)
{
    if (m_drawing.isEmpty() || !(event->buttons() & Qt::LeftButton))
        return;
    m_drawing.append(toBoard(event->pos()));
    update();
}

void Whiteboard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_drawing.isEmpty())
        return;
    m_drawing.append(toBoard(event->pos()));
    const BoardStroke stroke(m_penColor, PenWidth, m_drawing);
    m_drawing.clear();
    update();
    Q_EMIT strokeDrawn(stroke);
}
