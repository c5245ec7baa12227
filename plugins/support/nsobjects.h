#pragma once
// Plug-in objects for the desktop's stand-in objects, strings between the two, and stand-in exceptions made
// into framework exceptions.
#include "platform/sys/nsexception.h"
#include "platform/sys/nsobject.h"
#include "platform/sys/zorvaplugin.h"

// A wrapper of the class for the object (one reference for the caller), or none: with the instances
// dictionary (0: none), the wrapper it knows for the object, else a new one entered into it.
ZorvaObject NSWrapperThroughDictionary(NS::id object, const char* className, NS::id instances);

// The NSImageQVX of an image (one reference for the caller), or none. With the instances dictionary
// (0: none), a wrapper already made for the image is handed out again, and a new one is entered.
ZorvaObject NewNSImageQVX(NS::id image, NS::id instances);

// A plug-in object of the object's own class or the nearest superclass that has one ("<Name>QVX"), holding
// the object; none when either is nil or the object is not of the expected class.
ZorvaObject NewNSObjectQVX(NS::id object, const char* expectedClass);

// A framework string of the NSString (UTF-8), or none for nil or an empty string.
ZorvaString NSStringZV(NS::id string);
// An autoreleased NSString of the framework string, or nil for none.
NS::id NewNSString(ZorvaString string);

// Logs the exception and raises the framework exception the host makes of it; nothing is raised when the
// host makes none.
void RaiseNSExceptionQVX(const NS::Exception& exception);

// The first word of a plug-in object's instance data, where a wrapper holds its stand-in object.
NS::id NSObjectHeldBy(ZorvaObject wrapper);
void NSObjectSetHeldBy(ZorvaObject wrapper, NS::id object);
