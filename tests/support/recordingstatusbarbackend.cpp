/*
 * Makes icons that share one registry, or none while the tray is set as absent.
 */
#include "recordingstatusbarbackend.h"

std::unique_ptr<StatusBarIcon> RecordingStatusBarBackend::createIcon()
{
    if (!available_)
        return nullptr;
    ++created_;
    return std::make_unique<RecordingStatusBarIcon>(icons_);
}
