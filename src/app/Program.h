#pragma once

// The program's long-lived objects: the data module, the main window, the
// settings window and the About box, created in that order, each reached
// through its process-wide pointer.
void create_program_objects();
void destroy_program_objects();
