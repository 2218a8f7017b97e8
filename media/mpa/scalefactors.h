// Layer I/II scale factors (Table B.1): index i stands for 2^(1 - i/3), i = 0..62.
#pragma once

namespace kmedia::mpa {

float scalefactor_value(int index);
// Index of the smallest scale factor not below `peak` (0 when peak exceeds 2).
int scalefactor_index(float peak);

} // namespace kmedia::mpa
