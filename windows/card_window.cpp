#include "windows/card_window.h"

#include "files/regular_file.h"
#include "windows/placement.h"
#include "windows/present.h"

#include "art/card.h"
#include "art/ink.h"
#include "text/localized.h"
#include "core/language.h"
#include "core/memory.h"
#include "platform/accessible_role.h"
#include "platform/displays.h"
#include "windows/fixed_size.h"

#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora {
namespace {

constexpr int padding = 18;         // points around the content
constexpr int rowSpacing = 16;      // points between the card and the buttons
constexpr double cornerRadius = 8;  // points, of the card's clip

// The card scaled into its frame with rounded corners. It keeps the full
// picture and scales it for the device pixel ratio it is painted at, so it
// stays crisp on any display it is moved to.
class CardPicture : public QWidget {
public:
    CardPicture(QImage picture, QSizeF frame, QWidget* parent) : QWidget(parent), picture_(std::move(picture))
    {
        // The card's own aspect ratio is 4 : 5, as is the frame: the fit fills it.
        fit_ = QRectF(QPointF(0, 0), picture_.size().toSizeF().scaled(frame, Qt::KeepAspectRatio));
        setFixedSize(frame.toSize());
    }

    // The window was closed for good (a showing builds a new one).
    void letGo()
    {
        picture_ = QImage();
        shown_ = QImage();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const qreal scale = devicePixelRatioF();
        if (shown_.isNull() || shownScale_ != scale) {
            shown_ = rounded(scale);
            shownScale_ = scale;
        }
        QPainter p(this);
        p.drawImage(fit_.topLeft(), shown_);
    }

private:
    QImage rounded(qreal scale) const
    {
        const QSize pixels = (fit_.size() * scale).toSize();
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(QPointF(0, 0), pixels.toSizeF()), cornerRadius * scale, cornerRadius * scale);
        // A clip path would cut the corners without antialiasing.
        p.fillPath(clip, Qt::black);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.drawImage(QPointF(0, 0), picture_.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        p.end();
        image.setDevicePixelRatio(scale);
        return image;
    }

    QImage picture_;
    QRectF fit_;
    QImage shown_;
    qreal shownScale_ = 0;
};

// The card's window. Closed, it stays (the owner may still ask for it) but
// gives up its native window and the backing store behind it: a showing
// builds a new window anyway.
class CardDialog : public QDialog {
public:
    using QDialog::QDialog;
    void letGoOfScreen() { destroy(); }
};

// The save dialog, which insists on the PNG suffix: a name without a suffix
// gets it from the default suffix, one with another suffix ("card.jpg")
// gets ".png" added here, before the dialog asks about replacing a file.
class PngDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (files.size() == 1) {
            const QFileInfo chosen(files.front());
            if (!chosen.isDir() && chosen.suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) != 0)
                selectFile(chosen.absoluteFilePath() + QStringLiteral(".png"));
        }
        QFileDialog::accept();
    }
};

// What a screen reader says of the picture: everything the card shows that
// is the round's own, in the card's language.
QString spokenCard(const Card& card)
{
    const Language l = card.language;
    const QString wish = QString::fromUtf8(l == Language::english ? card.wish.english : card.wish.chinese(l));
    QString caught;
    if (l == Language::english) {
        caught = card.caught == 1 ? QStringLiteral("1 envelope caught") : QStringLiteral("%1 envelopes caught").arg(card.caught);
    } else {
        caught = localized(l, "", "接住了 %1 个红包", "接住了 %1 個紅包").arg(card.caught);
    }
    return localized(l, "Your lucky number is %1. %2. %3", "你的幸运数字是 %1。%2。%3", "你的幸運數字是 %1。%2。%3")
        .arg(QString::number(card.number), caught, wish);
}

QString picturesFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
    return QDir::homePath();
}

}  // namespace

CardWindow::CardWindow(Displays& displays, QObject* parent) : QObject(parent), displays_(displays) {}

CardWindow::~CardWindow()
{
    delete window_;
}

QWidget* CardWindow::window() const
{
    return window_;
}

double CardWindow::side(std::optional<double> visibleHeight)
{
    if (!visibleHeight) return 510;
    return std::min(510.0, std::max(240.0, *visibleHeight - 136));
}

QString CardWindow::proposedName(const Day& day)
{
    return QStringLiteral("Lumora-") + QString::fromStdString(day.key()) + QStringLiteral(".png");
}

void CardWindow::show(std::optional<Card> card, QScreen* on, const LaunchTokens* launch)
{
    if (card) last_ = std::move(card);
    if (!last_) return;
    delete window_;

    // The display asked for while it is still there, else the one under the
    // pointer (the primary one when the pointer is on none).
    std::optional<DisplayInfo> display;
    for (const DisplayInfo& each : displays_.list()) {
        if (on && each.screen == on) display = each;
    }
    if (!display) display = displays_.underPointer();
    picture_ = Ink::image(Ink::card(*last_, 1));
    language_ = last_->language;
    window_ = build(*last_, side(display ? std::optional<double>(display->visibleFrame.height()) : std::nullopt));

    window_->adjustSize();
    if (display) {
        if (display->screen) window_->setScreen(display->screen);
        window_->move(placeInside(window_->size(), QMargins(), display->visibleFrame));
    }
    if (helper_) keepFixedSize(*window_, *helper_);
    present(*window_, helper_, launch);
}

QDialog* CardWindow::build(const Card& card, double side)
{
    const Language language = card.language;
    // Titled and closable only; fixed in size by its layout.
    auto* window = new CardDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("cardWindow"));
    window->setWindowTitle(localized(language, "Your fortune card", "你的福卡", "你的福卡"));
    // Said with the title as the window opens, before the focused button.
    window->setAccessibleDescription(spokenCard(card));
    window->setFont(Ink::uiFont(language));

    auto* picture = new CardPicture(picture_, QSizeF(0.8 * side, side), window);
    picture->setObjectName(QStringLiteral("card"));
    auto* shadow = new QGraphicsDropShadowEffect(picture);
    shadow->setColor(QColor(0, 0, 0, qRound(0.12 * 255)));
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 2);
    picture->setGraphicsEffect(shadow);
    setAccessibleRole(*picture, QAccessible::Graphic);
    picture->setAccessibleName(localized(language, "Fortune card", "福卡", "福卡"));
    picture->setAccessibleDescription(spokenCard(card));

    auto* done = new QPushButton(localized(language, "Done", "完成", "完成"), window);
    done->setObjectName(QStringLiteral("done"));
    auto* save = new QPushButton(localized(language, "Save PNG…", "存为 PNG…", "儲存 PNG…"), window);
    save->setObjectName(QStringLiteral("save"));
    // Return always means Save, even while Done has the keyboard focus;
    // Esc closes through the dialog's own reject.
    done->setAutoDefault(false);
    save->setAutoDefault(false);
    save->setDefault(true);
    auto* copy = new QPushButton(localized(language, "&Copy", "复制", "複製"), window);
    copy->setObjectName(QStringLiteral("copy"));
    copy->setAutoDefault(false);
    // Said beside the buttons for a moment once the card is on the clipboard.
    auto* copied = new QLabel(localized(language, "Copied", "已复制", "已複製"), window);
    copied->setObjectName(QStringLiteral("copied"));
    QSizePolicy keepsPlace = copied->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);  // the window does not jump
    copied->setSizePolicy(keepsPlace);
    copied->setVisible(false);

    auto* row = new QHBoxLayout;
    row->addWidget(done);
    row->addStretch(1);
    row->addWidget(copied);
    row->addWidget(copy);
    row->addWidget(save);
    // Tab goes through the buttons as they stand.
    QWidget::setTabOrder(done, copy);
    QWidget::setTabOrder(copy, save);

    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(rowSpacing);
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->addWidget(picture, 0, Qt::AlignHCenter);
    column->addLayout(row);

    const QPointer<CardWindow> self(this);
    connect(done, &QPushButton::clicked, window, &QWidget::close);
    // Closing the card ends a round: the card's pictures are made again
    // when it is shown, and the round's went with the rain.
    connect(window, &QDialog::finished, this, [self, picture, window = QPointer<CardDialog>(window)] {
        if (self) self->picture_ = QImage();
        picture->letGo();
        Ink::releaseCardBackground();
        // Once the window is hidden.
        QTimer::singleShot(0, [window] {
            if (window && !window->isVisible()) window->letGoOfScreen();
            returnFreeMemory();
        });
    });
    connect(save, &QPushButton::clicked, this, [self] {
        if (self) self->save();
    });
    auto* copyKey = new QShortcut(QKeySequence::Copy, window);
    auto copyAndSay = [self, copied] {
        if (!self || !self->copy()) return;
        copied->show();
        // Heard as well as seen.
        QAccessibleEvent said(copied, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&said);
        QTimer::singleShot(2500, copied, [copied] { copied->hide(); });
    };
    connect(copyKey, &QShortcut::activated, this, copyAndSay);
    connect(copy, &QPushButton::clicked, this, copyAndSay);
    return window;
}

void CardWindow::save()
{
    if (!window_ || !last_) return;
    auto* dialog = new PngDialog(window_);
    dialog->setObjectName(QStringLiteral("saveDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The desktop's own file chooser where Qt's platform theme offers one
    // (the XDG portal, GTK, KDE); Qt's dialog elsewhere, and in test builds,
    // whose tests drive its widgets.
#ifdef LUMORA_TEST_HOOKS
    dialog->setOption(QFileDialog::DontUseNativeDialog);
#endif
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("PNG (*.png)"));
    dialog->setDefaultSuffix(QStringLiteral("png"));
    dialog->setDirectory(picturesFolder());
    dialog->selectFile(proposedName(last_->day));
    dialog->setFont(Ink::uiFont(language_));
    dialog->setWindowModality(Qt::WindowModal);
    // Qt's dialog sizes its columns for Latin text: Chinese sizes and dates
    // came out cut ("275…KiB").
    if (auto* files = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        files->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        files->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    const QPointer<CardWindow> self(this);
    // After the dialog has gone, so that an alert never stacks on it.
    connect(dialog, &QDialog::finished, this, [self, dialog](int result) {
        if (!self || result != QDialog::Accepted) return;
        const QStringList files = dialog->selectedFiles();
        if (files.size() != 1) return;
        const QString error = self->saveTo(files.front());
        if (!error.isEmpty()) self->alert(error, files.front());
    });
    dialog->open();
}

QString CardWindow::saveTo(const QString& path)
{
    if (picture_.isNull()) return QStringLiteral("There is no card to save.");
    const Ink::Encoded png = Ink::png(picture_);
    if (!png.ok()) return png.error;
    return RegularFile::replace(path, png.data);
}

bool CardWindow::copy()
{
    if (picture_.isNull()) return false;
    QGuiApplication::clipboard()->setImage(picture_);
    return true;
}

void CardWindow::alert(const QString& error, const QString& path)
{
    if (!window_) return;
    // The system's own words ("Permission denied") in a sentence of the
    // card's language, and the file they are about.
    // A short title: the box is sized to its text, and a longer title (the
    // card window's own) would be cut in its title bar.
    const QString text =
        localized(language_, "The card could not be saved: %1", "福卡未能保存：%1", "福卡未能儲存：%1").arg(error);
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Lumora"), text, QMessageBox::Ok, window_);
    box->setInformativeText(QDir::toNativeSeparators(path));
    // A path broken inside a folder's name reads as two names: it keeps one line.
    if (auto* shown = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        shown->setWordWrap(false);
    }
    box->setObjectName(QStringLiteral("saveError"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setFont(Ink::uiFont(language_));
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

}  // namespace lumora
