#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QAbstractSpinBox;

namespace Panel
{

// Whether an editor was changed while it had focus. Qt finishes an edit on Enter and whenever the editor
// loses focus, changed or not; focus passing through a field must not send the unit the field's rounded copy
// of its setting (a frequency of 80.123456789 MHz shows as 80.123).
class EditorFocus : public QObject
{
public:
    explicit EditorFocus(QObject *parent = nullptr) : QObject(parent) {}

    void watch(QAbstractSpinBox *editor);

    // Called when the editor's edit is finished: true on Enter (the editor still has focus) and when focus
    // left after a change. The editor's value then counts as the one the operator starts from again.
    bool takeEdit(QAbstractSpinBox *editor);

    // A value set by the program, not the operator, is no edit.
    void accept(QAbstractSpinBox *editor);

    // The operator is typing into the editor: it has focus and a change not yet finished.
    bool isEditing(const QAbstractSpinBox *editor) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QHash<const QAbstractSpinBox *, QString> startText;
};

} // namespace Panel
