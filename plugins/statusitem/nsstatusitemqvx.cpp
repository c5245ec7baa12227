// NSStatusItemQVX: one item in the desktop's status bar per object. The object creates the item, passes
// its settings through, raises Action and DoubleAction for program classes that implement them, and takes
// the item out of the bar again when it is closed or destroyed. Three methods added to the status-item class
// (window, MenuAction, MenuDoubleAction) give the item the actions this needs.
//
// Every member that sends messages to the item or the bar catches the stand-ins' exception and raises it as
// the framework's NSExceptionQVX, returning its neutral result.
#include "platform/sys/nsexception.h"
#include "platform/sys/nsinstancesdictionary.h"
#include "platform/sys/nsobject.h"
#include "platform/sys/nsstatusbar.h"
#include "platform/sys/nsstatusitem.h"
#include "platform/sys/syshandles.h"
#include "platform/sys/zorvaplugin.h"
#include "plugins/support/hostlink.h"
#include "plugins/support/nsobjects.h"
#include "plugins/support/raiseexception.h"
#include "plugins/support/registration.h"
#include <cstring>

namespace {

// Only objects that implement Action or DoubleAction take a slot, so the limit is ten such objects
// alive at once, not ten items.
constexpr int kSlots = 10;

// The event hookups: the object's id (no reference; a stale id is skipped) and its item.
std::uint32_t statusitemsInstances[kSlots];
// Borrowed here: the reference that keeps an item alive belongs to the object's data word, so the
// destructor clears the entry before it gives that reference up.
NS::id statusitemsReferences[kSlots];
// The host's dictionary from stand-in object to wrapper, and whether its exception bridge is prepared.
NS::id instances = 0;
bool ExceptionsInitialized = false;

// These are looked up at first use and may be missing, so the result of get is tested before it is
// called.
HostEntry<GetEventInstanceFunc> getEventInstance("GetEventInstance");
HostEntry<ZorvaLockObjectFunc> lockObject("ZorvaLockObject");
HostEntry<ZorvaLockObjectFunc> unlockObject("ZorvaUnlockObject");
HostEntry<PluginObjectTypeFunc> pluginObjectType("pluginObjectType");
HostEntry<RuntimeObjectIsaFunc> runtimeObjectIsa("RuntimeObjectIsa");

// The tables stand at the end because they name the functions below, while eventHandler and
// heldItemWord need them earlier.
extern Zorvaevent NSStatusItemEvents[];
extern ZorvaclassDefinition NSStatusItemClass;

// Address of the object's data word, which holds the item or 0. The offset comes from the class
// record, so the object must be a non-null instance of this class.
NS::id* heldItemWord(ZorvaObject object)
{
    return reinterpret_cast<NS::id*>(reinterpret_cast<unsigned char*>(object) + NSStatusItemClass.dataOffset);
}

NS::id heldItem(ZorvaObject object)
{
    return object ? *heldItemWord(object) : 0;
}

// The item of the object; nullptr while it holds none (or its Handle was overwritten with something else).
NS::StatusItem* item(ZorvaObject object)
{
    return NS::Object::as<NS::StatusItem>(heldItem(object));
}

// R is deduced from the neutral value where that has the right type. For strings and objects it
// must be written out, because nullptr alone would make R std::nullptr_t. Exceptions other than
// NS::Exception pass through.
template <typename R, typename F> R guarded(R neutral, F&& body)
{
    try {
        return body();
    } catch (const NS::Exception& e) {
        // The neutral result only fills the return value; the program learns of the failure from
        // the exception raised here.
        RaiseNSExceptionQVX(e);
        return neutral;
    }
}

template <typename F> void guardedVoid(F&& body)
{
    try {
        body();
    } catch (const NS::Exception& e) {
        RaiseNSExceptionQVX(e);
    }
}

// Runs from the constructor and from the shared methods that ask the bar, since those can be
// called before an object exists. The dictionary is asked for until there is one, the exception
// bridge until its class method is found; after that the calls do nothing.
void CocoaInit()
{
    const NS::Class& exceptionClass = NS::Exception::exceptionClass();
    if (!instances && exceptionClass.classRespondsToSelector("GetInstancesDictionaryQVX")) {
        using Get = NS::id (*)();
        if (auto get = reinterpret_cast<Get>(exceptionClass.classMethod("GetInstancesDictionaryQVX")))
            instances = get();
    }
    if (!ExceptionsInitialized && exceptionClass.classRespondsToSelector("PrepareNSExceptionQVX")) {
        using Prepare = void (*)();
        if (auto prepare = reinterpret_cast<Prepare>(exceptionClass.classMethod("PrepareNSExceptionQVX")))
            prepare();
        ExceptionsInitialized = true;
    }
}

NS::InstancesDictionary* dictionary()
{
    return NS::Object::as<NS::InstancesDictionary>(instances);
}

// The index is the position in NSStatusItemEvents: 0 for Action, 1 for DoubleAction. nullptr means
// there is no handler, or that the host lacks the entry point.
void* eventHandler(ZorvaObject object, int index)
{
    auto get = getEventInstance.get();
    return get ? get(object, ZorvaEventId(NSStatusItemEvents[index])) : nullptr;
}

void ConnectEventNSStatusItem(ZorvaObject object, NS::StatusItem& statusItem)
{
    const bool action = eventHandler(object, 0) != nullptr;
    const bool doubleAction = eventHandler(object, 1) != nullptr;
    // Without a handler the item gets no target or action and uses up no slot.
    if (!action && !doubleAction)
        return;
    int slot = -1;
    // Stops at the first usable slot: with slots 0 and 1 live and slot 2 stale, slot becomes 2 and
    // the old entry is overwritten below.
    for (int i = 0; i < kSlots && slot < 0; ++i) {
        // A slot whose object died without closing is as good as free.
        if (!statusitemsInstances[i] || !Sys::objectFromId(statusitemsInstances[i]))
            slot = i;
    }
    // With all ten slots held by live objects the item still goes into the bar, but it raises no
    // events.
    if (slot < 0)
        return;
    statusitemsInstances[slot] = Sys::idOf(object);
    statusitemsReferences[slot] = statusItem.self();
    // The item is its own target. MenuAction and MenuDoubleAction are added to its class in
    // ZorvaPluginMain, so a click comes back to the item and goes from there to CallEvent.
    statusItem.setTarget(statusItem.self());
    if (action)
        statusItem.setAction("MenuAction");
    if (doubleAction && statusItem.objectClass().respondsToSelector("setDoubleAction:"))
        statusItem.setDoubleAction("MenuDoubleAction");
}

// Goes from the item back to its object by way of the slots. The handler is looked up again for
// each event, and a slot whose object is gone is passed over.
void CallEvent(NS::id statusItem, int index)
{
    for (int i = 0; i < kSlots; ++i) {
        if (statusitemsReferences[i] != statusItem || !statusitemsInstances[i])
            continue;
        ZorvaObject object = Sys::objectFromId(statusitemsInstances[i]);
        if (!object)
            continue;
        using Event = void (*)(ZorvaObject);
        auto handler = reinterpret_cast<Event>(eventHandler(object, index));
        if (!handler)
            continue;
        // The handler may drop the last other reference to its own object; the lock holds the
        // object until the matching unlock.
        if (auto lock = lockObject.get())
            lock(object);
        try {
            handler(object);
        } catch (const NS::Exception& e) {
            // Logged and not passed on, so control reaches the common unlock below and the loop
            // continues.
            NS::Log(QStringLiteral("%1: %2").arg(e.name(), e.reason()));
        } catch (...) {
            // Anything else travels on to the caller. The unlock after the try block is not
            // reached on this path, so the lock is given back here first.
            if (auto unlock = unlockObject.get())
                unlock(object);
            throw;
        }
        if (auto unlock = unlockObject.get())
            unlock(object);
    }
}

// The methods added to the status-item class.

NS::id NSStatusItemExtras_window(NS::id)
{
    // A tray icon has no window of ours.
    return 0;
}

NS::id NSStatusItemExtras_MenuAction(NS::id self)
{
    // The handler may call Close, which gives up the object's reference to the item. This extra
    // reference keeps the item alive until CallEvent has returned.
    const NS::id keep = NS::retain(self);
    CallEvent(self, 0);
    NS::release(keep);
    return 0;
}

NS::id NSStatusItemExtras_MenuDoubleAction(NS::id self)
{
    const NS::id keep = NS::retain(self);
    CallEvent(self, 1);
    NS::release(keep);
    return 0;
}

// Constructor, destructor and methods.

void NSStatusItemConstructor(ZorvaObject)
{
    // No item is made here; the object stays empty until a CreateMenu call succeeds.
    CocoaInit();
}

// Also registered as the Close method, so it can run twice for one object. The first run sets the
// data word to 0, which makes the second return at once and lets CreateMenu be called again after
// Close.
void NSStatusItemDestructor(ZorvaObject object)
{
    guardedVoid([&] {
        const NS::id held = heldItem(object);
        if (!held)
            return;
        if (NS::InstancesDictionary* known = dictionary())
            known->removeObjectForKey(held, object);
        const std::uint32_t self = Sys::idOf(object);
        // The slot is freed before the item leaves the bar, so a late action finds no object to
        // call.
        for (int i = 0; i < kSlots; ++i) {
            if (statusitemsInstances[i] == self && statusitemsReferences[i] == held) {
                statusitemsInstances[i] = 0;
                statusitemsReferences[i] = 0;
            }
        }
        *heldItemWord(object) = 0;
        // Handle can be overwritten by the program, so the bar is asked to remove the value only
        // when it is a status item.
        if (NS::Object::as<NS::StatusItem>(held))
            NS::StatusBar::systemStatusBar().removeStatusItem(held);
        // Balances the retain in adopt. With autorelease the item stays valid until the pool
        // drains, which matters when Close is called from the item's own action.
        NS::autorelease(held);
    });
}

// Returns false and leaves the object unchanged when the bar gave no item. On success the object
// owns one reference to the item, and the dictionary, if there is one, leads from the item back to
// the object.
bool adopt(ZorvaObject object, NS::id made)
{
    auto* statusItem = NS::Object::as<NS::StatusItem>(made);
    if (!statusItem)
        return false;
    NS::retain(made);
    ConnectEventNSStatusItem(object, *statusItem);
    *heldItemWord(object) = made;
    if (NS::InstancesDictionary* known = dictionary())
        known->setObject(object, made);
    return true;
}

// Any nonzero data word counts, whatever it holds. Without this check a second CreateMenu would
// overwrite the first item, and the destructor could no longer take that one out of the bar.
bool alreadyHolding(ZorvaObject object)
{
    if (!heldItem(object))
        return false;
    RaiseException("UnsupportedOperationException",
                   "Constructor called too often. Object is already initialized.", kZorvaEncodingASCII, 0);
    return true;
}

bool CreateStatusMenu2(ZorvaObject object, float length)
{
    if (!object || alreadyHolding(object))
        return false;
    return guarded(
        false, [&] { return adopt(object, NS::StatusBar::systemStatusBar().statusItemWithLength(length)); });
}

bool CreateStatusMenu1(ZorvaObject object)
{
    return CreateStatusMenu2(object, -1.0f);
}

// Placement by priority needs the bar's private message "_statusItemWithLength:withPriority:". The tray's bar
// does not answer it, so these give no item and raise nothing (after the same check as CreateMenu).
bool CreateStatusMenuX(ZorvaObject object, float, std::int32_t)
{
    if (!object || alreadyHolding(object))
        return false;
    return false;
}

bool CreateStatusMenuRight(ZorvaObject object, float length)
{
    // CreateStatusMenuX ignores length and priority, so this and CreateMenuMiddle act alike: false
    // each time, with an exception if the object already holds an item.
    return CreateStatusMenuX(object, length, 0x7FFFFFFF);
}

bool CreateStatusMenuMiddle(ZorvaObject object, float length)
{
    return CreateStatusMenuX(object, length, 8001);
}

void zvsendActionOn(ZorvaObject object, std::int32_t mode)
{
    guardedVoid([&] {
        // The cast keeps the bit pattern, so a mode of -1 arrives as 0xFFFFFFFF.
        if (NS::StatusItem* i = item(object))
            i->sendActionOn(static_cast<unsigned>(mode));
    });
}

void popUpStatusItemMenu(ZorvaObject object, ZorvaObject menu)
{
    guardedVoid([&] {
        NS::StatusItem* i = item(object);
        // An item that does not answer the message is left alone. A null menu is passed on as 0,
        // which is what NSObjectHeldBy gives for it.
        if (i && i->objectClass().respondsToSelector("popUpStatusItemMenu:"))
            i->popUpStatusItemMenu(NSObjectHeldBy(menu));
    });
}

void drawStatusBarBackgroundInRect(ZorvaObject object, double x, double y, double width, double height,
                                   bool highlight)
{
    guardedVoid([&] {
        if (NS::StatusItem* i = item(object))
            i->drawStatusBarBackground(QRectF(static_cast<float>(x), static_cast<float>(y),
                                              static_cast<float>(width), static_cast<float>(height)),
                                       highlight);
    });
}

// Shared methods.

bool GetAvailable()
{
    return true;
}

double MenuThickness()
{
    // This may be the first call a program makes, and guarded can only raise through the bridge
    // once it has been prepared.
    CocoaInit();
    return guarded(0.0, [] { return static_cast<double>(NS::StatusBar::systemStatusBar().thickness()); });
}

bool MenuIsVertical()
{
    CocoaInit();
    return guarded(false, [] { return NS::StatusBar::systemStatusBar().isVertical(); });
}

// Property accessors: getter(object, parameter), setter(object, parameter, value).

float frameValue(ZorvaObject object, int which)
{
    return guarded(0.0f, [&] {
        NS::StatusItem* i = item(object);
        const QRect frame = i ? i->frame() : QRect();
        // A QRect is valid only when width and height are above 0, so a missing item and a frame
        // without area both give 0 for all four properties.
        if (!frame.isValid())
            return 0.0f;
        const int values[] = {frame.x(), frame.y(), frame.width(), frame.height()};
        // The four getters pass 0 to 3, and the index is not checked here. A frame at 1200, 0
        // sized 24 by 22 gives 24 for index 2.
        return static_cast<float>(values[which]);
    });
}

float getLeft(ZorvaObject object, ZorvaWord)
{
    return frameValue(object, 0);
}

float getTop(ZorvaObject object, ZorvaWord)
{
    return frameValue(object, 1);
}

float getWidth(ZorvaObject object, ZorvaWord)
{
    return frameValue(object, 2);
}

float getHeight(ZorvaObject object, ZorvaWord)
{
    return frameValue(object, 3);
}

bool getEnabled(ZorvaObject object, ZorvaWord)
{
    return guarded(false, [&] {
        NS::StatusItem* i = item(object);
        return i && i->isEnabled();
    });
}

void setEnabled(ZorvaObject object, ZorvaWord, bool value)
{
    guardedVoid([&] {
        if (NS::StatusItem* i = item(object))
            i->setEnabled(value);
    });
}

ZorvaString getToolTip(ZorvaObject object, ZorvaWord)
{
    return guarded<ZorvaString>(nullptr, [&]() -> ZorvaString {
        NS::StatusItem* i = item(object);
        // An empty tool tip comes back as nullptr, just as a missing item does, since NSStringZV
        // builds no string for zero units.
        return i ? NSStringZV(i->toolTip()) : nullptr;
    });
}

void setToolTip(ZorvaObject object, ZorvaWord, ZorvaString value)
{
    guardedVoid([&] {
        if (NS::StatusItem* i = item(object))
            i->setToolTip(NewNSString(value));
    });
}

float getLength(ZorvaObject object, ZorvaWord)
{
    return guarded(0.0f, [&] {
        NS::StatusItem* i = item(object);
        return i ? i->length() : 0.0f;
    });
}

void setLength(ZorvaObject object, ZorvaWord, float value)
{
    guardedVoid([&] {
        if (NS::StatusItem* i = item(object))
            i->setLength(value);
    });
}

ZorvaString getTitle(ZorvaObject object, ZorvaWord)
{
    return guarded<ZorvaString>(nullptr, [&]() -> ZorvaString {
        NS::StatusItem* i = item(object);
        return i ? NSStringZV(i->title()) : nullptr;
    });
}

void setTitle(ZorvaObject object, ZorvaWord, ZorvaString value)
{
    guardedVoid([&] {
        NS::StatusItem* i = item(object);
        if (!i)
            return;
        // NewNSString gives 0 for a null framework string; the item then gets an empty string
        // object in its place, unlike the tool tip, which is passed on as 0.
        NS::id title = NewNSString(value);
        i->setTitle(title ? title : NS::autorelease(NS::newString(QString())));
    });
}

bool getHighlightMode(ZorvaObject object, ZorvaWord)
{
    return guarded(false, [&] {
        NS::StatusItem* i = item(object);
        return i && i->highlightMode();
    });
}

void setHighlightMode(ZorvaObject object, ZorvaWord, bool value)
{
    guardedVoid([&] {
        if (NS::StatusItem* i = item(object))
            i->setHighlightMode(value);
    });
}

ZorvaObject getAlternateImage(ZorvaObject object, ZorvaWord)
{
    return guarded<ZorvaObject>(nullptr, [&]() -> ZorvaObject {
        NS::StatusItem* i = item(object);
        // Passing the dictionary lets an image that is already wrapped come back as the same
        // object and not as a second wrapper.
        return i ? NewNSImageQVX(i->alternateImage(), instances) : nullptr;
    });
}

void setAlternateImage(ZorvaObject object, ZorvaWord, ZorvaObject value)
{
    guardedVoid([&] {
        // Objects autoreleased while the image is set are let go when this call ends, without
        // waiting for an outer pool.
        NS::AutoreleasePool pool;
        if (NS::StatusItem* i = item(object))
            i->setAlternateImage(NSObjectHeldBy(value));
    });
}

ZorvaObject getImage(ZorvaObject object, ZorvaWord)
{
    return guarded<ZorvaObject>(nullptr, [&]() -> ZorvaObject {
        NS::StatusItem* i = item(object);
        return i ? NewNSImageQVX(i->image(), instances) : nullptr;
    });
}

void setImage(ZorvaObject object, ZorvaWord, ZorvaObject value)
{
    guardedVoid([&] {
        NS::AutoreleasePool pool;
        if (NS::StatusItem* i = item(object))
            i->setImage(NSObjectHeldBy(value));
    });
}

ZorvaObject getMenu(ZorvaObject object, ZorvaWord)
{
    return guarded<ZorvaObject>(nullptr, [&]() -> ZorvaObject {
        NS::StatusItem* i = item(object);
        return i ? NSWrapperThroughDictionary(i->menu(), "NSMenuQVX", instances) : nullptr;
    });
}

void setMenu(ZorvaObject object, ZorvaWord, ZorvaObject value)
{
    guardedVoid([&] {
        if (NS::StatusItem* i = item(object))
            i->setMenu(NSObjectHeldBy(value));
    });
}

ZorvaObject getWindow(ZorvaObject object, ZorvaWord)
{
    return guarded<ZorvaObject>(nullptr, [&]() -> ZorvaObject {
        const NS::id held = item(object) ? heldItem(object) : 0;
        NS::id window = 0;
        // The message is sent by name because window is a method added at start. That method
        // answers 0, and NewNSObjectQVX turns 0 into nullptr.
        if (!held || !NS::perform(held, "window", &window))
            return nullptr;
        return NewNSObjectQVX(window, "NSWindow");
    });
}

ZorvaObject getView(ZorvaObject object, ZorvaWord)
{
    return guarded<ZorvaObject>(nullptr, [&]() -> ZorvaObject {
        NS::StatusItem* i = item(object);
        const NS::id view = i ? i->view() : 0;
        if (!view)
            return nullptr;
        const NS::Class* value = NS::Class::named("NSValue");
        using MakeView = ZorvaObject (*)(NS::id);
        // If NSValue answers this class method, it gets the first try at wrapping the view. When
        // it is absent or returns nothing, the general wrapper below is used.
        if (value && value->classRespondsToSelector("NewQTKitNSViewQVX:"))
            if (auto make = reinterpret_cast<MakeView>(value->classMethod("NewQTKitNSViewQVX:")))
                if (ZorvaObject wrapper = make(view))
                    return wrapper;
        return NewNSObjectQVX(view, "NSView");
    });
}

void setView(ZorvaObject object, ZorvaWord, ZorvaObject value)
{
    guardedVoid([&] {
        NS::StatusItem* i = item(object);
        // A null value leaves the current view in place, so this setter cannot take a view away.
        if (!i || !value)
            return;
        auto type = pluginObjectType.get();
        auto isa = runtimeObjectIsa.get();
        void* viewClass = type ? type("NSViewQVX") : nullptr;
        // NSObjectHeldBy reads a word from whatever object it is given, so the value must first
        // prove to be an NSViewQVX. If the host lacks an entry point or does not know the class,
        // the assignment is dropped without an exception.
        if (!viewClass || !isa || !isa(value, viewClass))
            return;
        if (i->objectClass().respondsToSelector("setView:"))
            i->setView(NSObjectHeldBy(value));
    });
}

ZorvaObject getAttributedTitle(ZorvaObject object, ZorvaWord)
{
    return guarded<ZorvaObject>(nullptr, [&]() -> ZorvaObject {
        NS::StatusItem* i = item(object);
        // No dictionary is used here, so each read makes a new wrapper, unlike the image and menu
        // properties.
        return i ? NewNSObjectQVX(i->attributedTitle(), "NSAttributedString") : nullptr;
    });
}

void setAttributedTitle(ZorvaObject object, ZorvaWord, ZorvaObject value)
{
    guardedVoid([&] {
        if (NS::StatusItem* i = item(object))
            i->setAttributedTitle(NSObjectHeldBy(value));
    });
}

ZorvaObject getButton(ZorvaObject object, ZorvaWord)
{
    return guarded<ZorvaObject>(nullptr, [&]() -> ZorvaObject {
        const NS::id held = item(object) ? heldItem(object) : 0;
        NS::id button = 0;
        if (!held || !NS::perform(held, "button", &button))
            return nullptr;
        return NSWrapperThroughDictionary(button, "NSStatusBarButtonQVX", instances);
    });
}

// Records.

void* fn(auto function)
{
    // The cast drops the signature, so the compiler cannot compare a function with its declaration
    // text. The pairs in the tables must be kept in step by hand: "CreateMenu(length as single) as
    // boolean" needs a bool function taking ZorvaObject and float.
    return reinterpret_cast<void*>(function);
}

constexpr ZorvaWord kPropertyFlags = 6;
constexpr ZorvaWord kMemberFlags = 4;

Zorvaproperty property(const char* name, const char* type, void* getter, void* setter)
{
    return Zorvaproperty{0, name, type, kPropertyFlags, getter, setter, 0, {}};
}

// Handle has no accessor functions: both sides use the object's data word directly, the one
// heldItemWord points to. That is why a program can overwrite it and why item checks the type.
Zorvaproperty NSStatusItemProperties[] = {
    property("Left", "Single", fn(getLeft), nullptr),
    property("Top", "Single", fn(getTop), nullptr),
    property("Width", "Single", fn(getWidth), nullptr),
    property("Height", "Single", fn(getHeight), nullptr),
    property("Enabled", "Boolean", fn(getEnabled), fn(setEnabled)),
    property("ToolTip", "String", fn(getToolTip), fn(setToolTip)),
    property("Length", "Single", fn(getLength), fn(setLength)),
    property("Title", "String", fn(getTitle), fn(setTitle)),
    property("HighlightMode", "Boolean", fn(getHighlightMode), fn(setHighlightMode)),
    property("alternateImage", "NSImageQVX", fn(getAlternateImage), fn(setAlternateImage)),
    property("image", "NSImageQVX", fn(getImage), fn(setImage)),
    property("menu", "NSMenuQVX", fn(getMenu), fn(setMenu)),
    property("window", "NSWindowQVX", fn(getWindow), nullptr),
    property("view", "NSViewQVX", fn(getView), fn(setView)),
    property("attributedTitle", "NSAttributedStringQVX", fn(getAttributedTitle), fn(setAttributedTitle)),
    property("Button", "Variant", fn(getButton), nullptr),
    property("Handle", "Integer", kZorvaDirectField, kZorvaDirectField),
};

Zorvamethod NSStatusItemMethods[] = {
    {fn(zvsendActionOn), nullptr, "SendActionOn(mode as integer)", kMemberFlags, {}},
    {fn(CreateStatusMenu1), nullptr, "CreateMenu as boolean", kMemberFlags, {}},
    {fn(CreateStatusMenu2), nullptr, "CreateMenu(length as single) as boolean", kMemberFlags, {}},
    {fn(CreateStatusMenuRight), nullptr, "CreateMenuRight(length as single) as boolean", kMemberFlags, {}},
    {fn(CreateStatusMenuMiddle), nullptr, "CreateMenuMiddle(length as single) as boolean", kMemberFlags, {}},
    {fn(popUpStatusItemMenu), nullptr, "popUpStatusItemMenu(menu as NSMenuQVX)", kMemberFlags, {}},
    {fn(NSStatusItemDestructor), nullptr, "Close", kMemberFlags, {}},
    {fn(drawStatusBarBackgroundInRect),
     nullptr,
     "DrawStatusBarBackground(x as double, y as double, width as double, height as double, highlight as "
     "boolean)",
     kMemberFlags,
     {}},
};

// The order is fixed by use: MenuAction passes index 0 and MenuDoubleAction index 1, and
// eventHandler picks the record by it.
Zorvaevent NSStatusItemEvents[] = {
    {"Action()", 0, {}},
    {"DoubleAction()", 0, {}},
};

// Shared methods belong to no object, so their functions take no ZorvaObject.
Zorvamethod NSStatusItemSharedMethods[] = {
    {fn(GetAvailable), nullptr, "Available as boolean", kMemberFlags, {}},
    {fn(MenuThickness), nullptr, "MenuThickness as double", kMemberFlags, {}},
    {fn(MenuIsVertical), nullptr, "MenuIsVertical as boolean", kMemberFlags, {}},
};

// The four data bytes are the one word for the item; another field would need a larger size.
ZorvaclassDefinition NSStatusItemClass = ZorvaClass("NSStatusItemQVX")
                                             .dataSize(4)
                                             .constructor(NSStatusItemConstructor)
                                             .destructor(NSStatusItemDestructor)
                                             .properties(NSStatusItemProperties)
                                             .methods(NSStatusItemMethods)
                                             .events(NSStatusItemEvents)
                                             .sharedMethods(NSStatusItemSharedMethods);
} // namespace

extern "C" __attribute__((visibility("default"))) void ZorvaPluginMain(ZorvaResolver resolver)
{
    // Comes first because the host's entry points are found through the resolver.
    ZorvaPluginStart(resolver);
    // The methods are added before the class is registered, so a program cannot create an item
    // that does not yet answer them. Without an NSStatusItem class they are left out, but the
    // registration below still happens.
    if (NS::Class* statusItemClass = NS::Class::named("NSStatusItem")) {
        statusItemClass->addMethod("window", &NSStatusItemExtras_window);
        statusItemClass->addMethod("MenuAction", &NSStatusItemExtras_MenuAction);
        statusItemClass->addMethod("MenuDoubleAction", &NSStatusItemExtras_MenuDoubleAction);
    }
    MyZorvaRegisterClass(&NSStatusItemClass);
}
