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
