// Message boxes and the two common dialogs over Qt's own (not the desktop's)
// dialogs. While one is open the thread's messages keep reaching their
// windows, as in Windows' modal loops. What the dialogs give back is checked
// and delivered by win32/dialogs.cpp.
#include <QApplication>
#include <QButtonGroup>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>

#include "platform/backend.h"
#include "platform/qt/state.h"

namespace {

// Keeps the thread's messages flowing while a Qt dialog runs its own loop.
class ModalPump {
public:
    ModalPump() {
        ++plat::ModalDepth();
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [] { PlatformPumpWhileModal(); });
        timer.start();
    }
    ~ModalPump() { --plat::ModalDepth(); }

private:
    QTimer timer;
};

// Dialogs have no Qt parent: the owner window may be destroyed by a message
// handled while the dialog is open, and must not take the dialog with it.
void Own(QWidget *dialog, HWND owner, bool systemModal) {
    dialog->setWindowModality(Qt::ApplicationModal);
    if (systemModal) dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QWidget *ownerWidget = plat::WindowWidget(owner);
    dialog->winId();
    if (ownerWidget && ownerWidget->window()->windowHandle() && dialog->windowHandle())
        dialog->windowHandle()->setTransientParent(ownerWidget->window()->windowHandle());
}

// The colour dialog without its custom-colour part: the basic colours, the
// caller's custom colours (to pick, not to edit) and OK / Cancel. OK gives
// the colour last clicked, or the starting colour when none was.
class ColourBox : public QDialog {
public:
    explicit ColourBox(const CHOOSECOLORA *cc) {
        setWindowTitle(QStringLiteral("Select Color"));
        chosen_ = (cc->Flags & CC_RGBINIT) ? (cc->rgbResult & 0xFFFFFF) : RGB(0, 0, 0);
        setProperty("rgbResult", (uint)chosen_);
        auto *layout = new QVBoxLayout(this);
        auto *group = new QButtonGroup(this);
        group->setExclusive(true);
        auto grid = [&](const char *title, const char *name, int count, int rows, auto colourOf) {
            auto *label = new QLabel(QString::fromLatin1(title), this);
            layout->addWidget(label);
            auto *cells = new QGridLayout();
            cells->setSpacing(4);
            for (int i = 0; i < count; ++i) {
                COLORREF c = colourOf(i);
                auto *b = new QToolButton(this);
                b->setObjectName(QString::fromLatin1(name) + QString::number(i));
                b->setProperty("rgb", (uint)c);
                b->setCheckable(true);
                b->setFixedSize(22, 18);
                b->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid #808080; }"
                                                "QToolButton:checked { border: 2px solid black; }")
                                     .arg(QColor(GetRValue(c), GetGValue(c), GetBValue(c)).name()));
                if (c == chosen_ && !group->checkedButton()) b->setChecked(true);
                group->addButton(b);
                connect(b, &QToolButton::clicked, this, [this, c] {
                    chosen_ = c;
                    setProperty("rgbResult", (uint)chosen_);
                });
                // The basic colours run down the columns (hues side by side),
                // the custom ones along the rows.
                if (rows == 2)
                    cells->addWidget(b, i / 8, i % 8);
                else
                    cells->addWidget(b, i % rows, i / rows);
                if (i == 0) label->setBuddy(b);  // Alt+B, Alt+C move to the grid
            }
            layout->addLayout(cells);
        };
        grid("&Basic colors:", "basic", 48, 6, [](int i) {
            QColor q = QColorDialog::standardColor(i);
            return (COLORREF)RGB(q.red(), q.green(), q.blue());
        });
        const COLORREF *custom = cc->lpCustColors;
        grid("&Custom colors:", "custom", 16, 2,
             [custom](int i) { return custom ? custom[i] & 0xFFFFFF : RGB(255, 255, 255); });
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        Own(this, cc->hwndOwner, false);
        if (QPushButton *ok = buttons->button(QDialogButtonBox::Ok)) {
            ok->setDefault(true);
            ok->setFocus();
        }
    }
    COLORREF Chosen() const { return chosen_; }

private:
    COLORREF chosen_;
};

}  // namespace

namespace plat {

QString PlainTitle(const char *text) {
    // A title shows "[*]" as the mark of unsaved changes (and drops it); a
    // doubled one shows as itself, so a file name keeps every character.
    return QString::fromLocal8Bit(text ? text : "").replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

namespace {

// A message box that keeps the lines of its text as given: Qt's box wraps
// long lines to a width of its own choosing each time it lays itself out.
class LinesBox : public QMessageBox {
public:
    void KeepLines() {
        QLabel *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        if (!label || !layout()) return;
        label->setWordWrap(false);
        label->setMinimumWidth(label->sizeHint().width());
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        layout()->invalidate();
        layout()->activate();
        setFixedSize(layout()->totalSizeHint().expandedTo(layout()->totalMinimumSize()));
    }

protected:
    void showEvent(QShowEvent *event) override {
        QMessageBox::showEvent(event);
        KeepLines();
    }
    bool event(QEvent *e) override {
        bool done = QMessageBox::event(e);
        // Font and style changes make the box lay itself out again, and wrap.
        if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
            QLabel *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            if (isVisible() && label && label->wordWrap()) KeepLines();
        }
        return done;
    }
};

struct BoxButtons {
    std::vector<std::pair<QAbstractButton *, int>> list;
};

// The box MessageBoxA shows: the text as plain text (never markup, whatever
// a file name in it looks like), its icon, buttons and default button.
std::unique_ptr<LinesBox> MakeMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type, BoxButtons *buttons) {
    auto box = std::make_unique<LinesBox>();
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromLocal8Bit(text ? text : ""));
    box->setWindowTitle(PlainTitle(caption ? caption : "Error"));
    switch (type & 0xF0) {
    case MB_ICONERROR: box->setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box->setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box->setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box->setIcon(QMessageBox::Information); break;
    default: break;
    }
    auto add = [&](QMessageBox::StandardButton b, int id) { buttons->list.emplace_back(box->addButton(b), id); };
    switch (type & 0xF) {
    case MB_OKCANCEL:
        add(QMessageBox::Ok, IDOK);
        add(QMessageBox::Cancel, IDCANCEL);
        break;
    case MB_YESNOCANCEL:
        add(QMessageBox::Yes, IDYES);
        add(QMessageBox::No, IDNO);
        add(QMessageBox::Cancel, IDCANCEL);
        break;
    case MB_YESNO:
        add(QMessageBox::Yes, IDYES);
        add(QMessageBox::No, IDNO);
        break;
    default: add(QMessageBox::Ok, IDOK); break;
    }
    size_t def = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
    if (def < buttons->list.size()) box->setDefaultButton(static_cast<QPushButton *>(buttons->list[def].first));
    Own(box.get(), owner, (type & MB_SYSTEMMODAL) != 0);
    return box;
}

}  // namespace

int QtMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    if (!QApplication::instance()) return -1;
    BoxButtons buttons;
    std::unique_ptr<LinesBox> box = MakeMessageBox(owner, text, caption, type, &buttons);
    int answer;
    {
        ModalPump pump;
        box->exec();
        answer = (type & 0xF) == MB_YESNO ? IDNO : IDCANCEL;
        if ((type & 0xF) == MB_OK) answer = IDOK;
        for (auto &b : buttons.list)
            if (box->clickedButton() == b.first) answer = b.second;
    }
    return answer;
}

BOOL QtMessageBeep(UINT) {
    if (QApplication::instance()) QApplication::beep();
    return TRUE;
}

}  // namespace plat

bool PlatformRunOpenDialog(const OPENFILENAMEA &open, std::string *path) {
    const OPENFILENAMEA *ofn = &open;
    if (!QApplication::instance()) return false;

    QFileDialog dialog(nullptr, plat::PlainTitle(ofn->lpstrTitle ? ofn->lpstrTitle : "Open"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode((ofn->Flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QStringList filters;
    for (const auto &pair : plat::FilterPairs(ofn->lpstrFilter)) {
        QString text = QString::fromLatin1(pair.first.c_str());
        QString patterns = QString::fromLatin1(pair.second.c_str()).replace(';', ' ');
        // Qt reads the patterns from the last parentheses of the text.
        if (!text.endsWith("(" + patterns + ")")) text += " (" + patterns + ")";
        filters << text;
    }
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        int index = ofn->nFilterIndex > 0 ? (int)ofn->nFilterIndex - 1 : 0;
        if (index < filters.size()) dialog.selectNameFilter(filters[index]);
    }
    if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir)
        dialog.setDirectory(QString::fromLocal8Bit(ofn->lpstrInitialDir));
    if (ofn->lpstrFile && ofn->nMaxFile && *ofn->lpstrFile)
        dialog.selectFile(QString::fromLocal8Bit(ofn->lpstrFile, (int)strnlen(ofn->lpstrFile, ofn->nMaxFile)));
    if (ofn->lpstrDefExt && *ofn->lpstrDefExt) dialog.setDefaultSuffix(QString::fromLatin1(ofn->lpstrDefExt));
    Own(&dialog, ofn->hwndOwner, false);
    bool accepted;
    {
        ModalPump pump;
        accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    }
    if (!accepted) return false;
    *path = dialog.selectedFiles().first().toLocal8Bit().toStdString();
    return true;
}

bool PlatformRunColourDialog(const CHOOSECOLORA &colour, COLORREF *chosen) {
    const CHOOSECOLORA *cc = &colour;
    if (!QApplication::instance()) return false;

    if (cc->Flags & CC_PREVENTFULLOPEN) {
        ColourBox box(cc);
        bool accepted;
        {
            ModalPump pump;
            accepted = box.exec() == QDialog::Accepted;
        }
        if (!accepted) return false;
        *chosen = box.Chosen();
        return true;
    }

    QColorDialog dialog;
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    if (cc->lpCustColors)
        for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i) {
            COLORREF c = cc->lpCustColors[i];
            QColorDialog::setCustomColor(i, QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
        }
    COLORREF start = (cc->Flags & CC_RGBINIT) ? cc->rgbResult : RGB(0, 0, 0);
    dialog.setCurrentColor(QColor(GetRValue(start), GetGValue(start), GetBValue(start)));
    Own(&dialog, cc->hwndOwner, false);
    bool accepted;
    {
        ModalPump pump;
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (!accepted) return false;
    QColor c = dialog.selectedColor();
    *chosen = RGB(c.red(), c.green(), c.blue());
    return true;
}

std::unique_ptr<QWidget> plat::BuildMessageBox(HWND owner, const char *text, const char *caption, UINT type) {
    if (!QApplication::instance()) return nullptr;
    plat::BoxButtons buttons;
    return plat::MakeMessageBox(owner, text, caption, type, &buttons);
}

std::unique_ptr<QDialog> plat::BuildColourDialog(const CHOOSECOLORA *cc) {
    if (!QApplication::instance() || !cc || !(cc->Flags & CC_PREVENTFULLOPEN)) return nullptr;
    return std::make_unique<ColourBox>(cc);
}
