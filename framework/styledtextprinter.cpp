#include "framework/styledtextprinter.h"
#include "framework/graphics.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>

namespace {
// Lines are compared with a little slack so that a height computed as a sum of line heights holds them.
constexpr double kSlack = 1e-6;
} // namespace

StyledTextPrinter::StyledTextPrinter(Graphics& g, const QTextDocument& text, double width) : g_(g)
{
    QFont base = text.defaultFont();
    // The same rendering as Graphics::font(), so a probe on a picture agrees with the printer.
    base.setHintingPreference(QFont::PreferNoHinting);
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        QTextOption option(block.blockFormat().alignment());
        option.setTextDirection(block.textDirection());
        addBlock(block.text(), base, option, block.textFormats(), width);
    }
}

StyledTextPrinter::StyledTextPrinter(Graphics& g, const QString& text, const QFont& font, double width) : g_(g)
{
    QFont base = font;
    base.setHintingPreference(QFont::PreferNoHinting);
    // One block per paragraph, as a text document holding the plain text has them.
    QString paragraphs = text;
    paragraphs.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (const QString& paragraph : paragraphs.split(QRegularExpression(QStringLiteral("[\\n\\r\\x{2029}]")))) {
        QTextOption option(Qt::AlignLeft);
        option.setTextDirection(paragraph.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        addBlock(paragraph, base, option, {}, width);
    }
}

void StyledTextPrinter::addBlock(const QString& text, const QFont& font, const QTextOption& blockOption,
                                 const QList<QTextLayout::FormatRange>& formats, double width)
{
    const double lineWidth = width > 0 ? width : 0;
    auto layout = std::make_unique<QTextLayout>(text, font, g_.layoutDevice());
    QTextOption option = blockOption;
    // A long word without a break (a bundle identifier, a path) is broken rather than cut at the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setFormats(formats);
    layout->beginLayout();
    double y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(lineWidth);
        line.setLeadingIncluded(true);
        line.setPosition(QPointF(0, y));
        y += line.height();
        lines_.push_back(Line{layouts_.size(), line.lineNumber(), line.height()});
    }
    layout->endLayout();
    layouts_.push_back(std::move(layout));
}

double StyledTextPrinter::totalHeight() const
{
    double total = 0;
    for (const Line& line : lines_)
        total += line.height;
    return total;
}

StyledTextPrinter::~StyledTextPrinter() = default;

void StyledTextPrinter::DrawBlock(double x, double y, double height)
{
    double used = 0;
    while (next_ < lines_.size()) {
        const Line& line = lines_[next_];
        if (used + line.height > height + kSlack)
            break;
        const QTextLayout& layout = *layouts_[line.layout];
        g_.drawTextLine(layout, layout.lineAt(line.index), x, y + used);
        used += line.height;
        ++next_;
    }
}
