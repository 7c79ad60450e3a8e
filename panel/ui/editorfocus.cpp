#include "panel/ui/editorfocus.h"

#include <QAbstractSpinBox>
#include <QEvent>

namespace Panel
{

void EditorFocus::watch(QAbstractSpinBox *editor)
{
    editor->installEventFilter(this);
    accept(editor);
}

bool EditorFocus::takeEdit(QAbstractSpinBox *editor)
{
    const bool edited = editor->hasFocus() || editor->text() != startText.value(editor);
    accept(editor);
    return edited;
}

void EditorFocus::accept(QAbstractSpinBox *editor)
{
    startText.insert(editor, editor->text());
}

bool EditorFocus::isEditing(const QAbstractSpinBox *editor) const
{
    return editor->hasFocus() && editor->text() != startText.value(editor);
}

bool EditorFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn)
        accept(static_cast<QAbstractSpinBox *>(watched));
    return QObject::eventFilter(watched, event);
}

} // namespace Panel
