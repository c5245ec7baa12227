#pragma once
// Loading a bundle of the system frameworks folder by its folder name.
#include "platform/sys/cfbundle.h"

// The bundle "<frameworkName>" (such as "ApplicationServices.framework") of the system frameworks folder
// with its executable loaded, owned by the caller; 0 when the folder, the bundle or its executable is
// missing.
CFBundleRef LoadFrameworkBundle(CFStringRef frameworkName);
