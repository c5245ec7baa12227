#pragma once
// What the plug-in host keeps of a registered class or module: its place in the object layout and its members
// by declaration text. Filled at registration, frozen after start-up, then only read (also from signal
// handlers, through the event handler table).
#include "framework/plugindeclaration.h"
#include "platform/sys/zorvaplugin.h"
#include <QHash>
#include <QString>
#include <utility>
#include <vector>

struct PluginMember {
    enum class Call { Plain, Instance, Accessor };
    QString text; // as registered, with ".Get"/".Set"/".__init"/".__exit" where that applies
    PluginDeclaration declaration;
    void* function = nullptr;
    Call call = Call::Plain;
    ZorvaWord parameter = 0; // handed to property accessors
};

struct PluginProperty {
    QString name;
    PluginType type;
    void* getter = nullptr;
    void* setter = nullptr;
    ZorvaWord parameter = 0;
    bool direct = false;
};

struct PluginEvent {
    PluginDeclaration declaration;
    ZorvaWord id = 0;
};

struct PluginClass {
    QString name;
    QString library;
    const PluginClass* super = nullptr;
    bool module = false;
    bool program = false; // a subclass the program declared
    int layout = 13;
    std::size_t dataOffset = kZorvaObjectHeaderSize;
    std::size_t dataSize = 0;
    void (*constructor)(ZorvaObject) = nullptr;
    void (*destructor)(ZorvaObject) = nullptr;
    QHash<QString, PluginMember> members; // by PluginDeclaration::key of the text
    std::vector<PluginProperty> properties;
    std::vector<PluginEvent> events;
    QHash<QString, QString> constants;
    QHash<QString, QString> attributes;
    // Event id -> handler of a program subclass. Read by GetEventInstance without a lock.
    std::vector<std::pair<ZorvaWord, void*>> eventHandlers;

    std::size_t objectDataSize() const { return dataOffset + dataSize - kZorvaObjectHeaderSize; }
    bool isA(const PluginClass* other) const
    {
        for (const PluginClass* c = this; c; c = c->super) {
            if (c == other)
                return true;
        }
        return false;
    }
};
