#pragma once
// The hidden window whose text area the project report uses to measure how high a wrapped name prints. It
// is created on first use, never shown and never closed; each measurement overwrites the text area's font
// and text.
#include <QWidget>

class QTextEdit;

class StyledTextPrinterDummyWindow : public QWidget {
    Q_OBJECT
public:
    StyledTextPrinterDummyWindow();
    // The one measuring window (Implicit), created hidden when there is none.
    static StyledTextPrinterDummyWindow* instance();

    QTextEdit* Edit() const { return edit_; }
    // The height of the block that prints the whole text of Edit at the width given: 20, 22 ... 40, or 42
    // when 40 is not enough; 20 for a width below 20 and when the probe fails.
    int FindTextHeight(int width);
    // The same answer for a text whose lines, laid out at that width, are total high together: what the
    // report uses for a name it has already laid out for the printer.
    static int heightFor(double total, int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();
    void CreateControls();
    void _CreateControls0();

    QTextEdit* edit_ = nullptr;
};
