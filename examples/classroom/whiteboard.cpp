/*
 * Draws the strokes it is given and turns mouse drags into new ones. Points are kept as fractions
 * of the widget's size: toBoard() converts mouse positions on the way in and paintStroke() scales
 * them back, so a drawing follows a resize. A drag collects points in m_drawing and is announced
 * on release; m_strokes changes only through addStroke(), takeBack() and clear(), which each emit
 * changed() when they alter it.
 */
#include "whiteboard.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// The eraser is a stroke of the board's colour, wider than the pen.
const QColor BoardColor = Qt::white;
// With the default pen width of 3 the eraser is 12 wide.
constexpr qreal EraserScale = 4;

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
    // A stroke that came twice (live and from the stored records) is drawn once.
    const auto same = [&stroke](const BoardStroke &shown) { return shown.id() == stroke.id(); };
    // An empty id says nothing about identity, so such strokes skip the comparison and are
    // appended.
    if (!stroke.id().isEmpty() && std::any_of(m_strokes.cbegin(), m_strokes.cend(), same))
        return;
    m_strokes.append(stroke);
    describe();
    update();
    Q_EMIT changed();
}

bool Whiteboard::takeBack(const QString &strokeId, const QString &author)
{
    for (int i = m_strokes.size() - 1; i >= 0; --i) {
        const BoardStroke &stroke = m_strokes.at(i);
        if (!strokeId.isEmpty() && stroke.id() == strokeId) {
            // addStroke() lets a non-empty id in only once, so no other stroke can match and the
            // search ends here.
            if (stroke.author() != author)
                return false;
            m_strokes.removeAt(i);
            describe();
            update();
            Q_EMIT changed();
            return true;
        }
    }
    return false;
}

void Whiteboard::clear()
{
    m_strokes.clear();
    describe();
    update();
    Q_EMIT changed();
}

QString Whiteboard::lastStrokeOf(const QString &author) const
{
    for (int i = m_strokes.size() - 1; i >= 0; --i) {
        // Strokes without an id are passed over because takeBack() would refuse them.
        if (m_strokes.at(i).author() == author && !m_strokes.at(i).id().isEmpty())
            return m_strokes.at(i).id();
    }
    return QString();
}

// Used for both the preview and the finished stroke, so the two look alike. Colour and width are
// read at the time of the call: switching to the eraser during a drag changes the whole stroke.
BoardStroke Whiteboard::drawing() const
{
    if (m_erasing)
        return BoardStroke(BoardColor, m_penWidth * EraserScale, m_drawing);
    return BoardStroke(m_penColor, m_penWidth, m_drawing);
}

void Whiteboard::describe()
{
    setAccessibleDescription(
        tr("%n stroke(s) on the board; draw with the mouse, the pen and eraser are chosen above", nullptr,
           m_strokes.size()));
}

QPointF Whiteboard::toBoard(const QPointF &position) const
{
    // In a widget 480 wide, x = 120 becomes 0.25. A drag that leaves the widget is held at the
    // edge, and qMax keeps a zero size from being a divisor.
    return QPointF(qBound(0.0, position.x() / qMax(1, width()), 1.0),
                   qBound(0.0, position.y() / qMax(1, height()), 1.0));
}

void Whiteboard::paintStroke(QPainter &painter, const BoardStroke &stroke) const
{
    const QVector<QPointF> points = stroke.points();
    const auto onScreen = [this](const QPointF &point) { return QPointF(point.x() * width(), point.y() * height()); };
    // Only the points scale with the widget; the width is used as it is.
    QPen pen(stroke.color(), stroke.width(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // A path of one point has no line to draw, so a single point is painted as a dot.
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
    painter.fillRect(rect(), BoardColor);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const BoardStroke &stroke : qAsConst(m_strokes))
        paintStroke(painter, stroke);
    if (!m_drawing.isEmpty())
        paintStroke(painter, drawing());
    // The frame comes last so that strokes do not cover it. A one-pixel outline reaches one pixel
    // beyond its rectangle, hence the -1.
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void Whiteboard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // From here until release a non-empty m_drawing marks a drag in progress; the move and release
    // handlers test for it.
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
    // The stroke must be built before m_drawing is cleared. Clearing before the signal means a
    // slot that adds the stroke at once does not show it alongside the preview.
    const BoardStroke stroke = drawing();
    m_drawing.clear();
    update();
    Q_EMIT strokeDrawn(stroke);
}
