// One icon of the real status bar, driven by the tray tests: it reports on standard output what happens
// ("item", "no item", "tray appeared", "triggered <n>", "click", "double click", answers to queries) and
// takes one command a line on standard input (geometry, vertical, thickness, popup, enable, disable, refresh,
// quit).
//   kalupter-trayprobe [--menu TITLE]... [--mask N] [--no-picture]
#include "framework/menus.h"
#include "platform/sys/statusbarbackend.h"
#include <QApplication>
#include <QMenu>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {
void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Left half red, right half blue: easy to find on a screenshot and to compare bit for bit.
QImage probePicture()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixel(x, y, x < 8 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return image;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList titles;
    unsigned mask = StatusBarIcon::kDefaultClickMask;
    bool picture = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--menu") && i + 1 < args.size())
            titles << args[++i];
        else if (args[i] == QLatin1String("--mask") && i + 1 < args.size())
            mask = args[++i].toUInt();
        else if (args[i] == QLatin1String("--no-picture"))
            picture = false;
    }

    QMenu menu;
    for (int i = 0; i < titles.size(); ++i) {
        QAction* action = menu.addAction(MenuItem::displayText(titles[i]));
        QObject::connect(action, &QAction::triggered, [i] { say(QStringLiteral("triggered %1").arg(i)); });
    }

    StatusBarBackend& backend = StatusBarBackend::current();
    std::unique_ptr<StatusBarIcon> icon;
    auto makeIcon = [&] {
        if (icon)
            return;
        icon = backend.createIcon();
        if (!icon) {
            say(QStringLiteral("no item"));
            return;
        }
        icon->setIcon(picture ? probePicture() : QImage());
        icon->setToolTip(QStringLiteral("Tray probe"));
        icon->setClickMask(mask);
        icon->setClickHandlers([] { say(QStringLiteral("click")); },
                               [] { say(QStringLiteral("double click")); });
        if (!titles.isEmpty())
            icon->setMenu(&menu);
        say(QStringLiteral("item"));
    };
    backend.addTrayListener([&] {
        say(QStringLiteral("tray appeared"));
        makeIcon();
    });
    makeIcon();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QApplication::quit();
            return;
        }
        for (const QByteArray& raw : QByteArray(buffer, int(n)).split('\n')) {
            const QByteArray command = raw.trimmed();
            if (command == "quit") {
                QApplication::quit();
            } else if (command == "geometry") {
                const QRect g = icon ? icon->geometry() : QRect();
                say(QStringLiteral("geometry %1 %2 %3 %4")
                        .arg(g.x())
                        .arg(g.y())
                        .arg(g.width())
                        .arg(g.height()));
            } else if (command == "vertical") {
                say(QStringLiteral("vertical %1").arg(backend.menuIsVertical() ? 1 : 0));
            } else if (command == "thickness") {
                say(QStringLiteral("thickness %1").arg(backend.menuThickness()));
            } else if (command == "popup" && icon) {
                icon->popUpMenu(&menu);
            } else if (command == "enable" && icon) {
                icon->setEnabled(true);
                say(QStringLiteral("enabled"));
            } else if (command == "disable" && icon) {
                icon->setEnabled(false);
                say(QStringLiteral("disabled"));
            } else if (command == "refresh") {
                // As the program refreshes its project menu: every entry out, the same actions back in, and
                // the first one checked as the current project.
                const QList<QAction*> entries = menu.actions();
                for (QAction* entry : entries)
                    menu.removeAction(entry);
                menu.addActions(entries);
                if (!entries.isEmpty()) {
                    entries.first()->setCheckable(true);
                    entries.first()->setChecked(true);
                }
                // After what the refresh queued, the copy for the host among it.
                QTimer::singleShot(0, [] { say(QStringLiteral("refreshed")); });
            }
        }
    });
    const int code = app.exec();
    icon.reset();
    return code;
}
