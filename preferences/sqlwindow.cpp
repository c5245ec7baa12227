#include "preferences/sqlwindow.h"

#include "core/dbutil.h"
#include "framework/database.h"
#include "framework/dialogs.h"
#include "framework/listbox.h"
#include "preferences/sqlconsole.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// The list's rows straight from the console's store: a text is made only for a cell that is painted.
class ResultSource : public ListBox::Source {
public:
    explicit ResultSource(SqlConsole::Result result) : result_(std::move(result)) {}
    int rowCount() const override { return result_.rowCount(); }
    QString cellText(int row, int column) const override { return result_.cell(row, column); }

private:
    SqlConsole::Result result_;
};

// An error's text on as many lines as it needs, broken anywhere: SQLite quotes names and statements that
// have no blank to break at.
class WrappedText : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int margin = 3;
    static constexpr int flags = Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignVCenter;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString text = item.text;
        item.text.clear();
        const QWidget* widget = item.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        painter->save();
        painter->setPen(item.palette.color(item.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                               : QPalette::Text));
        painter->drawText(item.rect.adjusted(margin, 0, -margin, 0), flags, text);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int width = std::max(1, option.rect.width() - 2 * margin);
        const QRect needed = option.fontMetrics.boundingRect(QRect(0, 0, width, 1 << 20), flags,
                                                             index.data(Qt::DisplayRole).toString());
        return {option.rect.width(), needed.height() + 4};
    }
};

// The error as the list's tool tip. Qt shows a plain tip on one line however long it is, running off the
// screen for a long name; so the text is broken into lines no wider than `width`, at blanks where it has
// them and anywhere else, and escaped, since the names and statements in it are the user's own text.
QString wrappedTip(const QString& text, int width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, QToolTip::font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            QString piece = paragraph.mid(line.textStart(), line.textLength());
            while (piece.endsWith(QLatin1Char(' ')))
                piece.chop(1);
            lines << piece.toHtmlEscaped();
        }
        layout.endLayout();
        if (paragraph.isEmpty())
            lines << QString();
    }
    return QStringLiteral("<p style=\"white-space:pre\">") + lines.join(QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

// Wide enough for the heading and the first rows, but no column pushes the others out of sight at once.
QList<int> columnWidths(const SqlConsole::Result& result, const QFontMetrics& fm)
{
    constexpr int sampleRows = 50;
    constexpr int widest = 300;
    QList<int> widths;
    const QStringList headings = result.headings();
    for (int column = 0; column < headings.size(); ++column) {
        int width = fm.horizontalAdvance(headings[column]) + 24;
        for (int row = 0; row < std::min(sampleRows, result.rowCount()) && width < widest; ++row)
            width = std::max(width, fm.horizontalAdvance(result.cell(row, column)) + 12);
        widths << std::clamp(width, 40, widest);
    }
    return widths;
}

} // namespace

SQLWindow::SQLWindow() : QWidget(nullptr, Qt::Window)
{
    setWindowTitle(QStringLiteral("SQL"));
    setMinimumSize(300, 300);
    resize(825, 644);

    staticText1_ = new QLabel(QStringLiteral("SQL"), this);
    staticText1_->setTextFormat(Qt::PlainText);
    editField1_ = new QLineEdit(this);
    // A statement may be as long as the user likes: Qt's field would cut it at 32767 characters unseen.
    editField1_->setMaxLength(std::numeric_limits<int>::max());
    pushButton1_ = new QPushButton(QStringLiteral("Run"), this);
    listbox1_ = new ListBox(this);
    listbox1_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Results may have many columns: they scroll sideways and the user may widen or narrow each.
    listbox1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    listbox1_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    listbox1_->setHeadings({QStringLiteral(" ")});
    errorText_ = new WrappedText(listbox1_);
    setTabOrder(editField1_, pushButton1_);
    setTabOrder(pushButton1_, listbox1_);

    // A plain window has no default button, so Return in the field runs the statement itself.
    connect(editField1_, &QLineEdit::returnPressed, this, &SQLWindow::run);
    connect(pushButton1_, &QPushButton::clicked, this, &SQLWindow::run);
    editField1_->setFocus();
}

void SQLWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    staticText1_->setGeometry(20, 14, 45, 20);
    editField1_->setGeometry(77, 13, std::max(20, w - 77 - 112), 22);
    pushButton1_->setGeometry(w - 100, 13, 80, 20);
    listbox1_->setGeometry(20, 45, std::max(20, w - 40), std::max(20, h - 65));
}

void SQLWindow::run()
{
    listbox1_->clear();
    // No events are handled while the statement runs: the tracker would book on the same connection.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Database none; // without a database the run shows its error like any other
    // A trigger on the program's tables runs inside every booking: the user confirms it first.
    const auto keepTrigger = [](const QString& table) {
        QApplication::restoreOverrideCursor();
        Dialogs::Question question;
        question.icon = Dialogs::Icon::Caution;
        question.title = QStringLiteral("SQL");
        question.message = QStringLiteral("Keep the new trigger on the table %1?").arg(table);
        question.explanation =
            QStringLiteral("The program writes to %1 itself, while it tracks time, and every such write runs "
                           "the trigger. A trigger that is slow or never ends makes those writes fail.")
                .arg(table);
        question.actionButton = QStringLiteral("Keep Trigger");
        question.actionIsDefault = false;
        question.cancelButton = QStringLiteral("Drop Trigger");
        const bool keep = Dialogs::instance().ask(question) == Dialogs::Button::Action;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return keep;
    };
    // Its own connection: settings a statement makes (query_only, locking_mode, ...) stay with it.
    SqlConsole::Result result = SqlConsole::runApart(DBUtil::myDatabase ? *DBUtil::myDatabase : none,
                                                     editField1_->text(), keepTrigger);
    QApplication::restoreOverrideCursor();

    const bool failed = result.failed();
    const QString error = result.errorMessage();
    const QList<int> widths = failed ? QList<int>{listbox1_->viewport()->width()}
                                     : columnWidths(result, QFontMetrics(listbox1_->font()));
    if (!failed)
        setWindowTitle(result.title());
    // An error is shown whole, on as many lines as it needs; rows of a result stay one line each.
    listbox1_->setWordWrap(failed);
    listbox1_->setItemDelegateForColumn(0, failed ? errorText_ : nullptr);
    if (failed) {
        // As wide as the list, but within the 80 average characters a tip takes before it wraps by
        // itself, and within the screen.
        const QScreen* screen = this->screen();
        const int room = screen ? screen->availableGeometry().width() - 40 : 600;
        const int tipWidth = QFontMetrics(QToolTip::font()).averageCharWidth() * 80;
        const int width = std::min({listbox1_->viewport()->width(), tipWidth, room});
        listbox1_->setToolTip(wrappedTip(error, std::max(100, width)));
    } else {
        listbox1_->setToolTip(QString());
    }
    listbox1_->setHeadings(result.headings());
    listbox1_->setSource(std::make_shared<ResultSource>(std::move(result)));
    listbox1_->setColumnWidths(widths);
    if (failed)
        listbox1_->resizeRowsToContents();
}
