/*
 * Packs a stroke into compact JSON and rebuilds it from received bytes. Reading is strict about
 * the form and lenient about position: a wrong kind, colour, width or coordinate list gives an
 * invalid stroke, while points off the board are moved to its edge.
 */
#include "boardstroke.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace {

const QString Kind = QStringLiteral("stroke");

// A stroke wider than this is taken for damaged data.
constexpr qreal MaxWidth = 64;

} // namespace

BoardStroke::BoardStroke(const QColor &color, qreal width, const QVector<QPointF> &points)
    : m_color(color)
    , m_width(width)
    , m_points(points)
    , m_id(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

QByteArray BoardStroke::toBytes() const
{
    // Points are flattened to x, y, x, y, so two points make four numbers; fromBytes() relies on
    // this pairing.
    QJsonArray coordinates;
    for (const QPointF &point : m_points) {
        coordinates.append(point.x());
        coordinates.append(point.y());
    }
    const QJsonObject object{{QStringLiteral("kind"), Kind},
                             {QStringLiteral("id"), m_id},
                             {QStringLiteral("color"), m_color.name()},
                             {QStringLiteral("width"), m_width},
                             {QStringLiteral("points"), coordinates}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

BoardStroke BoardStroke::fromBytes(const QByteArray &bytes)
{
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    if (object.value(QStringLiteral("kind")).toString() != Kind)
        return BoardStroke();
    const QColor color(object.value(QStringLiteral("color")).toString());
    // A missing or non-numeric width reads as 0 and is rejected below, as is an odd number of
    // coordinates, which would leave an x without its y.
    const qreal width = object.value(QStringLiteral("width")).toDouble();
    const QJsonArray coordinates = object.value(QStringLiteral("points")).toArray();
    if (!color.isValid() || width <= 0 || width > MaxWidth || coordinates.size() % 2 != 0)
        return BoardStroke();
    QVector<QPointF> points;
    points.reserve(coordinates.size() / 2);
    for (int i = 0; i < coordinates.size(); i += 2) {
        if (!coordinates.at(i).isDouble() || !coordinates.at(i + 1).isDouble())
            return BoardStroke();
        // For example, 0.1, 0.2, 1.5, -0.3 becomes the points (0.1, 0.2) and (1.0, 0.0). An empty
        // list passes the checks but leaves a stroke without points, which isValid() reports as
        // invalid.
        points.append(QPointF(qBound(0.0, coordinates.at(i).toDouble(), 1.0),
                              qBound(0.0, coordinates.at(i + 1).toDouble(), 1.0)));
    }
    // The constructor makes up a new id. It must be replaced by the sent one, or an undo naming
    // the stroke would not match it.
    BoardStroke stroke(color, width, points);
    // Strokes of applications that give no id cannot be taken back.
    stroke.m_id = object.value(QStringLiteral("id")).toString();
    return stroke;
}
