#include "windows/settings_window.h"

#include "windows/contrast.h"
#include "windows/placement.h"
#include "platform/accessible_role.h"
#include "platform/displays.h"
#include "windows/fixed_size.h"
#include "windows/present.h"

#include "session/autostart.h"
#include "options/preferences.h"
#include "art/icons.h"
#include "text/localized.h"
#include "art/ink.h"
#include "core/couplet.h"
#include "core/round.h"
#include "core/version.h"

#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace lumora {

namespace {

constexpr QSize kWindowSize(500, 556);

// Made once: the app icon drawn at 128 points, shown smaller.
const QImage& icon()
{
    static const QImage image =
        Ink::image(Ink::bitmap(QSizeF(128, 128), 1, [](QPainter& p) { Ink::appIcon(p, 128); }));
    return image;
}

// The icon scaled smoothly into its frame at whatever density the screen has.
class IconView : public QWidget {
public:
    explicit IconView(QWidget* parent) : QWidget(parent) { setFixedSize(59, 59); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawImage(QRectF(rect()), icon());
    }
};

// The festival group: a faint rounded tint behind its controls.
class Panel : public QFrame {
public:
    explicit Panel(QWidget* parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = palette().color(QPalette::WindowText);
        tint.setAlphaF(0.07);  // about the system's quaternary fill at 0.42; panelBackground() follows it
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(path, tint);
    }
};

// Cuts a couplet line as it is typed or pasted; the cursor stays inside.
class LineLimit : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override
    {
        const QString cut = QString::fromStdString(Couplet::cut(input.toStdString()));
        if (cut.size() != input.size()) {
            input = cut;
            position = std::min(position, int(cut.size()));
        }
        return Acceptable;
    }
};

// What the festival panel shows behind its texts: the window's colour under
// the panel's tint.
QColor panelBackground(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    constexpr double tint = 0.07;  // as Panel paints it
    return QColor::fromRgbF(float(window.redF() * (1 - tint) + text.redF() * tint),
                            float(window.greenF() * (1 - tint) + text.greenF() * tint),
                            float(window.blueF() * (1 - tint) + text.blueF() * tint));
}

// The last space of each paragraph made unbreakable, so no line ends a
// paragraph with one word alone ("early.").
QString withoutOrphans(QString text)
{
    qsizetype end = text.size();
    while (end > 0) {
        const qsizetype start = text.lastIndexOf(QLatin1Char('\n'), end - 1) + 1;
        const qsizetype space = text.lastIndexOf(QLatin1Char(' '), end - 1);
        if (space >= start) text[space] = QChar(0x00A0);
        end = start - 1;
    }
    return text;
}

QFont relativeFont(double factor, QFont::Weight weight = QFont::Normal)
{
    // Only size and weight are set: the family follows the content's font.
    QFont font;
    font.setPointSizeF(std::max(8.0, QApplication::font().pointSizeF() * factor));
    font.setWeight(weight);
    return font;
}

QFont captionFont() { return relativeFont(0.85); }

QFont titleFont()
{
    QFont font = Ink::systemFont(23, QFont::DemiBold);
    QStringList serif;
    for (const char* family : {"Noto Serif", "DejaVu Serif"}) {
        if (QFontDatabase::hasFamily(family)) serif << family;
    }
    if (!serif.isEmpty()) font.setFamilies(serif);
    return font;
}

void makeSecondary(QLabel* label)
{
    QPalette palette = label->palette();
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.55);
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QLabel* caption(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(captionFont());
    label->setWordWrap(true);
    makeSecondary(label);
    return label;
}

// A link that is one Tab stop: entered from the keyboard, its link takes
// the focus at once (and is drawn focused); the next Tab leaves it.
class Link : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QLabel::focusInEvent(event);
        if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
            QLabel::focusNextPrevChild(event->reason() == Qt::TabFocusReason);
        }
    }
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

// A title with its Alt key: underlined in English, "(&K)" after a Chinese
// one, as Chinese desktops write it.
QString keyed(Language l, const char* english, const char* simplified, const char* traditional, char key)
{
    if (l == Language::english) return QString::fromUtf8(english);
    return localized(l, english, simplified, traditional) + QStringLiteral("(&%1)").arg(QLatin1Char(key));
}

QLabel* link(QWidget* parent, const char* name)
{
    auto* label = new Link(parent);
    label->setObjectName(name);
    label->setFont(captionFont());
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setOpenExternalLinks(true);  // through QDesktopServices::openUrl
    setAccessibleRole(*label, QAccessible::Link);
    return label;
}

QString anchor(const QUrl& url, const QString& title)
{
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(QString::fromUtf8(url.toEncoded()).toHtmlEscaped(), title.toHtmlEscaped());
}

}  // namespace

SettingsContent::SettingsContent(Preferences& prefs, QUrl privacy, QUrl help, std::function<void()> preview,
                                 QWidget* parent, bool keyGrabs)
    : QWidget(parent), prefs_(prefs), privacy_(std::move(privacy)), help_(std::move(help)),
      preview_(std::move(preview)), keyGrabs_(keyGrabs)
{
    // A window to a screen reader, not a filler, once it is one.
    setAccessibleRole(*this, QAccessible::Window);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(22, 22, 22, 22);
    column_->setSpacing(16);
    addTitle();
    addLanguageRow();
    addLanternRow();
    addFestivalPanel();
    addRoundNote();
    addFooter();
    column_->addStretch();  // the content keeps to the top

    refresh();
    fit();  // again on every layout pass, when texts or fonts have changed
    connect(&prefs_, &Preferences::valueChanged, this, &SettingsContent::refresh);
    connect(&prefs_, &Preferences::conflictChanged, warning_, [this](bool taken) { warning_->setVisible(keyGrabs_ && taken); });
    connect(&prefs_, &Preferences::writeErrorChanged, this, &SettingsContent::showFootnote);
    connect(&prefs_, &Preferences::loadErrorChanged, this, &SettingsContent::showFootnote);
}

void SettingsContent::change(const std::function<void(Options&)>& edit)
{
    // Each control changes one field and hands the whole record back.
    Options options = prefs_.value();
    edit(options);
    prefs_.setValue(options);
}

void SettingsContent::changeTyped(const std::function<void(Options&)>& edit)
{
    Options options = prefs_.value();
    edit(options);
    prefs_.setValue(options, Preferences::Write::soon);
}

void SettingsContent::addTitle()
{
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new IconView(this));
    auto* title = new QLabel(QStringLiteral("Lumora"), this);
    title->setObjectName("title");
    title->setFont(titleFont());
    header->addWidget(title);
    header->addStretch();
    column_->addLayout(header);

    // Filled by showActions() where no tray shows the menu.
    actions_ = new QWidget(this);
    actions_->setObjectName("actions");
    auto* grid = new QGridLayout(actions_);
    grid->setContentsMargins(0, 0, 0, 0);
    actions_->hide();
    column_->addWidget(actions_);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column_->addWidget(divider);
}

void SettingsContent::showActions(const std::vector<WindowAction>& actions)
{
    if (actions == shownActions_) return;
    // A button with the keyboard focus keeps it across a change of rows
    // ("Start red envelope rain" becoming "Finish rain"), by its place.
    auto* grid = static_cast<QGridLayout*>(actions_->layout());
    int focused = -1;
    for (int i = 0; i < grid->count(); ++i) {
        if (grid->itemAt(i)->widget() && grid->itemAt(i)->widget()->hasFocus()) focused = i;
    }
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    shownActions_ = actions;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        auto* button = new QPushButton(actions[i].title, actions_);
        button->setObjectName(QStringLiteral("action%1").arg(actions[i].id));
        button->setAutoDefault(false);
        const int id = actions[i].id;
        connect(button, &QPushButton::clicked, this, [this, id] { emit actionChosen(id); });
        grid->addWidget(button, int(i) / 2, int(i) % 2);
        if (int(i) == focused) button->setFocus();
    }
    actions_->setVisible(!actions.empty());
}

void SettingsContent::addLanguageRow()
{
    languageLabel_ = new QLabel(this);
    languageLabel_->setObjectName("languageLabel");
    language_ = new QComboBox(this);
    language_->setObjectName("language");
    language_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (Language language : allLanguages()) {
        language_->addItem(QString::fromUtf8(name(language)), QString::fromUtf8(rawValue(language)));
        language_->setItemData(language_->count() - 1, Ink::uiFont(language), Qt::FontRole);
    }
    languageLabel_->setBuddy(language_);
    connect(language_, &QComboBox::activated, this, [this](int index) {
        const QString raw = language_->itemData(index).toString();
        change([&](Options& o) { o.language = raw; });
    });
    sound_ = new QCheckBox(this);
    sound_->setObjectName("sound");
    connect(sound_, &QCheckBox::clicked, this, [this](bool on) { change([&](Options& o) { o.sound = on; }); });

    auto* row = new QHBoxLayout;
    row->addWidget(languageLabel_);
    row->addWidget(language_);
    row->addStretch();
    row->addWidget(sound_);
    column_->addLayout(row);
}

void SettingsContent::addLanternRow()
{
    lanterns_ = new QCheckBox(this);
    lanterns_->setObjectName("lanterns");
    connect(lanterns_, &QCheckBox::clicked, this, [this](bool on) { change([&](Options& o) { o.lanterns = on; }); });
    // Not an option of the record: the desktop's autostart entry is the truth.
    login_ = new QCheckBox(this);
    login_->setObjectName("login");
    connect(login_, &QCheckBox::clicked, this, [this](bool on) {
        // Said in the footnote, as a settings write is: a modal box would
        // stop the program behind it.
        loginError_ = Autostart::setEnabled(on, prefs_.value().displayLanguage());
        if (!loginError_.isEmpty()) login_->setChecked(Autostart::enabled());
        showFootnote();
        refresh();
    });
    auto* row = new QHBoxLayout;
    row->addWidget(lanterns_);
    row->addStretch();
    row->addWidget(login_);
    column_->addLayout(row);
    // An entry that names a program that is gone starts nothing at login.
    loginProblem_ = caption(this, "loginProblem");
    loginProblem_->setVisible(false);
    column_->addWidget(loginProblem_);
}

void SettingsContent::addFestivalPanel()
{
    auto* panel = new Panel(this);
    panel->setObjectName("festival");
    festival_ = new QVBoxLayout(panel);
    festival_->setContentsMargins(14, 14, 14, 14);
    festival_->setSpacing(11);

    heading_ = new QLabel(panel);
    heading_->setObjectName("heading");
    heading_->setFont(relativeFont(1.0, QFont::Bold));
    festival_->addWidget(heading_);
    addMidnightRow(panel);
    addCouplets(panel);
    addShortcutRow(panel);
    column_->addWidget(panel);
}

void SettingsContent::addMidnightRow(QWidget* panel)
{
    midnight_ = new QCheckBox(panel);
    midnight_->setObjectName("midnight");
    connect(midnight_, &QCheckBox::clicked, this, [this](bool on) { change([&](Options& o) { o.midnight = on; }); });
    previewButton_ = new QPushButton(panel);
    previewButton_->setObjectName("preview");
    previewButton_->setAutoDefault(false);
    connect(previewButton_, &QPushButton::clicked, this, [this] {
        if (preview_) preview_();
    });
    auto* row = new QHBoxLayout;
    row->addWidget(midnight_);
    row->addStretch();
    row->addWidget(previewButton_);
    festival_->addLayout(row);
}

void SettingsContent::addCouplets(QWidget* panel)
{
    couplets_ = new QCheckBox(panel);
    couplets_->setObjectName("couplets");
    connect(couplets_, &QCheckBox::clicked, this, [this](bool on) { change([&](Options& o) { o.couplets = on; }); });
    festival_->addWidget(couplets_);

    lines_ = new QVBoxLayout;
    lines_->setSpacing(7);
    auto* limit = new LineLimit(this);
    right_ = new QLineEdit(panel);
    right_->setObjectName("right");
    right_->setValidator(limit);
    // A line is written to the file once per burst of keystrokes, not once
    // per key.
    connect(right_, &QLineEdit::textEdited, this,
            [this](const QString& text) { changeTyped([&](Options& o) { o.right = text; }); });
    left_ = new QLineEdit(panel);
    left_->setObjectName("left");
    left_->setValidator(limit);
    connect(left_, &QLineEdit::textEdited, this,
            [this](const QString& text) { changeTyped([&](Options& o) { o.left = text; }); });
    lines_->addWidget(right_);
    lines_->addWidget(left_);
    festival_->addLayout(lines_);

    coupletNote_ = caption(panel, "coupletNote");
    festival_->addWidget(coupletNote_);
}

void SettingsContent::addShortcutRow(QWidget* panel)
{
    shortcutLabel_ = new QLabel(panel);
    shortcutLabel_->setObjectName("shortcutLabel");
    shortcut_ = new QComboBox(panel);
    shortcut_->setObjectName("shortcut");
    shortcut_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    shortcut_->addItem(QString(), QString());  // Off, labelled in relabel()
    for (Shortcut shortcut : allShortcuts()) {
        shortcut_->addItem(label(shortcut), QString::fromUtf8(rawValue(shortcut)));
    }
    shortcutLabel_->setBuddy(shortcut_);
    connect(shortcut_, &QComboBox::activated, this, [this](int index) {
        const auto chosen = shortcutFromRaw(shortcut_->itemData(index).toString().toStdString());
        change([&](Options& o) { o.shortcut = chosen; });
    });
    auto* row = new QHBoxLayout;
    row->addWidget(shortcutLabel_);
    row->addWidget(shortcut_);
    row->addStretch();
    festival_->addLayout(row);
    if (!keyGrabs_) {
        // A grab that cannot work is not offered.
        shortcut_->hide();
        bindNote_ = new QLabel(panel);
        bindNote_->setObjectName("shortcutNote");
        bindNote_->setWordWrap(true);
        bindNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->insertWidget(1, bindNote_, 1);
        shortcutLabel_->setBuddy(nullptr);
    }

    warning_ = new QLabel(panel);
    warning_->setObjectName("warning");
    warning_->setFont(captionFont());
    warning_->setWordWrap(true);
    // Orange, dark enough to read as text on the festival panel's tint.
    QPalette orange = warning_->palette();
    orange.setColor(QPalette::WindowText, readableOn(QColor(0xFF, 0x95, 0x00), panelBackground(orange)));
    warning_->setPalette(orange);
    warning_->setVisible(keyGrabs_ && prefs_.conflict());
    festival_->addWidget(warning_);
}

void SettingsContent::addRoundNote()
{
    roundNote_ = caption(this, "roundNote");
    roundNote_->setTextFormat(Qt::PlainText);  // it may name a file
    roundNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);  // a path to copy
    captionColour_ = roundNote_->palette().color(QPalette::WindowText);
    column_->addWidget(roundNote_);
}

void SettingsContent::addFooter()
{
    auto* footer = new QHBoxLayout;
    helpLink_ = link(this, "help");
    privacyLink_ = link(this, "privacy");
    auto* version = caption(this, "version");
    version->setWordWrap(false);
    version->setText(QString::fromUtf8(installedVersion()));
    footer->addWidget(helpLink_);
    footer->addWidget(privacyLink_);
    footer->addStretch();
    footer->addWidget(version);
    column_->addLayout(footer);
}

void SettingsContent::refresh()
{
    const Options& options = prefs_.value();
    if (labelled_ != options.displayLanguage()) relabel(options.displayLanguage());

    language_->setCurrentIndex(language_->findData(options.language));  // none for an unknown language
    sound_->setChecked(options.sound);
    lanterns_->setChecked(options.lanterns);
    login_->setChecked(Autostart::enabled());
    const QString problem = Autostart::problem(options.displayLanguage());
    loginProblem_->setText(problem);
    loginProblem_->setVisible(!problem.isEmpty());
    midnight_->setChecked(options.midnight);
    couplets_->setChecked(options.couplets);
    // Rewriting the same text would throw the cursor to the end. A line set
    // from outside shows from its start, not scrolled to its end.
    for (auto [field, text] : {std::pair{right_, &options.right}, std::pair{left_, &options.left}}) {
        if (field->text() == *text) continue;
        field->setText(*text);
        if (!field->hasFocus()) field->setCursorPosition(0);
    }
    const QString shortcut = options.shortcut ? QString::fromUtf8(rawValue(*options.shortcut)) : QString();
    shortcut_->setCurrentIndex(shortcut_->findData(shortcut));
}

void SettingsContent::relabel(Language l)
{
    labelled_ = l;
    setFont(Ink::uiFont(l));
    languageLabel_->setText(keyed(l, "&Language", "语言", "語言", 'L'));
    sound_->setText(keyed(l, "Rain &sounds", "红包雨音效", "紅包雨音效", 'S'));
    lanterns_->setText(keyed(l, "Hang lanterns on &every display", "在所有显示器上挂灯笼", "在所有顯示器上掛燈籠", 'E'));
    login_->setText(keyed(l, "Start at l&ogin", "登录时启动", "登入時啟動", 'O'));
    heading_->setText(localized(l, "New Year traditions", "新春装饰", "新春裝飾"));
    midnight_->setText(keyed(l, "&Fireworks at Lunar New Year midnight", "大年初一零点放烟花", "大年初一零點放煙火", 'F'));
    previewButton_->setText(keyed(l, "&Preview", "预览", "預覽", 'P'));
    couplets_->setText(keyed(l, "Hang my own &couplets", "挂上我写的春联", "掛上我寫的春聯", 'C'));
    right_->setPlaceholderText(localized(l, "Right · First line", "右侧 · 上联", "右側 · 上聯"));
    left_->setPlaceholderText(localized(l, "Left · Second line", "左侧 · 下联", "左側 · 下聯"));
    // A placeholder is no name: screen readers would say only "edit text".
    right_->setAccessibleName(right_->placeholderText());
    left_->setAccessibleName(left_->placeholderText());
    coupletNote_->setText(localized(l, "Enter both lines, up to %1 characters each. Saved on this computer.",
                                    "两句都填好才会显示，每句最多 %1 字，仅存本机。",
                                    "兩句都填好才會顯示，每句最多 %1 字，只存本機。")
                              .arg(Couplet::maximum));
    shortcutLabel_->setText(keyed(l, "Start &rain with", "红包雨快捷键", "紅包雨快速鍵", 'R'));
    shortcut_->setItemText(0, localized(l, "Off", "关闭", "關閉"));
    warning_->setText(localized(l, "Shortcut unavailable. Choose another.", "快捷键被占用，请换一个。",
                          "快速鍵已被佔用，請換一個。"));
    if (bindNote_) {
        shortcutLabel_->setText(localized(l, "Start rain with", "红包雨快捷键", "紅包雨快速鍵"));
        bindNote_->setText(localized(l, "a key you bind to the command \u201Clumora rain\u201D in your desktop\u2019s keyboard settings.",
                                     "请在桌面的键盘设置中为命令\u201Clumora rain\u201D设一个快捷键。",
                                     "請在桌面的鍵盤設定中為指令「lumora rain」設一個快速鍵。"));
    }
    showFootnote();
}

void SettingsContent::showFootnote()
{
    const Language l = prefs_.value().displayLanguage();
    // A setting that cannot be kept is said where settings are changed, in
    // place of the note, until a write succeeds.
    QString error = prefs_.writeError();
    if (error.isEmpty()) error = prefs_.loadError();
    if (!loginError_.isEmpty()) {
        error = localized(l, "“Start at login” could not be changed. %1", "无法更改“登录时启动”。%1",
                    "無法變更「登入時啟動」。%1")
                    .arg(loginError_);
    }
    // The links stay whatever the note says. A screen reader says the
    // title and, asked for more, where it leads.
    for (auto [label, url, title] : {std::tuple{helpLink_, &help_, localized(l, "Help", "联系支持", "聯絡支援")},
                                     std::tuple{privacyLink_, &privacy_, localized(l, "Privacy", "隐私", "隱私")}}) {
        label->setText(anchor(*url, title));
        label->setAccessibleName(title);
        label->setAccessibleDescription(url->toString());
    }
    QPalette palette = roundNote_->palette();
    palette.setColor(QPalette::WindowText, error.isEmpty() ? captionColour_ : QColor(0xFF, 0x3B, 0x30));
    roundNote_->setPalette(palette);
    roundNote_->setProperty("error", !error.isEmpty());
    if (!error.isEmpty()) {
        roundNote_->setText(error);
        return;
    }
    roundNote_->setText(withoutOrphans(
        localized(l,
            "During a round, clicks go to the rain on one display for %1 seconds. Press Esc to finish early.",
            "每场 %1 秒，红包雨只接管所在屏幕的点击。按 Esc 可提前结束。",
            "每場 %1 秒，紅包雨只接管所在螢幕的點擊。按 Esc 可提前結束。").arg(Round::duration) +
        QLatin1Char('\n') +
        localized(l, "Envelopes, coins and lucky numbers are just for fun. They have no cash value.",
            "红包、金币和幸运数字只是装饰，没有现金价值，不能兑换。",
            "紅包、金幣和幸運數字只是裝飾，沒有現金價值，不能兌換。")));
}

void SettingsContent::showBound(const QString& trigger)
{
    boundTrigger_ = trigger;
    if (!bound_) {
        bound_ = new QLabel(warning_->parentWidget());
        bound_->setObjectName("boundTrigger");
        bound_->setFont(captionFont());
        bound_->setWordWrap(true);
        makeSecondary(bound_);
        festival_->insertWidget(festival_->indexOf(warning_), bound_);
        connect(&prefs_, &Preferences::valueChanged, bound_, [this] { showBound(boundTrigger_); });
    }
    const Language l = prefs_.value().displayLanguage();
    bound_->setText(localized(l, "Your desktop starts the rain with %1.", "桌面设定的红包雨快捷键：%1",
                              "桌面設定的紅包雨快速鍵：%1")
                        .arg(trigger));
    bound_->setVisible(!trigger.isEmpty());
}

void SettingsContent::fit()
{
    // 16, 11 and 7 points between items in a window of 500 × 556. Controls
    // here are taller than the ones those figures were made for, so the gaps
    // give way first; only when even the tightest do not fit is the window
    // made taller, so nothing is ever cut off.
    struct Gaps {
        int column, festival, lines;
    };
    constexpr Gaps kGaps[] = {{16, 11, 7}, {12, 8, 6}, {8, 6, 4}};
    // Spacing only goes between items that show.
    auto gapCount = [](const QLayout* layout) {
        int shown = 0;
        for (int i = 0; i < layout->count(); ++i) shown += layout->itemAt(i)->isEmpty() ? 0 : 1;
        return std::max(0, shown - 1);
    };
    // Measured once as laid out now; other gaps change it by whole gaps.
    const int now = std::max(column_->totalMinimumSize().height(),
                             column_->hasHeightForWidth() ? column_->totalHeightForWidth(kWindowSize.width()) : 0);
    auto needed = [&](const Gaps& g) {
        return now + (g.column - column_->spacing()) * gapCount(column_) +
               (g.festival - festival_->spacing()) * gapCount(festival_) +
               (g.lines - lines_->spacing()) * gapCount(lines_);
    };
    const Gaps* chosen = &kGaps[std::size(kGaps) - 1];
    for (const Gaps& gaps : kGaps) {
        if (needed(gaps) <= kWindowSize.height()) {
            chosen = &gaps;
            break;
        }
    }
    const QSize size(kWindowSize.width(), std::max(kWindowSize.height(), needed(*chosen)));
    // A change asks for another layout pass, which measures again and
    // settles on the same choice.
    if (festival_->spacing() != chosen->festival || lines_->spacing() != chosen->lines) {
        festival_->setSpacing(chosen->festival);
        lines_->setSpacing(chosen->lines);
        festival_->parentWidget()->updateGeometry();
    }
    if (column_->spacing() != chosen->column) column_->setSpacing(chosen->column);
    if (isWindow() && (minimumSize() != size || maximumSize() != size)) setFixedSize(size);
}

bool SettingsContent::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // The layout has just taken in new texts or fonts: measure again.
    if (event->type() == QEvent::LayoutRequest) fit();
    // The focus is drawn from the start, not only after a first Tab: a
    // keyboard user sees where typing goes. Qt gives the focus after this
    // event, as from a mouse, and that hides it: draw it once that is done.
    if (event->type() == QEvent::WindowActivate && !focusShown_) {
        focusShown_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                QWidget* focus = focusWidget() ? focusWidget() : language_;
                focus->setFocus(Qt::TabFocusReason);  // nothing when it has it already
                setAttribute(Qt::WA_KeyboardFocusChange);
                focus->update();
            },
            Qt::QueuedConnection);
    }
    return handled;
}

SettingsWindow::SettingsWindow(Preferences& prefs, QUrl privacy, QUrl help, Displays* displays, QObject* parent)
    : QObject(parent), prefs_(prefs), privacy_(std::move(privacy)), help_(std::move(help)), displays_(displays)
{
}

void SettingsWindow::setBoundTrigger(const QString& trigger)
{
    boundTrigger_ = trigger;
    if (auto* content = qobject_cast<SettingsContent*>(window_.data())) content->showBound(trigger);
}

SettingsWindow::~SettingsWindow()
{
    delete window_.data();
}

void SettingsWindow::setActions(std::vector<WindowAction> actions)
{
    actions_ = std::move(actions);
    if (auto* content = qobject_cast<SettingsContent*>(window_.data())) content->showActions(actions_);
}

void SettingsWindow::show(std::function<void()> preview, const LaunchTokens* launch)
{
    if (window_) {
        window_->hide();
        window_->deleteLater();
    }
    auto* window = new SettingsContent(prefs_, privacy_, help_, std::move(preview), nullptr, keyGrabs_);
    if (!boundTrigger_.isEmpty()) window->showBound(boundTrigger_);
    window->showActions(actions_);
    connect(window, &SettingsContent::actionChosen, this, &SettingsWindow::actionChosen);
    window->setObjectName("settings");
    // Titled and closable only: no resizing, no minimising.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("Lumora"));
    window->setWindowIcon(QIcon(QPixmap::fromImage(icon())));
    // The display under the pointer; its visible frame leaves the panels out.
    std::optional<QRect> visible;
    if (displays_) {
        if (const auto display = displays_->underPointer()) visible = display->visibleFrame;
    } else {
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) visible = screen->availableGeometry();
    }
    // The window manager's frame is not known before the first showing.
    if (visible) window->move(placeInside(window->size(), QMargins(), *visible));
    window_ = window;
    if (helper_) keepFixedSize(*window, *helper_);
    present(*window, helper_, launch);
}

}  // namespace lumora
