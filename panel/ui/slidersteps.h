#pragma once

#include <QObject>
#include <QTimer>

class QSlider;

namespace Panel
{

// A set-point slider moved without its handle held (arrow and page keys, the mouse wheel, a click on the
// groove) is a drag by other means: began() when the first step comes, ended() once the operator is done,
// so the set point on screen is the one sent. Done means: the key or the mouse button let go, focus gone,
// or the wheel at rest for wheelRestMs.
class SliderSteps : public QObject
{
    Q_OBJECT

public:
    static constexpr int wheelRestMs = 400;

    explicit SliderSteps(QSlider *slider);

signals:
    void began();
    void ended();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void stepTaken(int action);
    void end();

    QSlider *slider;
    QTimer rest;
    bool stepping = false;
    // A key or a mouse button is down: its release ends the steps, not the rest.
    bool held = false;
};

} // namespace Panel
