#pragma once

// Where the pet goes by its tray: under (or beside) the icon when the tray tells where it is, by the point
// the user clicked it otherwise, else at the tray end of the panel that holds it, else in the top-right
// corner of the primary monitor; always wholly inside one monitor's work area. All in logical pixels.

#include <cstddef>
#include <optional>

#include "platform/app.h"

namespace kestro::tray {

// The gap between the icon and the pet.
inline constexpr double kIconGap = 4.0;
// How far from a monitor's edge an icon or a click still counts as on a panel along that edge.
inline constexpr double kEdgeReach = 100.0;

// What is known of the icon's place.
struct TrayClues {
    std::optional<platform::LogicalRect> icon;       // the icon's rectangle, from a tray that tells it
    std::optional<platform::LogicalPosition> click;  // where the user last clicked the icon
};

// What the spot was worked out from.
enum class SpotFrom { icon, click, panel, corner };

struct PetSpot {
    platform::LogicalPosition position;  // the pet's top-left corner
    size_t screen = 0;                   // index into the desktop's screens; unused without screens
    SpotFrom from = SpotFrom::icon;
};

// The pet's spot by its tray, or nothing when nothing tells where the tray is (an icon rectangle in the
// middle of a monitor, or no monitor and no icon near the top). Monitors with no area are skipped, a work
// area outside its monitor counts as the whole monitor, and panels thicker than half their monitor, or on
// no monitor, are no panels.
[[nodiscard]] std::optional<PetSpot> pet_spot(const platform::Desktop& desktop, const TrayClues& clues,
                                              platform::LogicalSize pet);

// Where `pet` must go to lie wholly in one monitor's work area (the monitor holding its centre, else the one
// it overlaps most, else the nearest); nothing when it lies there already or no monitor is known.
[[nodiscard]] std::optional<platform::LogicalPosition> onto_a_screen(const platform::Desktop& desktop,
                                                                     const platform::LogicalRect& pet);

}  // namespace kestro::tray
