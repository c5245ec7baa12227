#pragma once
// The page setup kept in the preferences: paper, orientation and margins as one setup string of our own
// (stored unchanged in the preference file).
#include <QPageLayout>
#include <QString>

class PageSetup {
public:
    PageSetup(); // A4 portrait, margins of 36 points
    QString setupString() const;
    // False (and the setup unchanged) when the text is not a setup string of ours.
    bool setSetupString(const QString& text);
    const QPageLayout& layout() const { return layout_; }
    void setLayout(const QPageLayout& layout) { layout_ = layout; }

private:
    QPageLayout layout_;
};
