#include "framework/styledtextprinter.h"
#include "framework/graphics.h"

#include <QTextBlock>
#include <QTextDocument>

namespace {
// Lines are compared with a little slack so that a height computed as a sum of line heights holds them.
constexpr double kSlack = 1e-6;
} // namespace

StyledTextPrinter::StyledTextPrinter(Graphics& g, const QTextDocument& text, double width) : g_(g)
{
    const double lineWidth = width > 0 ? width : 0;
    QFont base = text.defaultFont();
    // The same rendering as Graphics::font(), so a probe on a picture agrees with the printer.
    base.setHintingPreference(QFont::PreferNoHinting);
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        auto layout = std::make_unique<QTextLayout>(block.text(), base, g.layoutDevice());
        QTextOption option(block.blockFormat().alignment());
        // A long word without a break (a bundle identifier, a path) is broken rather than cut at the edge.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(block.textDirection());
        layout->setTextOption(option);
        layout->setFormats(block.textFormats());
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
