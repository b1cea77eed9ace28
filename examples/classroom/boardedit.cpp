/*
 * Builds undo and clear edits and turns them into compact JSON and back. Writer and reader share
 * the two kind strings, so an edit packed by one is recognised by the other.
 */
#include "boardedit.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString UndoKind = QStringLiteral("undo");
const QString ClearKind = QStringLiteral("clear");

} // namespace

BoardEdit BoardEdit::undo(const QString &strokeId)
{
    BoardEdit edit;
    edit.m_kind = Undo;
    edit.m_strokeId = strokeId;
    return edit;
}

BoardEdit BoardEdit::clear()
{
    BoardEdit edit;
    edit.m_kind = Clear;
    return edit;
}

QByteArray BoardEdit::toBytes() const
{
    QJsonObject object;
    if (m_kind == Undo) {
        object.insert(QStringLiteral("kind"), UndoKind);
        object.insert(QStringLiteral("stroke"), m_strokeId);
    } else if (m_kind == Clear) {
        object.insert(QStringLiteral("kind"), ClearKind);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

BoardEdit BoardEdit::fromBytes(const QByteArray &bytes)
{
    // Bytes that do not parse as a JSON object give an empty object here, so kind is empty and the
    // result is an edit of kind None.
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    const QString kind = object.value(QStringLiteral("kind")).toString();
    const QString strokeId = object.value(QStringLiteral("stroke")).toString();
    // An undo without a stroke id names nothing to take back, so it falls through to None.
    if (kind == UndoKind && !strokeId.isEmpty())
        return undo(strokeId);
    if (kind == ClearKind)
        return clear();
    return BoardEdit();
}
