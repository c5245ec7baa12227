#pragma once
// Ends every window the registry holds. Deleted, not closed: closing the project window would save
// preferences and end the current project.
void deleteOpenWindows();
