#pragma once

#include "design-system/SRColor.h"
#include "design-system/SRSpacing.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QPushButton;

namespace SorrelApp {

class TokenColors;

// The room between a header's divider and the first row of the list below it, the same on
// every screen.
inline constexpr int roomBelowHeader = static_cast<int>(SorrelDesignSystem::SRSpacing::xs);

// A thin horizontal line in the border colour, between a screen's parts.
QWidget *makeDivider(QWidget *parent);

// The top of every screen: a title, an optional caption and count line under it, the screen's
// buttons at the trailing edge, and a divider below. Texts are plain text.
//
// A header holds still: a caption or count line, once set, keeps one line of room while it is
// empty, so that a line that comes with a result does not push the screen down, and a caption
// can keep the room of the tallest text it may show. It grows where the width no longer holds a
// caption on the lines it had: its height is the height its lines need at the width they get
// (height for width), and no line is cut. GUI thread.
class ScreenHeader final : public QWidget
{
    Q_OBJECT

public:
    explicit ScreenHeader(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    // An empty text hides the line; once a line has been set, it keeps its room while hidden.
    void setCaption(const QString &caption);
    void setCountLine(const QString &countLine);
    // Keeps the caption's room that of the tallest of `captions` at the width it gets, for a
    // caption that changes with a choice on the screen (the header keeps its height when the
    // choice changes).
    void keepCaptionRoomFor(const QStringList &captions);
    // A line under the count line in the warning colour (an operation that failed); an empty
    // text hides it.
    void setWarningLine(const QString &warningLine);

    QLabel *titleLabel() const { return m_title; }
    QLabel *captionLabel() const { return m_caption; }
    QLabel *countLabel() const { return m_count; }
    QLabel *warningLabel() const { return m_warning; }

    // A push button at the trailing edge, after the ones added before, its text painted in
    // `tint`. The button is found by `objectName` in tests.
    QPushButton *
    addButton(const QString &objectName, const QString &text,
              const SorrelDesignSystem::DynamicColor &tint = SorrelDesignSystem::SRColor::accent);
    // Any other control (a picker) at the trailing edge.
    void addWidget(QWidget *widget);
    // A widget of the screen's own (a path with a Back button) under the title.
    void addUnderTitle(QWidget *widget);

private:
    QLabel *m_title = nullptr;
    QLabel *m_caption = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_warning = nullptr;
    QHBoxLayout *m_trailing = nullptr;
    QVBoxLayout *m_texts = nullptr;
    TokenColors *m_colors = nullptr;
};

} // namespace SorrelApp
