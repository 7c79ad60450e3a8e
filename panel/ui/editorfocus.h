#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

class QAbstractSpinBox;

namespace Panel
{

// Whether an editor was changed while it had focus, and whether the change may go out. Qt finishes an edit
// on Enter and whenever the editor loses focus, changed or not; focus passing through a field must not send
// the unit the field's rounded copy of its setting (a frequency of 80.123456789 MHz shows as 80.123).
//
// An editor also refuses a keystroke that would take it out of its range, silently, and keeps what was
// there: 30 typed into 0-25 leaves 3. Such an edit is not sent: the status bar says so at the keystroke,
// and when the edit finishes the editor goes back to the value it had before, unless the operator has
// corrected the entry meanwhile (removed some of what stood there at the refusal).
class EditorFocus : public QObject
{
    Q_OBJECT

public:
    explicit EditorFocus(QObject *parent = nullptr) : QObject(parent) {}

    // name: the editor's caption, for the status bar.
    void watch(QAbstractSpinBox *editor, const QString &name);

    // Called when the editor's edit is finished: true on Enter (the editor still has focus) and when focus
    // left after a change, unless a keystroke of the edit was refused. The editor's value then counts as the
    // one the operator starts from again.
    bool takeEdit(QAbstractSpinBox *editor);

    // A value set by the program, not the operator, is no edit.
    void accept(QAbstractSpinBox *editor);

    // The operator is typing into the editor: it has focus and a change not yet finished.
    bool isEditing(const QAbstractSpinBox *editor) const;

signals:
    // A line for the status bar: a keystroke refused, an edit not sent.
    void refused(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Edit {
        QString name;
        QString startText;
        QVariant startValue;
        // The editor's text when a keystroke was refused; empty while none was.
        QString refusedAt;
    };
    void keyTyped(QAbstractSpinBox *editor, const QString &typed);
    QString range(const QAbstractSpinBox *editor) const;

    QHash<const QAbstractSpinBox *, Edit> edits;
};

} // namespace Panel
