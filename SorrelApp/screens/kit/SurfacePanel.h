#pragma once

#include <QWidget>

namespace SorrelApp {

// A panel drawn as a rounded rectangle in the surface colour, resolved each time it paints.
// GUI thread.
class SurfacePanel : public QWidget
{
public:
    explicit SurfacePanel(double radius, QWidget *parent = nullptr)
        : QWidget(parent), m_radius(radius)
    {}

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_radius;
};

// Scrolls the nearest scroll area that holds `widget` so that all of it is in view, with 16 px
// around it (a row or card the keyboard has just reached). GUI thread.
void ensureVisibleInScrollArea(QWidget *widget);

} // namespace SorrelApp
