#pragma once

#include "core/language.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace lumora {

class Displays;
class Preferences;
struct Options;
class WindowHelper;
struct LaunchTokens;

// A row of the tray's menu as a button of the settings window, where no
// tray shows the menu. `id` is the caller's, handed back when it is chosen.
struct WindowAction {
    QString title;
    int id = 0;
    friend bool operator==(const WindowAction&, const WindowAction&) = default;
};

// The settings window's content: every option of the store, each control
// bound to one field and writing the whole record back on each change.
// Relabelled in the chosen language at once. Objects are named after their
// fields ("language", "sound", …) so they can be found.
class SettingsContent : public QWidget {
    Q_OBJECT
public:
    // `prefs` outlives this. `privacy` and `help` are the two footer links
    // (`help` a mailto: address); `preview` is what Preview does. Without
    // `keyGrabs` the shortcut row says where to bind the key instead.
    SettingsContent(Preferences& prefs, QUrl privacy, QUrl help, std::function<void()> preview,
                    QWidget* parent = nullptr, bool keyGrabs = true);

    // Where the desktop binds the key itself: its words for the trigger it
    // bound, said under the shortcut picker.
    void showBound(const QString& trigger);
    // The menu's rows as buttons under the title; none: no buttons.
    void showActions(const std::vector<WindowAction>& actions);

signals:
    void actionChosen(int id);

protected:
    bool event(QEvent* event) override;

private:
    // The window from top to bottom, a group each.
    void addTitle();
    void addLanguageRow();
    void addLanternRow();  // with "Start at login"
    void addFestivalPanel();
    void addMidnightRow(QWidget* panel);
    void addCouplets(QWidget* panel);
    void addShortcutRow(QWidget* panel);  // with its conflict warning
    void addRoundNote();
    void addFooter();

    // Edits the options record and hands the whole of it back: written at
    // once, or for typing once a burst of keystrokes is over.
    void change(const std::function<void(Options&)>& edit);
    void changeTyped(const std::function<void(Options&)>& edit);
    void refresh();
    void relabel(Language language);
    // The note under the panel, or in its place why a setting is not kept.
    void showFootnote();
    void fit();

    Preferences& prefs_;
    QUrl privacy_, help_;
    std::function<void()> preview_;
    std::optional<Language> labelled_;
    QString loginError_;  // why "Start at login" last failed
    QColor captionColour_;

    QVBoxLayout* column_ = nullptr;
    QVBoxLayout* festival_ = nullptr;
    QVBoxLayout* lines_ = nullptr;

    QLabel* languageLabel_ = nullptr;
    QComboBox* language_ = nullptr;
    QCheckBox* sound_ = nullptr;
    QCheckBox* lanterns_ = nullptr;
    QCheckBox* login_ = nullptr;
    QLabel* loginProblem_ = nullptr;
    bool focusShown_ = false;  // the first activation drew the focus
    QLabel* heading_ = nullptr;
    QCheckBox* midnight_ = nullptr;
    QPushButton* previewButton_ = nullptr;
    QCheckBox* couplets_ = nullptr;
    QLineEdit* right_ = nullptr;
    QLineEdit* left_ = nullptr;
    QLabel* coupletNote_ = nullptr;
    QLabel* shortcutLabel_ = nullptr;
    QComboBox* shortcut_ = nullptr;
    QLabel* warning_ = nullptr;
    QLabel* bindNote_ = nullptr;  // in the shortcut's place where keys cannot be grabbed
    bool keyGrabs_ = true;
    QLabel* roundNote_ = nullptr;
    QLabel* helpLink_ = nullptr;
    QLabel* privacyLink_ = nullptr;
    QLabel* bound_ = nullptr;
    QString boundTrigger_;
    QWidget* actions_ = nullptr;  // the menu's rows, where no tray shows them
    std::vector<WindowAction> shownActions_;
};

// Holds the one settings window. Each opening orders the previous window
// out and makes a new one; a closed window is kept until then.
class SettingsWindow : public QObject {
    Q_OBJECT
public:
    // Opens on the display under the pointer, inside its visible frame as
    // `displays` (outliving this) tells it; without, Qt's idea of it.
    SettingsWindow(Preferences& prefs, QUrl privacy, QUrl help, Displays* displays = nullptr,
                   QObject* parent = nullptr);
    // Whether the shortcut can be chosen here; otherwise the window says to
    // bind "lumora rain" in the desktop's keyboard settings. From the next
    // opening on.
    void setKeyGrabs(bool can) { keyGrabs_ = can; }
    // The trigger the desktop confirmed for the shortcut, shown now and at
    // every opening.
    void setBoundTrigger(const QString& trigger);
    // Asks the window manager for no resizing, minimising or maximising of
    // the fixed-size window; `helper` outlives this.
    void setWindowHelper(WindowHelper* helper) { helper_ = helper; }
    ~SettingsWindow() override;

    // The tray menu's rows to offer as buttons, now and at every opening;
    // empty where a tray shows the menu. Chosen ones are told by
    // actionChosen().
    void setActions(std::vector<WindowAction> actions);

    // A new window, centred, raised and activated; `preview` is the
    // Preview button's action. `launch`: the tokens of the launch that
    // asked for it, if one did.
    void show(std::function<void()> preview, const LaunchTokens* launch = nullptr);
    // The window now or last shown; null before the first.
    QWidget* window() const { return window_; }

signals:
    // A button of setActions() was pressed.
    void actionChosen(int id);

private:
    Preferences& prefs_;
    QUrl privacy_, help_;
    Displays* displays_;
    bool keyGrabs_ = true;
    QString boundTrigger_;
    std::vector<WindowAction> actions_;
    WindowHelper* helper_ = nullptr;
    QPointer<QWidget> window_;
};

}  // namespace lumora
