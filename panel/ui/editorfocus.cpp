#include "panel/ui/editorfocus.h"

#include <QDoubleSpinBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>

namespace Panel
{

void EditorFocus::watch(QAbstractSpinBox *editor, const QString &name)
{
    edits[editor].name = name;
    editor->installEventFilter(this);
    accept(editor);
}

bool EditorFocus::takeEdit(QAbstractSpinBox *editor)
{
    Edit &edit = edits[editor];
    const bool refusedStands = !edit.refusedAt.isEmpty() && editor->text().startsWith(edit.refusedAt);
    if (refusedStands) {
        editor->setProperty("value", edit.startValue);
        emit refused(tr("%1: nothing sent; back to %2").arg(edit.name, editor->text()));
        accept(editor);
        return false;
    }
    const bool edited = editor->hasFocus() || editor->text() != edit.startText;
    accept(editor);
    return edited;
}

void EditorFocus::accept(QAbstractSpinBox *editor)
{
    Edit &edit = edits[editor];
    edit.startText = editor->text();
    edit.startValue = editor->property("value");
    edit.refusedAt.clear();
}

QString EditorFocus::range(const QAbstractSpinBox *editor) const
{
    if (const auto *real = qobject_cast<const QDoubleSpinBox *>(editor))
        return tr("%1 to %2")
            .arg(editor->locale().toString(real->minimum(), 'f', real->decimals()),
                 editor->locale().toString(real->maximum(), 'f', real->decimals()));
    if (const auto *whole = qobject_cast<const QSpinBox *>(editor))
        return tr("%1 to %2")
            .arg(editor->locale().toString(whole->minimum()), editor->locale().toString(whole->maximum()));
    return QString();
}

// What the keystroke would make of the text, judged as the editor's own check judges it.
void EditorFocus::keyTyped(QAbstractSpinBox *editor, const QString &typed)
{
    const auto *line = editor->findChild<QLineEdit *>();
    if (!line)
        return;
    QString wanted = line->text();
    int at = line->cursorPosition();
    if (line->hasSelectedText()) {
        at = line->selectionStart();
        wanted.remove(at, line->selectedText().size());
    }
    wanted.insert(at, typed);
    at += typed.size();
    if (editor->validate(wanted, at) != QValidator::Invalid)
        return;
    Edit &edit = edits[editor];
    edit.refusedAt = line->text();
    emit refused(tr("%1 takes %2: %3 is refused, and nothing is sent until you correct it")
                     .arg(edit.name, range(editor), wanted));
}

bool EditorFocus::isEditing(const QAbstractSpinBox *editor) const
{
    return editor->hasFocus() && editor->text() != edits.value(editor).startText;
}

bool EditorFocus::eventFilter(QObject *watched, QEvent *event)
{
    // An editor being destroyed still sends events, from a widget that is no spin box any more.
    auto *editor = qobject_cast<QAbstractSpinBox *>(watched);
    if (!editor)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        accept(editor);
    } else if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool typing = !key->text().isEmpty() && key->text().at(0).isPrint() &&
                            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (typing && !editor->isReadOnly())
            keyTyped(editor, key->text());
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Panel
