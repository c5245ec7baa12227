/*
 * Turns the session monitor's two signals into a switch on the palette: Listen creates and starts
 * the monitor, and each signal runs through its handlers to Pause or UnPause, which set the
 * palette's pause flag and then force an update.
 */
#include "tracking/mycarbonsystemeventsqvx.h"
#include "framework/windowregistry.h"
#include "platform/sessionmonitor.h"
#include "tracking/docpalette.h"

void MyCarbonSystemEventsQVX::Listen()
{
    if (monitor_)
        return;
    monitor_ = SessionMonitor::create(this);
    // Without a monitor the pointer stays null, so a later call tries again.
    if (!monitor_)
        return;
    connect(monitor_, &SessionMonitor::sessionDeactivated, this,
            &MyCarbonSystemEventsQVX::Event_UserSessionDeactivated);
    connect(monitor_, &SessionMonitor::sessionActivated, this,
            &MyCarbonSystemEventsQVX::Event_UserSessionActivated);
    // Started after both connects, so nothing it reports goes unheard.
    monitor_->start();
}

void MyCarbonSystemEventsQVX::Event_UserSessionDeactivated()
{
    DoUserSessionDeactivated();
}

void MyCarbonSystemEventsQVX::Event_UserSessionActivated()
{
    DoUserSessionActivated();
}

void MyCarbonSystemEventsQVX::DoUserSessionDeactivated()
{
    Pause();
}

void MyCarbonSystemEventsQVX::DoUserSessionActivated()
{
    UnPause();
}

void MyCarbonSystemEventsQVX::Pause()
{
    DocPalette* palette = Implicit<DocPalette>();
    palette->setPauseSwitch(true);
    palette->update(true);
}

void MyCarbonSystemEventsQVX::UnPause()
{
    DocPalette* palette = Implicit<DocPalette>();
    palette->setPauseSwitch(false);
    palette->update(true);
}
