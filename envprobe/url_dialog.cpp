#include "envprobe/url_dialog.h"
#include "cmlib/ui/application_module.h"
#include "cmlib/ui/dialog_builder.h"
#include "envprobe/component_check.h"
#include "envprobe/envprobe_resources.h"
#include "envprobe/link_opener.h"
#include "envprobe/resource.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>

#include <memory>

namespace envprobe {

namespace {

constexpr size_t kMaxMessageFormat = 253;

// Dialog templates find their icons in the current resource instance; ours
// are in this library, not in the calling program.
class ScopedResourceInstance {
public:
    explicit ScopedResourceInstance(const cmlib::res::ResourceModule& module)
        : previous_(cmlib::res::ResourceInstance()) {
        cmlib::res::SetResourceInstance(module);
    }
    ~ScopedResourceInstance() { cmlib::res::SetResourceInstance(previous_); }

private:
    cmlib::res::ResourceModule previous_;
};

// The format's "%s" takes the version; nothing else in it is interpreted.
QString FormatMessage(const QString& format, const std::string& version) {
    QString text = format.left(qsizetype(kMaxMessageFormat));
    qsizetype at = text.indexOf(QStringLiteral("%s"));
    if (at >= 0) text.replace(at, 2, QString::fromStdString(version));
    return text;
}

// The address as a link whose text may break after "/", "." and the like,
// never inside a word.
QString LinkText(const QString& target) {
    QString shown;
    for (QChar c : target) {
        shown += QString(c).toHtmlEscaped();
        if (c == '/' || c == '.' || c == '?' || c == '&' || c == '=' || c == '-') shown += QChar(0x200B);
    }
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), shown);
}

// Where no browser can be started the user is told, and the address stays
// there to be copied.
void OpenLink(QWidget* dialog, const QString& url) {
    const LinkOpening opening = OpenWithDesktop(url.toStdString());
    if (opening == LinkOpening::Opened) return;
    const unsigned why = opening == LinkOpening::NoBrowser ? IDS_NO_BROWSER_SET : IDS_NO_BROWSER;
    QString text = QString::fromUtf8(Texts().StringOr(why, "%s").c_str());
    text.replace(QStringLiteral("%s"), url);
    QMessageBox box(QMessageBox::Warning, dialog->windowTitle(), text, QMessageBox::Ok, dialog);
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

void CentreOver(QWidget& dialog, QWidget* owner) {
    QScreen* screen = owner && owner->isVisible() ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    QRect frame(QPoint(), dialog.size());
    frame.moveCenter(owner && owner->isVisible() ? owner->frameGeometry().center() : area.center());
    if (area.isValid()) {
        frame.moveRight(std::min(frame.right(), area.right()));
        frame.moveBottom(std::min(frame.bottom(), area.bottom()));
        frame.moveLeft(std::max(frame.left(), area.left()));
        frame.moveTop(std::max(frame.top(), area.top()));
    }
    dialog.move(frame.topLeft());
}

} // namespace

template <unsigned DialogId>
int CURLDlgForXXX<DialogId>::DoModal(QWidget* owner) {
    // A set-up program without a display gets no dialog, only the result.
    std::unique_ptr<cmlib::ui::ApplicationModule> module;
    if (!QApplication::instance()) {
        if (!cmlib::ui::DisplayReachable()) return -1;
        module = std::make_unique<cmlib::ui::ApplicationModule>();
    }
    const cmlib::res::ResourceModule& resources = OwnResources();
    // The words in the chosen language, the icons always the library's own.
    const cmlib::res::Dialog* dialogTemplate = Texts().FindDialog(DialogId);
    if (!dialogTemplate) dialogTemplate = resources.FindDialog(DialogId);
    if (!dialogTemplate) return -1;

    std::unique_ptr<QDialog> dialog;
    QDialog* self = nullptr;
    {
        ScopedResourceInstance scope(resources);
        dialog = cmlib::ui::BuildDialog(*dialogTemplate, owner, [&self](uint32_t command) {
            if (command == IDC_CLOSE && self) self->done(IDC_CLOSE);
        });
        self = dialog.get();
    }
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);

    if (auto* link = qobject_cast<QLabel*>(cmlib::ui::FindControl(dialog.get(), IDC_LINK))) {
        const QString target = link->text();
        link->setText(LinkText(target));
        link->setTextFormat(Qt::RichText);
        // An address is longer than the template's line: it takes the width
        // of the texts above and a second line, broken after a separator.
        const QRect room = cmlib::ui::DialogUnits::Of(dialog->font()).ToPixels(42, 55, 184, 18);
        link->setGeometry(room);
        link->setWordWrap(true);
        link->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        link->setTextInteractionFlags(Qt::TextBrowserInteraction); // the address can be copied, too
        link->setOpenExternalLinks(false);
        link->setCursor(Qt::PointingHandCursor);
        link->setToolTip(target);
        QObject::connect(link, &QLabel::linkActivated, dialog.get(),
                         [d = dialog.get()](const QString& url) { OpenLink(d, url); });
    }
    if (auto* message = qobject_cast<QLabel*>(cmlib::ui::FindControl(dialog.get(), IDC_MESSAGE)))
        message->setText(FormatMessage(message->text(), version_));

    auto* line = new QFrame(dialog.get());
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(cmlib::ui::DialogUnits::Of(dialog->font()).ToPixels(7, 106, 221, 2));

    // Escape and the close box end the dialog like the Close button.
    QObject::connect(dialog.get(), &QDialog::rejected, dialog.get(), [d = dialog.get()] { d->setResult(IDC_CLOSE); });
    CentreOver(*dialog, owner);
    int result = dialog->exec();
    return result == QDialog::Rejected ? int(IDC_CLOSE) : result;
}

void ShowDownloadDialog(const Component& component, std::string_view requiredVersion) {
    QWidget* owner = QApplication::instance() ? QApplication::activeWindow() : nullptr;
    if (component.dialogId == IDD_MDAC)
        CURLDlgForXXX<IDD_MDAC>(requiredVersion).DoModal(owner);
    else
        CURLDlgForXXX<IDD_IE>(requiredVersion).DoModal(owner);
}

template class CURLDlgForXXX<IDD_MDAC>;
template class CURLDlgForXXX<IDD_IE>;

} // namespace envprobe
