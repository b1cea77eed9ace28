#ifndef BOARDEDIT_H
#define BOARDEDIT_H

#include <QByteArray>
#include <QString>

// A change to the whiteboard other than a new stroke, as this application
// sends it in the data of a board record of its own type: the author takes
// back one of their strokes ({"kind":"undo","stroke":"<stroke id>"}), or the
// teacher clears the board ({"kind":"clear"}). Who sent it is the record's
// sender; the board decides whether that sender may.
class BoardEdit
{
public:
    // The board record type of an edit: the application's own numbering,
    // beside BoardStroke::RecordType.
    static constexpr int RecordType = 2;

    enum Kind { None, Undo, Clear };

    static BoardEdit undo(const QString &strokeId);
    static BoardEdit clear();

    Kind kind() const { return m_kind; }
    QString strokeId() const { return m_strokeId; }

    QByteArray toBytes() const;
    // Kind None for anything that is not an edit of this form.
    static BoardEdit fromBytes(const QByteArray &bytes);

private:
    Kind m_kind = None;
    QString m_strokeId;
};

#endif
