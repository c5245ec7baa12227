#include "projectwindow/styledtextprinterdummywindow.h"
#include "framework/graphics.h"
#include "framework/styledtextprinter.h"
#include "framework/windowregistry.h"

#include <QResizeEvent>
#include <QTextEdit>

#include <exception>

namespace {
constexpr int kSmallest = 20;
constexpr int kLargest = 40;
constexpr int kStep = 2;
// The text area's distance from the window's edges.
constexpr int kLeft = 20, kTop = 14, kRight = 20, kBottom = 20;
} // namespace

StyledTextPrinterDummyWindow::StyledTextPrinterDummyWindow() : QWidget(nullptr, Qt::Window)
{
    Layout();
    CreateControls();
}

StyledTextPrinterDummyWindow* StyledTextPrinterDummyWindow::instance()
{
    return Implicit<StyledTextPrinterDummyWindow>();
}

void StyledTextPrinterDummyWindow::Layout()
{
    setWindowTitle(QString());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(300, 300);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
}

void StyledTextPrinterDummyWindow::CreateControls()
{
    _CreateControls0();
}

void StyledTextPrinterDummyWindow::_CreateControls0()
{
    edit_ = new QTextEdit(this);
    edit_->setObjectName(QStringLiteral("Edit"));
    edit_->setGeometry(kLeft, kTop, 260, 266);
    edit_->setFrameShape(QFrame::StyledPanel);
    edit_->setLineWrapMode(QTextEdit::WidgetWidth);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setTabChangesFocus(true);
    edit_->setFont(QFont(QStringLiteral("DejaVu Sans")));
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    edit_->setPalette(palette);
}

void StyledTextPrinterDummyWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (edit_)
        edit_->setGeometry(kLeft, kTop, std::max(0, width() - kLeft - kRight),
                           std::max(0, height() - kTop - kBottom));
}

int StyledTextPrinterDummyWindow::heightFor(double total, int width)
{
    if (width < kSmallest)
        return kSmallest;
    // A block of height h prints every line when their heights add up to no more than h (with the
    // printer's own slack).
    for (int h = kSmallest; h <= kLargest; h += kStep)
        if (total <= h + 1e-6)
            return h;
    return kLargest + kStep;
}

int StyledTextPrinterDummyWindow::FindTextHeight(int width)
{
    if (width < kSmallest)
        return kSmallest;
    try {
        // The trials only need a surface as high as the tallest of them.
        PictureGraphics g(NewPicture(width, kLargest + kStep, 32));
        for (int h = kSmallest; h <= kLargest; h += kStep) {
            // A new printer for each trial, so that each starts at the beginning of the text.
            StyledTextPrinter printer(g, *edit_->document(), width);
            printer.DrawBlock(0, 0, h);
            if (printer.eof())
                return h;
        }
        return kLargest + kStep;
    } catch (const std::exception&) {
        return kSmallest;
    }
}
