#include "SorrelApp/screens/kit/InsetListView.h"

#include "SorrelApp/screens/kit/ScreenHeader.h"

namespace SorrelApp {

InsetListView::InsetListView(QWidget *parent) : QListView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(0, roomBelowHeader, 0, 0);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

} // namespace SorrelApp
