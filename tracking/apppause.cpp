// Idle breaks: the detector, and what the start and the end of a break do.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/pref.h"
#include "framework/windowregistry.h"
#include "tracking/docpalette.h"
#include "tracking/myidletimermac.h"
#include "tracking/pausenoverlay.h"

void App::InitIdleTimer()
{
    if (idletimermac) {
        // It may be the detector whose event is being handled right now; it goes once that has returned.
        idletimermac->stop();
        idletimermac->deleteLater();
        idletimermac = nullptr;
    }
    const qint32 seconds = pref ? pref->savertime : 0;
    if (seconds < 1)
        return;
    idletimermac = new MyIdleTimerMac(seconds, seconds, this);
}

void App::StartPause()
{
    // No project or no profile: there is nothing to book as a break.
    if (DBUtil::CurrentProfilID().isEmpty())
        return;
    DocPalette* palette = Implicit<DocPalette>();
    palette->setPauseMouse(true);
    palette->update(true);
    PausenOverlay::ShowPausenFenster();
}

void App::EndPause()
{
    // Always, even when the project or its profile went away during the break: a break that cannot end
    // would keep the overlay up and book pause rows for good.
    PausenOverlay::ClosePausenFenster();
    if (DocPalette* palette = Find<DocPalette>()) {
        palette->setPauseMouse(false);
        palette->update(true);
    }
}
