/*
 * Walks the reply's nested D-Bus structure by hand and flattens the first menu level into a list
 * in menu order, which the tray tests poll and compare.
 */
#pragma once
// The entries of a com.canonical.dbusmenu GetLayout reply, below its root.
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QList>
#include <QString>
#include <QVariantMap>

struct MenuEntry {
    int id = 0;
    QString label;
    bool enabled = true;
    int toggleState = -1; // -1: not given
};

inline QList<MenuEntry> layoutEntries(const QDBusMessage& reply)
{
    QList<MenuEntry> entries;
    // An error reply gives the same empty list as an empty menu, so callers can poll; argument 0
    // is the layout's revision, argument 1 its root.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return entries;
    const QDBusArgument root = reply.arguments().at(1).value<QDBusArgument>();
    int id = 0;
    QVariantMap properties;
    root.beginStructure();
    root >> id >> properties;
    root.beginArray();
    while (!root.atEnd()) {
        QDBusVariant child;
        root >> child;
        const QDBusArgument entry = child.variant().value<QDBusArgument>();
        MenuEntry e;
        QVariantMap props;
        entry.beginStructure();
        entry >> e.id >> props;
        entry.beginArray();
        // Submenu entries are read past and dropped.
        while (!entry.atEnd()) {
            QDBusVariant grandchild;
            entry >> grandchild;
        }
        entry.endArray();
        entry.endStructure();
        e.label = props.value("label").toString();
        // A menu may leave out properties at their default: without toggle-state an entry gets -1,
        // not 0, which means off.
        e.enabled = props.value("enabled", true).toBool();
        e.toggleState = props.value("toggle-state", -1).toInt();
        entries << e;
    }
    root.endArray();
    root.endStructure();
    return entries;
}
