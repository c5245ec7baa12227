/*
 * Keeps a shared list of live icons and turns a simulated click into a recorded menu, a handler
 * call or nothing.
 */
#include "recordingstatusbaricon.h"
#include <algorithm>

RecordingStatusBarIcon::RecordingStatusBarIcon(std::shared_ptr<std::vector<RecordingStatusBarIcon*>> registry)
    : registry_(std::move(registry))
{
    registry_->push_back(this);
}

RecordingStatusBarIcon::~RecordingStatusBarIcon()
{
    // The shared pointer keeps the list alive for this even when the backend is destroyed before
    // its icons.
    registry_->erase(std::remove(registry_->begin(), registry_->end(), this), registry_->end());
}

void RecordingStatusBarIcon::setClickHandlers(std::function<void()> click, std::function<void()> doubleClick)
{
    click_ = std::move(click);
    doubleClick_ = std::move(doubleClick);
}

StatusBarIcon::Route RecordingStatusBarIcon::simulate(Click click)
{
    // The QPointer reads as null once the menu is deleted elsewhere, so route is then told there
    // is none.
    const Route where = route(click, enabled_, !menu_.isNull(), mask_);
    switch (where) {
    case Route::OpenMenu:
    case Route::TrayMenu:
        poppedUp_.push_back(menu_);
        break;
    case Route::Action:
    case Route::DoubleAction: {
        // A copy: the handler may close the item and so destroy this icon.
        const std::function<void()> handler = where == Route::DoubleAction ? doubleClick_ : click_;
        if (handler)
            handler();
        break;
    }
    case Route::Ignore:
        break;
    }
    // Only a local is read here, since the handler may have destroyed this icon.
    return where;
}
