#pragma once

#include "core/Timestamp.h"
#include "design-system/SRColor.h"

#include <optional>
#include <string>

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace SorrelApp {

class ScanProgressBar;
class TokenColors;

// A symbol of the design system drawn to fill the widget, in a colour token resolved each time
// it paints. Its symbol name is the property "symbolName". GUI thread.
class SymbolView final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString symbolName READ symbolName)

public:
    explicit SymbolView(int side, QWidget *parent = nullptr);

    void setSymbol(const std::string &symbol, const SorrelDesignSystem::DynamicColor &tint);
    QString symbolName() const { return QString::fromStdString(m_symbol); }
    const SorrelDesignSystem::DynamicColor *tint() const { return m_tint; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::string m_symbol;
    const SorrelDesignSystem::DynamicColor *m_tint = &SorrelDesignSystem::SRColor::info;
};

// The content of a screen that has nothing to list: centred in all the space it is given,
// either a symbol 40 px high in a colour token above a line of text (body font, secondary
// text colour), or, while work runs, the shared progress bar, as wide as the block allows up to
// 360 px, so that its status line has room for realistic counts beside the percentage and the
// time left. GUI thread.
class EmptyOrBusyBlock final : public QWidget
{
    Q_OBJECT

public:
    explicit EmptyOrBusyBlock(QWidget *parent = nullptr);

    // The symbol (a name of the design system's symbol table) in `tint` above `text`.
    // `textTint` colours the text (the secondary text colour unless a screen must warn).
    void showEmpty(const std::string &symbol, const SorrelDesignSystem::DynamicColor &tint,
                   const QString &text,
                   const SorrelDesignSystem::DynamicColor &textTint =
                       SorrelDesignSystem::SRColor::textSecondary);
    // Where the progress bar sits: centred and at most 360 px wide, or across the whole width
    // at the top.
    enum class BusyPlacement { centred, top };

    // The progress bar with these values; the bar keeps ticking while shown.
    void showBusy(std::optional<double> fraction, std::optional<SorrelCore::Timestamp> startedAt,
                  const QString &statusLabel, BusyPlacement placement = BusyPlacement::centred);

    bool isBusy() const;
    SymbolView *symbol() const { return m_symbol; }
    QLabel *textLabel() const { return m_text; }
    ScanProgressBar *progressBar() const { return m_bar; }

private:
    SymbolView *m_symbol = nullptr;
    QLabel *m_text = nullptr;
    ScanProgressBar *m_bar = nullptr;
    QVBoxLayout *m_column = nullptr;
    TokenColors *m_colors = nullptr;
};

} // namespace SorrelApp
