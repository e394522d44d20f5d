// The window menu (windowed mode) and the window scale the player drags
// to: what each item does, and following the window's size.
#pragma once

namespace kove {

struct Engine;

// Acts on the window-menu item chosen this frame; true when one was.
bool RouteWindowMenu(Engine& e);
// Follows the window scale the player dragged to, as the resize mode
// allows, and offers the standard size again.
void FollowWindowScale(Engine& e);

}  // namespace kove
