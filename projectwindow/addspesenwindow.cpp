#include "projectwindow/addspesenwindow.h"
#include "core/localizationmodule.h"
#include "core/typedamount.h"
#include "framework/dialogs.h"
#include "framework/systemlog.h"
#include "projectwindow/expenses.h"

#include <QApplication>
#include <QEventLoop>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>

namespace {
constexpr QSize kBaseSize(400, 200);
const QString kReturn = QStringLiteral("\r");
const QString kEnter = QStringLiteral("\x03");

void debugLog(const char* text)
{
    SystemLog::write(QString::fromLatin1(text), SystemLog::Level::Debug);
}

// The dialog is laid out in units of which 72 make an inch, where a point is a pixel; a font sized in
// pixels keeps the texts inside their controls on a 96-dpi screen.
QFont smallFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(11);
    return font;
}

// The number at the start of a text written with a point; 0 when it starts with none.
double leadingPointNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral(R"(^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?)"));
    const QRegularExpressionMatch match = number.match(text);
    return match.hasMatch() ? match.captured(0).trimmed().toDouble() : 0.0;
}
} // namespace

AddSpesenWindow::AddSpesenWindow()
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Kosten hinzufügen"));
    resize(kBaseSize);
    setMinimumSize(64, 64);
    CreateControls();

    skriptor1_.CompilerError = [this](int, int, const QString&) { Skriptor1_CompilerError(); };
    skriptor1_.RuntimeError = [this](int, const QString&) { Skriptor1_RuntimeError(); };
    connect(titel_, &QPlainTextEdit::textChanged, this, &AddSpesenWindow::titel_TextChange);
    connect(preis_, &QLineEdit::textChanged, this, &AddSpesenWindow::preis_TextChange);
    preis_->installEventFilter(this);
    connect(addButton_, &QPushButton::clicked, this, &AddSpesenWindow::AddButton_Action);
    connect(cancelButton_, &QPushButton::clicked, this, &AddSpesenWindow::CancelButton_Action);
}

AddSpesenWindow::~AddSpesenWindow()
{
    // The fields outlive this part of the object while QWidget destroys its children; a focused field
    // that loses its focus then must not reach the handlers here.
    preis_->removeEventFilter(this);
    titel_->disconnect(this);
    preis_->disconnect(this);
    if (modalLoop_)
        modalLoop_->quit();
}

void AddSpesenWindow::CreateControls()
{
    const auto anchor = [this](QWidget* widget, QRect base, Qt::Edges edges) {
        widget->setFont(smallFont());
        widget->setGeometry(base);
        anchored_.push_back({widget, base, edges});
    };
    const auto label = [this](const QString& text) {
        auto* l = new QLabel(text, this);
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return l;
    };

    staticText1_ = label(QStringLiteral("Titel:"));
    anchor(staticText1_, {20, 15, 67, 20}, Qt::LeftEdge | Qt::TopEdge);

    titel_ = new QPlainTextEdit(this);
    titel_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    titel_->setTabChangesFocus(true);
    anchor(titel_, {127, 14, 253, 101}, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);

    staticText2_ = label(QStringLiteral("Betrag:"));
    anchor(staticText2_, {20, 127, 67, 20}, Qt::LeftEdge | Qt::BottomEdge);

    preis_ = new QLineEdit(this);
    anchor(preis_, {127, 127, 253, 21}, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);

    // Return means Hinzufügen wherever the focus is, as long as nothing on the way consumes it.
    addButton_ = new QPushButton(QStringLiteral("Hinzufügen"), this);
    addButton_->setAutoDefault(false);
    addButton_->setDefault(true);
    addButton_->setEnabled(false);
    anchor(addButton_, {288, 160, 92, 20}, Qt::RightEdge | Qt::BottomEdge);

    cancelButton_ = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancelButton_->setAutoDefault(false);
    anchor(cancelButton_, {185, 160, 91, 20}, Qt::RightEdge | Qt::BottomEdge);

    setTabOrder(titel_, preis_);
    setTabOrder(preis_, addButton_);
    setTabOrder(addButton_, cancelButton_);
    titel_->setFocus();
}

void AddSpesenWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int dx = width() - kBaseSize.width();
    const int dy = height() - kBaseSize.height();
    for (const Anchored& a : anchored_) {
        QRect r = a.base;
        // Held at both opposite edges a control grows with the window; held only at the far one it moves.
        if (a.edges & Qt::RightEdge) {
            if (a.edges & Qt::LeftEdge)
                r.setRight(r.right() + dx);
            else
                r.translate(dx, 0);
        }
        if (a.edges & Qt::BottomEdge) {
            if (a.edges & Qt::TopEdge)
                r.setBottom(r.bottom() + dy);
            else
                r.translate(0, dy);
        }
        a.widget->setGeometry(r);
    }
}

bool AddSpesenWindow::ShowModalWithin(QWidget* window)
{
    if (modalLoop_ || isVisible())
        return false;
    // A dialog of the window: modal to it only, and placed over it.
    if (window && parentWidget() != window)
        setParent(window, windowFlags());
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QEventLoop loop;
    modalLoop_ = &loop;
    const QPointer<AddSpesenWindow> self(this);
    show();
    raise();
    activateWindow();
    loop.exec(QEventLoop::DialogExec);
    if (self)
        modalLoop_ = nullptr;
    return true;
}

void AddSpesenWindow::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // A minimized dialog is still waiting for its answer.
    if (!event->spontaneous() && modalLoop_)
        modalLoop_->quit();
}

void AddSpesenWindow::reject()
{
    // Escape and the close box answer like Abbrechen.
    CancelButton_Action();
}

bool AddSpesenWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == preis_) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return preis_KeyDown(key == Qt::Key_Return ? kReturn : kEnter);
        } else if (event->type() == QEvent::FocusOut &&
                   static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            // A context menu over the field is no leaving of it.
            preis_LostFocus();
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString AddSpesenWindow::titleText() const
{
    // toPlainText() would also turn non-breaking spaces into plain ones.
    QString text = titel_->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

void AddSpesenWindow::update(bool setText)
{
    debugLog("update...");
    if (preis_->text().isEmpty()) {
        error = true;
    } else {
        error = false;
        result.clear();
        // A whole number in the user's own form ("1.500,00" in German) is that number; only other text is an
        // expression, whose commas stand for points.
        QString source = TypedAmount::pointForm(preis_->text());
        if (source.isEmpty()) {
            source = preis_->text();
            source.replace(QLatin1Char(','), QLatin1Char('.'));
        }
        skriptor1_.setContext(this);
        skriptor1_.setSource(source);
        skriptor1_.run();
        // Changing the field evaluates the new text at once, inside this evaluation. Text that does not
        // evaluate stays as typed, so the user can see and mend it.
        if (setText && !error)
            preis_->setText(result);
    }
    addButton_->setEnabled(!error && !titleText().isEmpty());
    debugLog("update done.");
}

void AddSpesenWindow::PrintResult(const QString& value)
{
    debugLog("print...");
    result = Expenses::localNumberText(leadingPointNumber(value));
}

bool AddSpesenWindow::preis_KeyDown(const QString& key)
{
    if (key != kReturn && key != kEnter)
        return false;
    const QString before = preis_->text();
    update(true);
    if (error && !before.isEmpty()) {
        Dialogs::instance().messageBox(
            LocalizationModule::GetLocalized(QStringLiteral("Der Betrag „$1“ ist keine Zahl."), before));
        return true;
    }
    // Return first shows the value of an expression and confirms only an amount shown as typed; Enter
    // confirms any valid amount at once.
    if (addButton_->isEnabled() && (preis_->text() == before || key == kEnter))
        addButton_->click();
    return true;
}

void AddSpesenWindow::titel_TextChange()
{
    update(true);
}

void AddSpesenWindow::preis_LostFocus()
{
    update(true);
}

void AddSpesenWindow::preis_TextChange()
{
    update(false);
}

void AddSpesenWindow::AddButton_Action()
{
    ok = true;
    hide();
}

void AddSpesenWindow::CancelButton_Action()
{
    ok = false;
    hide();
}

void AddSpesenWindow::Skriptor1_RuntimeError()
{
    debugLog("runtime error...");
    error = true;
}

void AddSpesenWindow::Skriptor1_CompilerError()
{
    debugLog("compile Error...");
    error = true;
}
