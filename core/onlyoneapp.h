#pragma once
// The single-instance guard. Until it is built every start counts as the first instance.
namespace OnlyOneApp {
// True when another instance runs (this one then only hands over its documents).
bool Init();
void close();
} // namespace OnlyOneApp
