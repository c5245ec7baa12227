// The real message boxes: sized so that the window manager's title bar shows their title.
#include "framework/dialogs.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Runs `show` and, from inside its event loop, measures and closes the box it opened.
int widthOfBoxShownBy(const std::function<void()>& show)
{
    int width = -1;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            width = box->width();
            box->done(0);
        }
    });
    show();
    return width;
}

TEST(MessageBoxTest, AShortTextLeavesRoomForTheTitle)
{
    QtDialogs dialogs;
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int title = QFontMetrics(bold).horizontalAdvance(QCoreApplication::applicationName());
    const struct {
        const char* name;
        std::function<void()> show;
    } cases[] = {
        {"message", [&] { dialogs.messageBox("0 Pfade entfernt."); }},
        {"question",
         [&] {
             Dialogs::Question question;
             question.message = "Weg?";
             question.cancelButton = "Nein";
             dialogs.ask(question);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = widthOfBoxShownBy(c.show);
        ASSERT_GT(width, 0) << "no box came up";
        // The title and a title bar's close, maximize and minimize buttons.
        EXPECT_GE(width, title + 150);
    }
}

} // namespace
