// The help window: one fixed page of the editor's keys, closed by any key.
#pragma once

// F1 and Alt+H. Keeps an active selection for the pass after the window.
void show_help();
