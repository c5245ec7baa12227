/*
 * Samples the desktop's front application, and lets this program test whether it is active or
 * bring one window forward.
 */
#include "core/processqvx.h"
#include "framework/windowregistry.h"
#include <QGuiApplication>

void ProcessQVX::GetFrontProcess()
{
    FrontProcessInfo sample = FrontProcessSource::instance().frontProcess();
    // An invalid sample resets every field, so nothing from an earlier call survives.
    info_ = sample.valid ? std::move(sample) : FrontProcessInfo{};
}

bool ApplicationProcessExtension::FrontmostQVX()
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void ApplicationProcessExtension::SetFrontmostQVX()
{
    for (QWidget* window : WindowRegistry::windows()) {
        if (!window->isVisible())
            continue;
        // Clearing just the minimized bit lets a maximized window come back maximized.
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
        window->activateWindow();
        return;
    }
}
