// The "[ Configuration menu ]": the seven settings of the station, one line
// each, chosen with the arrows or the mouse and edited in place; saved when
// the menu is left.
#pragma once

namespace quorb {

// Returns after Esc, with the window closed and the configuration saved
// (a failed save ends the program with 22).
void configuration_menu();

// The settings a program type brings with it when it is chosen.
void set_type_defaults(int type);

}  // namespace quorb
