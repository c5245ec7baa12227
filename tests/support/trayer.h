#pragma once
// trayer, the XEmbed tray of the tests: a strip at the top right of the private display.
#include "xsession.h"
#include <QProcess>

// Starts trayer on the display and waits until its windows exist (it owns the tray selection then); a test
// failure when it does not start.
inline void startTrayer(QProcess& trayer, const XSession& x)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", x.display());
    trayer.setProcessEnvironment(env);
    trayer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    trayer.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                            "--transparent", "false", "--tint", "0xffffff", "--SetDockType", "true"});
    ASSERT_TRUE(trayer.waitForStarted(5000)) << "trayer did not start (Debian package trayer)";
    ASSERT_TRUE(pollUntil(
        [&] {
            return !x.run("xdotool", {"search", "--class", "trayer"}).isEmpty();
        },
        10000));
}

inline void stopTrayer(QProcess& trayer)
{
    if (trayer.state() == QProcess::NotRunning)
        return;
    trayer.terminate();
    trayer.waitForFinished(3000);
}

// The docked icon of the process: a small window of it in trayer's strip at the top right; invalid when it
// does not dock within the time.
inline QRect dockedIcon(const XSession& x, qint64 pid, int timeoutMs = 20000)
{
    QRect icon;
    pollUntil(
        [&] {
            for (const QRect& r : x.windowsOf(pid)) {
                if (r.width() <= 32 && r.height() <= 32 && r.x() > 600 && r.y() < 24)
                    icon = r;
            }
            return icon.isValid();
        },
        timeoutMs);
    return icon;
}

// Clicks the docked icon of the process and gives the place of the menu that opens: a new window of the
// process; invalid when none opens.
inline QRect openTrayMenu(const XSession& x, qint64 pid, const QRect& icon)
{
    const QList<QString> before = x.windowsOf(pid).keys();
    x.run("xdotool", {"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y()),
                      "click", "1"});
    QRect menu;
    pollUntil(
        [&] {
            const auto windows = x.windowsOf(pid);
            for (auto it = windows.cbegin(); it != windows.cend(); ++it) {
                if (!before.contains(it.key()) && it.value().height() > 20)
                    menu = it.value();
            }
            return menu.isValid();
        },
        5000);
    return menu;
}
