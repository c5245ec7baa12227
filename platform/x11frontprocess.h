#pragma once
// The front application on X11 for the sampler: a thin view of the connection's front-window cache (see
// platform/sys/x11frontwindow.h), which the accessibility backend shares, named by AppIdentity.
#include "platform/frontprocess.h"
#include "platform/sys/x11frontwindow.h"

class X11FrontProcessSource : public FrontProcessSource {
public:
    // Longest title passed on, in characters.
    static constexpr qsizetype titleLimit = X11FrontWindow::titleLimit;
    // Samples after which everything is read again even without an event.
    static constexpr int fullReadInterval = X11FrontWindow::fullReadInterval;

    explicit X11FrontProcessSource(std::shared_ptr<X11Connection> connection = X11Connection::shared());

    FrontProcessInfo frontProcess() override;
    QString frontWindowTitle() override;
    bool windowTitlesReadable() override;

    // A title property's bytes as text: UTF-8 (repaired) or Latin-1, control characters as blanks, capped.
    // truncated says that the bytes were cut off, so a character split at the end is dropped.
    static QString cleanTitle(QByteArray bytes, bool utf8, bool truncated)
    {
        return X11Properties::cleanTitle(std::move(bytes), utf8, truncated);
    }

    // Puts the program's naming rule and system log into the shared library's desktop readers.
    static void installProgramHooks();

private:
    std::shared_ptr<X11FrontWindow> window_;
};
