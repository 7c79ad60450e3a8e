#include "panel/ui/slidersteps.h"

#include <QEvent>
#include <QKeyEvent>
#include <QSlider>

namespace Panel
{

SliderSteps::SliderSteps(QSlider *slider) : QObject(slider), slider(slider)
{
    rest.setSingleShot(true);
    rest.setInterval(wheelRestMs);
    connect(&rest, &QTimer::timeout, this, [this] {
        if (!this->held)
            end();
    });
    connect(slider, &QAbstractSlider::actionTriggered, this, &SliderSteps::stepTaken);
    slider->installEventFilter(this);
}

// A drag of the handle has its own press and release; only the other moves count here (the wheel's come as
// SliderMove too, with the handle not held).
void SliderSteps::stepTaken(int action)
{
    if (slider->isSliderDown() || action == QAbstractSlider::SliderNoAction)
        return;
    if (!std::exchange(stepping, true))
        emit began();
    rest.start();
}

void SliderSteps::end()
{
    rest.stop();
    // A step that took hold of the handle (a middle click jumps there) ends as a drag, with the slider's own
    // release.
    if (std::exchange(stepping, false) && !slider->isSliderDown())
        emit ended();
}

bool SliderSteps::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
        held = true;
        break;
    case QEvent::KeyRelease:
        // Auto-repeat sends a release before each repeated press.
        if (static_cast<QKeyEvent *>(event)->isAutoRepeat())
            break;
        held = false;
        end();
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::FocusOut:
    case QEvent::EnabledChange:
        held = false;
        end();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Panel
