#pragma once

namespace lumora {

// `lumora render <picture> --out FILE [options]`: draws the card, a rain or
// fireworks frame, the lanterns, a scroll or an icon into a PNG file, with or
// without a display. argv[0] is the program and argv[1] is "render"; it
// makes its own application object. Returns the exit status: 0 written,
// 1 the file could not be written, 2 a bad command line.
int renderCommand(int& argc, char** argv);

}  // namespace lumora
