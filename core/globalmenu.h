#pragma once
// The menu-bar status item and its project menu. Until it is built: no status item, as on a desktop
// without a tray.
namespace GlobalMenu {
void Create();
void Update();
} // namespace GlobalMenu
