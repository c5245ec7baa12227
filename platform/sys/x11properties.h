#pragma once
// Reading window properties over xcb. Every reply is taken with its error, so no error of a window that went
// away piles up in the connection's event queue, and no X error ever reaches a handler that ends the program.
#include "platform/sys/x11connection.h"
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdlib>
#include <memory>

class X11Properties {
public:
    // Longest title passed on, in characters.
    static constexpr qsizetype titleLimit = 1000;

    // Frees xcb replies and errors, which are malloc'ed.
    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

    static xcb_get_property_cookie_t ask(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                         xcb_atom_t type, uint32_t units);
    // The reply of a request; a failure (the window is gone, the connection broke) gives nullptr.
    static Reply<xcb_get_property_reply_t> reply(xcb_connection_t* c, xcb_get_property_cookie_t cookie);
    // The bytes of an 8-bit property; empty when it is not set.
    static QByteArray bytes(const xcb_get_property_reply_t* reply);
    // The 32-bit items of a property of that type (windows, atoms, cardinals); empty when it is not set.
    static QList<uint32_t> words(const xcb_get_property_reply_t* reply, xcb_atom_t type);
    // A STRING property is Latin-1; programs that put UTF-8 there are read as they meant it.
    static QString stringProperty(const QByteArray& bytes);

    // The window's title as shown: _NET_WM_NAME, else WM_NAME, cleaned by cleanTitle. *gone (optional) is
    // set when the window (or the connection) gave no answer.
    static QString title(X11Connection& connection, xcb_window_t window, bool* gone = nullptr);
    // A title property's bytes as text: UTF-8 (repaired) or Latin-1, control characters as blanks, capped.
    // truncated says that the bytes were cut off, so a character split at the end is dropped.
    static QString cleanTitle(QByteArray bytes, bool utf8, bool truncated);

    // The executable of a process (its path, else for another user's process its command name).
    static QString executableOf(qint64 pid);
    static const QByteArray& localHostName();
};
