#pragma once

#include <QListView>

namespace SorrelApp {

// A list view under a screen's header, without a frame: it leaves `roomBelowHeader` above its
// first row, kept as the rows scroll and filled in the list's own ground. GUI thread.
class InsetListView : public QListView
{
    Q_OBJECT

public:
    explicit InsetListView(QWidget *parent = nullptr);
};

} // namespace SorrelApp
