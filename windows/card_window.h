#pragma once

// moc (Qt 6.4) cannot parse the <compare> that Day's ordering pulls in; it
// needs nothing from these headers.
#ifndef Q_MOC_RUN
#include "core/card.h"
#include "core/day.h"
#endif

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QDialog;
class QScreen;
class QWidget;

namespace lumora {

class Displays;
class WindowHelper;
struct LaunchTokens;

// The window that shows the fortune card at the end of a round, from which
// it can be saved as a PNG file or copied (its Copy button, Ctrl+C). Remembers the last card
// for the whole run, so the menu can show it again. One card window at a
// time: each showing replaces the previous window.
//
//     CardWindow cards(platform.displays());
//     cards.show(round.result(day, language), screen);  // a new card
//     cards.show();                                     // "Last card…"
class CardWindow : public QObject {
    Q_OBJECT
public:
    explicit CardWindow(Displays& displays, QObject* parent = nullptr);
    ~CardWindow() override;

    // With a card: remember it as last and show it; without: show last
    // again; nothing when there is none. Sized for and centred on `on` (the
    // display a round was played on), else the display under the pointer.
    // `launch`: the tokens of the launch that asked for it, if one did.
    void show(std::optional<Card> card = std::nullopt, QScreen* on = nullptr, const LaunchTokens* launch = nullptr);
    const std::optional<Card>& last() const { return last_; }
    // The window now or last shown (closing only hides it), or null.
    QWidget* window() const;

    // The card image's side in points for its display's visible
    // height: min(510, max(240, H − 136)); 510 without a display. The image
    // is 0.8 × side wide, the card's own 4 : 5.
    static double side(std::optional<double> visibleHeight);
    // "Lumora-2027-02-06.png"
    static QString proposedName(const Day& day);

    // Writes the shown card as PNG to `path` atomically: a temporary file is
    // written, every write checked, and moved into place, so a failure (a
    // full disk) leaves no partial file and an older file of that name
    // intact. Only a regular file is replaced; a FIFO or device there is
    // refused. The error text, or empty on success.
    QString saveTo(const QString& path);
    // Asks the window manager for no resizing, minimising or maximising of
    // the fixed-size window; `helper` outlives this.
    void setWindowHelper(WindowHelper* helper) { helper_ = helper; }

private:
    QDialog* build(const Card& card, double side);
    // The save button: asks for a file in a window-modal dialog, then writes it.
    void save();
    // Puts the card on the clipboard; false when there is none.
    bool copy();
    void alert(const QString& error, const QString& path);

    Displays& displays_;
    WindowHelper* helper_ = nullptr;
    std::optional<Card> last_;
    QPointer<QDialog> window_;
    QImage picture_;  // the shown card, 1200 × 1500 pixels
    Language language_ = Language::english;  // of the shown card's texts
};

}  // namespace lumora
