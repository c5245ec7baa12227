#pragma once
// What the exports and printing read of a list: its headings and the cell texts as the screen shows them,
// rows in their current order. The list box implements it; VectorListContent holds plain texts.
#include <QString>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

class ListContent {
public:
    virtual ~ListContent() = default;
    virtual int columnCount() const = 0;
    virtual QString heading(int column) const = 0;
    virtual int rowCount() const = 0;
    // Any row and column in range; the empty text outside.
    virtual QString cellText(int row, int column) const = 0;
    // The rows as they are now, for a job that reads them while the list goes on changing (a refresh, a
    // sort) and that may read them on another thread. The default copies every text, which costs as much as
    // reading the whole list once; a list that can share its rows does better.
    virtual std::shared_ptr<const ListContent> frozen() const;
};

// Headings and rows of texts. A row shorter than the headings reads as empty cells.
class VectorListContent : public ListContent {
public:
    VectorListContent() = default;
    VectorListContent(QStringList headings, std::vector<QStringList> rows)
        : headings_(std::move(headings)), rows_(std::move(rows))
    {
    }

    int columnCount() const override { return static_cast<int>(headings_.size()); }
    QString heading(int column) const override { return headings_.value(column); }
    int rowCount() const override { return static_cast<int>(rows_.size()); }
    QString cellText(int row, int column) const override
    {
        if (row < 0 || row >= rowCount())
            return {};
        return rows_[static_cast<size_t>(row)].value(column);
    }

    std::shared_ptr<const ListContent> frozen() const override
    {
        return std::make_shared<VectorListContent>(*this);
    }

    void setHeadings(QStringList headings) { headings_ = std::move(headings); }
    void addRow(QStringList cells) { rows_.push_back(std::move(cells)); }
    void reserveRows(size_t count) { rows_.reserve(count); }

private:
    QStringList headings_;
    std::vector<QStringList> rows_;
};

// The first n columns of a list, rows in its order: what a list shows of itself when the columns after them
// hold data the user never sees (row ids and the like), which must stay out of printed and exported copies.
class ShownColumns : public ListContent {
public:
    ShownColumns(const ListContent& list, int count) : list_(list), count_(count) {}
    // Keeps the list it shows.
    ShownColumns(std::shared_ptr<const ListContent> list, int count)
        : kept_(std::move(list)), list_(*kept_), count_(count)
    {
    }
    int columnCount() const override { return std::max(0, std::min(count_, list_.columnCount())); }
    QString heading(int column) const override { return inRange(column) ? list_.heading(column) : QString(); }
    int rowCount() const override { return list_.rowCount(); }
    QString cellText(int row, int column) const override
    {
        return inRange(column) ? list_.cellText(row, column) : QString();
    }
    std::shared_ptr<const ListContent> frozen() const override
    {
        return std::make_shared<ShownColumns>(list_.frozen(), count_);
    }

private:
    bool inRange(int column) const { return column >= 0 && column < columnCount(); }
    std::shared_ptr<const ListContent> kept_;
    const ListContent& list_;
    int count_;
};

inline std::shared_ptr<const ListContent> ListContent::frozen() const
{
    QStringList headings;
    const int columns = std::max(0, columnCount());
    for (int c = 0; c < columns; ++c)
        headings.append(heading(c));
    auto copy = std::make_shared<VectorListContent>();
    copy->setHeadings(std::move(headings));
    const int rows = std::max(0, rowCount());
    copy->reserveRows(size_t(rows));
    for (int r = 0; r < rows; ++r) {
        QStringList cells;
        cells.reserve(columns);
        for (int c = 0; c < columns; ++c)
            cells.append(cellText(r, c));
        copy->addRow(std::move(cells));
    }
    return copy;
}
