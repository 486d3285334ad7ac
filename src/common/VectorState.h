#pragma once

// Qt's string hash (any QHash with a QString key, on a processor with VAES)
// returns with the upper halves of the wide vector registers still in use.
// Until they are cleared, the SSE code that follows runs far slower on Intel
// processors: the list's read took half as long again. Called before a long
// stretch of the program's own work that comes after calls into Qt; it costs
// a cycle, and nothing where the processor has no such registers.
void clear_vector_upper_halves();
